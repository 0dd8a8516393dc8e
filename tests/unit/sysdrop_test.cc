// DOOR32.SYS and DOOR.SYS: the writer and the reader from the one table of
// lines agree, each field the door uses lands in the session, a malformed
// or short file is refused naming its line, and the password of DOOR.SYS
// reaches nothing the door keeps.
#include "session/sysdrop.h"

#include <cstring>
#include <string>

#include "kit/fake.h"
#include "session/settings.h"

namespace {

// The length comes from the writer's return value, not from a closing zero, and it must stay below
// the buffer size, so a text that fills all 4096 bytes fails too.
std::string format(uint8_t kind, const SysDrop& d) {
  char buf[4096];
  size_t n = formatsysdrop(kind, d, buf, sizeof buf);
  EXPECT_LT(n, sizeof buf);
  return std::string(buf, n);
}

// The text with line n (from 1) replaced.
std::string withline(std::string s, int n, const std::string& text) {
  size_t pos = 0;
  for (int i = 1; i < n; i++) pos = s.find("\r\n", pos) + 2;
  s.replace(pos, s.find("\r\n", pos) - pos, text);
  return s;
}

bool parse(uint8_t kind, const std::string& text, SysDrop* d, Failure* err) {
  // No file is opened: DOOR.X is just the name that the failure texts are expected to quote.
  return parsesysdrop(kind, "DOOR.X", text.data(), text.size(), d, err);
}

// A caller whose fields agree with each other: 45 minutes are 2700 seconds. Several tests count on
// these values, such as node 3 being the last line of DOOR32.SYS, so a change here reaches their
// tables.
SysDrop sample() {
  SysDrop d;
  d.comm_type = COMM_TELNET;
  d.comm_handle = 7;
  d.baud = 38400;
  snprintf(d.host_name, sizeof d.host_name, "A Host 1.0");
  d.user_number = 42;
  snprintf(d.real_name, sizeof d.real_name, "Ada Lovelace");
  snprintf(d.alias, sizeof d.alias, "Countess");
  d.security_level = 255;
  d.minutes_left = 45;
  d.seconds_left = 2700;
  d.emulation = 1;
  d.node = 3;
  d.rows = 30;
  return d;
}

class SysDropTest : public DoorTest {};

TEST_F(SysDropTest, WhatIsWrittenReadsBack) {
  for (uint8_t kind : {DROP_DOOR32, DROP_DOORSYS}) {
    SysDrop in = sample(), out;
    Failure err;
    std::string text = format(kind, in);
    ASSERT_TRUE(parse(kind, text, &out, &err)) << err.text;
    EXPECT_EQ(out.lines, kind == DROP_DOOR32 ? DOOR32_LINES : DOORSYS_LINES);
    EXPECT_STREQ(out.real_name, "Ada Lovelace");
    EXPECT_STREQ(out.alias, "Countess");
    EXPECT_EQ(out.user_number, 42);
    EXPECT_EQ(out.security_level, 255);
    EXPECT_EQ(out.minutes_left, 45);
    EXPECT_EQ(out.emulation, 1);
    EXPECT_EQ(out.node, 3);
    if (kind == DROP_DOOR32) {
      EXPECT_EQ(out.comm_type, COMM_TELNET);
      EXPECT_EQ(out.comm_handle, 7);
      EXPECT_STREQ(out.host_name, "A Host 1.0");
    } else {
      // Checked for DOOR.SYS alone, as the comm type, handle and host name above are for
      // DOOR32.SYS.
      EXPECT_EQ(out.seconds_left, 2700);
      EXPECT_EQ(out.rows, 30);
    }
  }
  // The older DOOR.SYS of 31 lines has no alias; LF alone ends lines too.
  SysDrop shorter = sample(), out;
  // The writer takes the number of lines from the struct, so this alone selects the short form.
  // The alias is still set to Countess here, which makes the empty one read back below mean
  // something.
  shorter.lines = DOORSYS_SHORT_LINES;
  std::string text = format(DROP_DOORSYS, shorter);
  // Erases one CR per turn and searches again from the start, until none is left and only LF ends
  // the lines.
  for (size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
  Failure err;
  ASSERT_TRUE(parse(DROP_DOORSYS, text, &out, &err)) << err.text;
  EXPECT_EQ(out.lines, DOORSYS_SHORT_LINES);
  EXPECT_STREQ(out.alias, "");
  EXPECT_EQ(out.user_number, 42);
}

TEST_F(SysDropTest, MalformedFilesNameTheLine) {
  // Both texts are good, and each case cuts or edits one of them in a single place. The last
  // "3\r\n" of the DOOR32 text is its node line, so cutting there leaves exactly ten whole lines.
  std::string door32 = format(DROP_DOOR32, sample()), doorsys = format(DROP_DOORSYS, sample());
  const struct {
    const char* what;
    uint8_t kind;
    std::string text;
    // A part of the message, not all of it: some cases give it from its first word, others only
    // from the line number on.
    const char* says;
  } kCases[] = {
      {"empty", DROP_DOOR32, "", "Drop file DOOR.X ends before line 1; the host must write all 11"},
      {"ten lines", DROP_DOOR32, door32.substr(0, door32.rfind("3\r\n")),
       "Drop file DOOR.X ends before line 11;"},
      {"comm type 3", DROP_DOOR32, withline(door32, 1, "3"),
       "Drop file DOOR.X line 1: the comm type (0 local, 1 serial, 2 telnet) must be a number "
       "from 0 to 2"},
      {"a word for a handle", DROP_DOOR32, withline(door32, 2, "socket"), "line 2: the comm"},
      {"a level with letters", DROP_DOOR32, withline(door32, 8, "12x"), "line 8: the security"},
      {"node 0", DROP_DOOR32, withline(door32, 11, "0"), "line 11: the node number"},
      {"node 256", DROP_DOOR32, withline(door32, 11, "256"), "line 11: the node number"},
      {"emulation 5", DROP_DOOR32, withline(door32, 10, "5"), "line 10: the emulation"},
      {"30 lines", DROP_DOORSYS, doorsys.substr(0, doorsys.find("9999\r\n01/01/70")),
       "Drop file DOOR.X ends before line 31; the host must write at least 31 lines"},
      {"no COM port", DROP_DOORSYS, withline(doorsys, 1, "Ada Lovelace"),
       "Drop file DOOR.X line 1: not the COM port"},
      {"graphics XX", DROP_DOORSYS, withline(doorsys, 20, "XX"),
       "line 20: not the graphics mode (GR, NG or 7E)"},
      {"minutes -1", DROP_DOORSYS, withline(doorsys, 19, "-1"), "line 19: the minutes left"},
      {"user 65536", DROP_DOOR32, withline(door32, 5, "65536"),
       "line 5: the user number must be a number from 0 to 65535"},
      {"user record 65537", DROP_DOORSYS, withline(doorsys, 26, "65537"),
       "line 26: the user record number must be a number from 0 to 65535"},
  };
  for (const auto& c : kCases) {
    SysDrop d;
    // Declared anew for each case, so a message left by the case before can't satisfy the checks.
    Failure err;
    EXPECT_FALSE(parse(c.kind, c.text, &d, &err)) << c.what;
    EXPECT_NE(std::string(err.text).find(c.says), std::string::npos) << c.what << ": " << err.text;
    EXPECT_EQ(std::string(err.text).substr(strlen(err.text) - 2), "\r\n") << c.what;
  }
}

TEST_F(SysDropTest, ThePasswordIsNeitherReadNorShown) {
  std::string text = withline(format(DROP_DOORSYS, sample()), 14, "Sesame-Open");
  SysDrop d;
  Failure err;
  ASSERT_TRUE(parse(DROP_DOORSYS, text, &d, &err)) << err.text;
  // Takes the struct's raw bytes with an explicit length, so the search runs on past zero bytes
  // and covers every field, not just the ones with a known name.
  std::string kept(reinterpret_cast<const char*>(&d), sizeof d);
  EXPECT_EQ(kept.find("Sesame"), std::string::npos);
  // A fault on a later line names the line, never what the file holds.
  ASSERT_FALSE(parse(DROP_DOORSYS, withline(text, 15, "Sesame-Open"), &d, &err));
  EXPECT_EQ(std::string(err.text).find("Sesame"), std::string::npos) << err.text;
  // The writer leaves the line empty.
  EXPECT_NE(format(DROP_DOORSYS, sample()).find("000-000-0000\r\n\r\n255\r\n"), std::string::npos);
}

TEST_F(SysDropTest, TheSessionGetsWhatTheDoorUses) {
  const struct {
    const char* what;
    uint8_t kind;
    SysDrop d;
    const char* name;
    int32_t level;
    // Seconds in 16 bits: a day of 1440 minutes would be 86400, so 65535 is expected instead.
    uint16_t secs;
    uint8_t term;
    // Every case has 30 rows in its struct, yet the DOOR32 ones expect 0: the kind passed to
    // applysysdrop decides whether the field counts. The same goes for seconds_left, which stays
    // 2700 in the DOOR32 cases without affecting their time.
    int8_t rows;
  } kCases[] = {
      {"DOOR32 alias and minutes", DROP_DOOR32, sample(), "Countess", 255, 45 * 60,
       TERM_ANSI | TERM_COLOR, 0},
      {"DOOR32 seconds where minutes belong", DROP_DOOR32,
       [] {
         SysDrop d = sample();
         // Read as minutes this would be 324000 seconds and end at the 65535 limit; the expected
         // 5400 shows that it is taken as seconds.
         d.minutes_left = 5400;
         // With no alias the real name becomes the user name.
         d.alias[0] = 0;
         d.emulation = 0;
         return d;
       }(),
       "Ada Lovelace", 255, 5400, 0, 0},
      {"DOOR32 Avatar is ANSI", DROP_DOOR32,
       [] {
         SysDrop d = sample();
         d.emulation = 2;
         d.minutes_left = 1440;
         return d;
       }(),
       "Countess", 255, 65535, TERM_ANSI | TERM_COLOR, 0},  // a day, as minutes
      {"DOOR.SYS seconds line and rows", DROP_DOORSYS, sample(), "Countess", 255, 2700,
       TERM_ANSI | TERM_COLOR, 30},
      {"DOOR.SYS minutes when no seconds", DROP_DOORSYS,
       [] {
         SysDrop d = sample();
         // Zero seconds makes the minutes line count instead.
         d.seconds_left = 0;
         d.minutes_left = 2000;  // more than 16 bits of seconds keeps the most
         d.emulation = 0;
         return d;
       }(),
       "Countess", 255, 65535, 0, 30},
  };
  for (const auto& c : kCases) {
    // Without this, a value set by the case before could pass for one set by this case.
    sessionreset();
    applysysdrop(c.kind, c.d);
    EXPECT_EQ(session.drop_kind, c.kind) << c.what;
    EXPECT_STREQ(session.user_name, c.name) << c.what;
    EXPECT_EQ(session.security_level, c.level) << c.what;
    EXPECT_EQ(session.time_left, c.secs) << c.what;
    EXPECT_EQ(session.term_flags, c.term) << c.what;
    EXPECT_EQ(session.rows, c.rows) << c.what;
    EXPECT_EQ(session.node_num, 3) << c.what;
    EXPECT_EQ(session.user_number, 42) << c.what;
    EXPECT_EQ(session.remote_port, 1) << c.what;  // hang-ups are watched for
    EXPECT_FALSE(hasnodefile()) << c.what;
  }
}

// A name goes on to other callers' screens (the high score, the score list
// and its bulletin): a control byte in it would act on their terminals.
TEST_F(SysDropTest, ControlBytesAreDroppedFromTheTexts) {
  for (uint8_t kind : {DROP_DOOR32, DROP_DOORSYS}) {
    std::string text = format(kind, sample());
    // The two formats keep the names on different lines: 6 and 7 in DOOR32.SYS, 10 and 36 in
    // DOOR.SYS.
    int name_line = kind == DROP_DOOR32 ? 6 : 10, alias_line = kind == DROP_DOOR32 ? 7 : 36;
    text = withline(text, name_line, "Ada\x1b[2J Love\x01llace\a");
    // The literal is split because C is a hex digit: joined, \x07C would be read as one character.
    text = withline(text, alias_line,
                    "\x1b]0;owned\x07"
                    "Countess");
    SysDrop d;
    Failure err;
    ASSERT_TRUE(parse(kind, text, &d, &err)) << err.text;
    // Only the control bytes themselves go; the printable rest of an escape sequence, here [2J,
    // stays in the name.
    EXPECT_STREQ(d.real_name, "Ada[2J Lovellace") << static_cast<int>(kind);
    EXPECT_STREQ(d.alias, "]0;ownedCountess") << static_cast<int>(kind);
  }
}

// A host that writes its callers' names in UTF-8: the door shows, logs
// and lists them in its code page, 25 characters of them.
TEST_F(SysDropTest, AUtf8NameIsKeptInTheCodePage) {
  // The blank at the end of jose must be gone from the user name. The long name has 26 letters in
  // 52 bytes, so the limit has to count converted characters: cutting at 25 bytes first would
  // leave 12 letters and half of another.
  std::string jose = "Jos\xc3\xa9 ", long_name;
  for (int i = 0; i < 26; i++) long_name += "\xc3\xa9";
  struct {
    std::string alias, real_name;
    std::string user_name;
  } kCases[] = {
      {"",
       "Jos\xc3\xa9 Garc\xc3\xad"
       "a",
       "Jos\x82 Garc\xa1"
       "a"},
      {jose, "Nobody", "Jos\x82"},
      {long_name, "", std::string(25, '\x82')},
      {"Jos\x82", "", "Jos\x82"},  // the code page's bytes, as they were
  };
  for (uint8_t kind : {DROP_DOOR32, DROP_DOORSYS}) {
    for (const auto& c : kCases) {
      // The struct is first the source of the text and then the target of the parse, so it still
      // holds Countess when a case has an empty alias. The parser must clear that, or the real
      // name would not be used.
      SysDrop d = sample();
      std::string text = format(kind, d);
      text = withline(text, kind == DROP_DOOR32 ? 6 : 10, c.real_name);
      text = withline(text, kind == DROP_DOOR32 ? 7 : 36, c.alias);
      Failure err;
      ASSERT_TRUE(parse(kind, text, &d, &err)) << err.text;
      sessionreset();
      applysysdrop(kind, d);
      EXPECT_EQ(std::string(session.user_name), c.user_name) << visible(c.alias + c.real_name);
    }
  }
}

TEST_F(SysDropTest, TheSysopLevelComesFromTheSettings) {
  SysDrop d = sample();
  d.security_level = 200;  // beyond XTRN.DAT's signed byte, still a level
  applysysdrop(DROP_DOOR32, d);
  EXPECT_TRUE(issysop());
  Failure msg;
  // 18 is the length of the text with its newline.
  ASSERT_TRUE(parsesettings("MINDLOT.INI", "sysop_level = 250\n", 18, &msg)) << msg.text;
  // Nothing was applied again: the same level of 200 is now measured against 250, so the answer
  // follows the settings at the time of the call.
  EXPECT_FALSE(issysop());
  d.security_level = 250;
  // A level equal to the setting is enough.
  applysysdrop(DROP_DOOR32, d);
  EXPECT_TRUE(issysop());
  // XTRN.DAT's byte still reads signed: 200 there is -56.
  sessionreset();
  // Brings back the default sysop level; with 250 still in force, the 90 below would not pass.
  settingsreset();
  session.user_level = static_cast<int8_t>(200);
  EXPECT_FALSE(issysop());
  session.user_level = 90;
  EXPECT_TRUE(issysop());
}

}  // namespace
