// MINDLOT.INI: start values, accepted forms and the refusals' messages.
#include "session/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kit/hosttree.h"
#include "platform/platform.h"

namespace {

// Parses text under the name MINDLOT.INI, so the messages carry that name, and copies the failure
// text out whether or not the parse succeeded. It does not reset settings: the values land in the
// one global the tests share, so a caller runs settingsreset() first.
bool parse(const std::string& text, std::string* msg) {
  Failure err;
  bool ok = parsesettings("MINDLOT.INI", text.data(), text.size(), &err);
  *msg = err.text;
  return ok;
}

TEST(Settings, StartValuesAreTodaysBehaviour) {
  settingsreset();
  EXPECT_EQ(settings.sysop_level, 90);
  EXPECT_EQ(settings.credits, CREDITS_AUTO);
  EXPECT_EQ(settings.games_per_day, 0);
  EXPECT_EQ(settings.bonus_per_day, 0);
  EXPECT_EQ(settings.score_list, 0);
  EXPECT_EQ(settings.score_reset, SCORE_RESET_NEVER);
  EXPECT_EQ(settings.recent, 0);
}

TEST(Settings, ReadsNamesInAnyCaseWithCommentsAndBlankLines) {
  settingsreset();
  std::string msg;
  // One text mixes CR LF with plain LF, puts spaces or tabs around the equals sign, and ends
  // without a line end. 99 and 32767 must be taken exactly as given.
  ASSERT_TRUE(
      parse("# Mindlot settings\r\n"
            "\r\n"
            "  Sysop_Level = 250   # our scale\r\n"
            "CREDITS=No\n"
            "games_per_day\t=\t3\n"
            "score_list = 99\n"
            "score_reset = MONTHLY\n"
            "recent = 32767",
            &msg))
      << msg;
  EXPECT_EQ(settings.sysop_level, 250);
  EXPECT_EQ(settings.credits, CREDITS_NO);
  EXPECT_EQ(settings.games_per_day, 3);
  // The text never names bonus_per_day, so it must keep the value from settingsreset().
  EXPECT_EQ(settings.bonus_per_day, 0);
  EXPECT_EQ(settings.score_list, 99);
  EXPECT_EQ(settings.score_reset, SCORE_RESET_MONTHLY);
  EXPECT_EQ(settings.recent, 32767);
}

TEST(Settings, LineEndsOfEverySystemAndAByteOrderMark) {
  // The byte order mark can stand directly before score_list because s is no hex digit. A key
  // starting with a to f would be swallowed by the \xBF escape and need a split literal.
  for (const char* text :
       {"\xEF\xBB\xBFscore_list = 5\r\ngames_per_day = 2\r\n",
        "score_list = 5\rgames_per_day = 2\r", "score_list = 5\ngames_per_day = 2"}) {
    // Without a reset in each pass, the 5 and 2 left by the form before would satisfy the checks
    // even if this form set nothing.
    settingsreset();
    std::string msg;
    EXPECT_TRUE(parse(text, &msg)) << msg;
    EXPECT_EQ(settings.score_list, 5);
    EXPECT_EQ(settings.games_per_day, 2);
  }
  std::string msg;
  EXPECT_FALSE(parse("score_list = 5\r\rcolour = red\r", &msg));
  EXPECT_EQ(msg, "MINDLOT.INI line 3: unknown setting \"colour\"");
}

TEST(Settings, RefusesWithFileAndLine) {
  // Number cases sit just outside their range, such as 100 against 0 to 99. 99999999999 is also
  // past 32 bits, so a conversion that wrapped could pass it, and the message must quote the
  // digits as typed.
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"score_list = 5\ncolour = red\n", "MINDLOT.INI line 2: unknown setting \"colour\""},
      {"games_per_day 3\n", "MINDLOT.INI line 1: expected a line of the form name = value"},
      {"score_list = 100\n",
       "MINDLOT.INI line 1: score_list must be a whole number from 0 to 99, not \"100\""},
      {"\n\ngames_per_day = -1\n",
       "MINDLOT.INI line 3: games_per_day must be a whole number from 0 to 9999, not \"-1\""},
      {"sysop_level = 0\n",
       "MINDLOT.INI line 1: sysop_level must be a whole number from 1 to 65535, not \"0\""},
      {"sysop_level = 99999999999\n",
       "MINDLOT.INI line 1: sysop_level must be a whole number from 1 to 65535, not "
       "\"99999999999\""},
      {"bonus_per_day =\n",
       "MINDLOT.INI line 1: bonus_per_day must be a whole number from 0 to 9999, not \"\""},
      {"credits = maybe\n", "MINDLOT.INI line 1: credits must be auto, yes or no, not \"maybe\""},
      {"score_reset = weekly\n",
       "MINDLOT.INI line 1: score_reset must be never or monthly, not \"weekly\""},
      {"score_list = 5\nSCORE_LIST = 6\n",
       "MINDLOT.INI line 2: score_list is set again (first on line 1)"},
      // The score page puts the link in an href as it is.
      {"bbs_link = javascript:alert(1)\n",
       "MINDLOT.INI line 1: bbs_link must be an address that starts telnet://, ssh://, http:// or "
       "https://, not \"javascript:alert(1)\""},
      {"bbs_link = https://x.org/\"onmouseover=\"a\n",
       "MINDLOT.INI line 1: bbs_link must be an address that starts telnet://, ssh://, http:// or "
       "https://, not \"https://x.org/\"onmouseover=\"a\""},
      {"bbs_link = telnet://\n",
       "MINDLOT.INI line 1: bbs_link must be an address that starts telnet://, ssh://, http:// or "
       "https://, not \"telnet://\""},
  };
  for (const auto& c : kCases) {
    settingsreset();
    std::string msg;
    EXPECT_FALSE(parse(c.text, &msg)) << c.text;
    EXPECT_EQ(msg, c.message) << c.text;
    // A refused file changes nothing, not even the lines before the fault.
    EXPECT_EQ(settings.score_list, 0) << c.text;
  }
}

TEST(Settings, MissingFileIsTodaysBehaviourAndAFileIsRead) {
  HostTree tree{1};
  settingsreset();
  Failure err;
  std::string path = tree.root + "/door/MINDLOT.INI";
  // A missing file counts as success and leaves the start values alone, so a door without
  // MINDLOT.INI still runs.
  EXPECT_TRUE(loadsettings(path.c_str(), &err)) << err.text;
  EXPECT_EQ(settings.games_per_day, 0);
  tree.write("door/MINDLOT.INI", "games_per_day = 2\n");
  EXPECT_TRUE(loadsettings(path.c_str(), &err)) << err.text;
  EXPECT_EQ(settings.games_per_day, 2);
  // Anything but a regular file is refused, saying what it is.
  tree.remove("door/MINDLOT.INI");
  // mkfifo fails when the name exists, which is why the file is removed first.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opening a FIFO to read normally waits for a writer, and there is none here. A loader that
  // opened it that way would hang the test instead of failing it.
  EXPECT_FALSE(loadsettings(path.c_str(), &err));
  EXPECT_EQ(std::string(err.text), path + ": not a regular file but a FIFO, a device or a socket");
}

// The commented file setup writes: every key of the table once, at its
// start value and under its comment, and read back by the door as it is.
TEST(Settings, DefaultFileHoldsEveryKeyAtItsStartValue) {
  // A null buffer of size 0 only measures: the result is the text's length without the final null.
  size_t n = defaultsettingstext(nullptr, 0);
  std::string text(n, '\0');
  // The size passed is n + 1 because the call ends its text with a null. That null falls on the
  // string's own terminator, so text keeps length n.
  ASSERT_EQ(defaultsettingstext(text.data(), n + 1), n);
  for (size_t i = 0; i < SETTING_KEY_COUNT; i++) {
    const SettingKey& k = SETTING_KEYS[i];
    // A text key is there unset, to be filled in.
    std::string line = std::string("\n") + k.name + (k.text >= SETTING_NAME ? " =\n" : " = ");
    // The newline in front ties the name to the start of a line, so a mention inside a comment
    // does not match. It also makes at the position of the line end before the key.
    size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << k.name;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << k.name;
    // The character before that line end must be a full stop, so each key needs a comment directly
    // above it that ends in one.
    EXPECT_EQ(text.compare(at - 1, 2, ".\n"), 0) << k.name << ": no comment above it";
    ASSERT_NE(k.comment, nullptr) << k.name;
    // A comment may run over several lines; only its first, up to the newline, is looked for.
    std::string first(k.comment, strcspn(k.comment, "\n"));
    EXPECT_NE(text.find("# " + first + "\n"), std::string::npos) << k.name;
  }
  EXPECT_NE(text.find("\nsysop_level = 90\n"), std::string::npos);
  EXPECT_NE(text.find("\ncredits = auto\n"), std::string::npos);
  settingsreset();
  Settings start = settings;
  // Spoils one value so that the final comparison passes only if the file's own score_list line
  // puts the start value back.
  settings.score_list = 7;
  std::string msg;
  ASSERT_TRUE(parse(text, &msg)) << msg;
  // Except the log and a bulletin, which setup writes on.
  EXPECT_STREQ(settings.log, "mindlot.log");
  ASSERT_EQ(settings.bulletin_count, 1);
  EXPECT_STREQ(settings.bulletins[0].path, "SCORES.ANS");
  EXPECT_EQ(settings.bulletins[0].form, BULLETIN_ANSI);
  // The whole arrays are cleared, not just their first bytes, because memcmp also compares what
  // lies behind a string's end.
  memset(settings.log, 0, sizeof settings.log);
  memset(settings.bulletins, 0, sizeof settings.bulletins);
  settings.bulletin_count = 0;
  EXPECT_EQ(memcmp(&settings, &start, sizeof start), 0);
  // A buffer too short gets the text's start, ended, and the whole length.
  char small[20];
  // The result is n even when the text is cut: small holds 19 characters and the null, and a
  // caller can compare the result with its buffer size to notice.
  EXPECT_EQ(defaultsettingstext(small, sizeof small), n);
  EXPECT_EQ(std::string(small), text.substr(0, sizeof small - 1));
}

// The host's own limits, the log and the bulletins: their start values, a
// file that sets them all, and the refusals that are theirs.
TEST(Settings, HostLimitsLogAndBulletins) {
  settingsreset();
  EXPECT_EQ(settings.idle_warn, 240);
  EXPECT_EQ(settings.idle_end, 300);
  EXPECT_EQ(settings.time_limit, 0);
  EXPECT_STREQ(settings.log, "");
  EXPECT_EQ(settings.log_size, 1024);
  EXPECT_EQ(settings.bulletin_count, 0);
  std::string msg;
  // The last word of a bulletin line is its form, in any case, if a name stands before it; the
  // name may contain spaces. With no form given it is ANSI. Unlike other keys, bulletin may be
  // repeated.
  ASSERT_TRUE(
      parse("idle_warn = 50\nidle_end = 60\ntime_limit = 30\nlog = logs/mindlot.log\n"
            "log_size = 64\nbulletin = SCORES.ANS\nBulletin = My Scores.txt  PLAIN\n"
            "bulletin = /var/www/html/scores.html html # for the web\nbulletin = plain\n",
            &msg))
      << msg;
  EXPECT_EQ(settings.idle_warn, 50);
  EXPECT_EQ(settings.idle_end, 60);
  EXPECT_EQ(settings.time_limit, 30);
  EXPECT_STREQ(settings.log, "logs/mindlot.log");
  EXPECT_EQ(settings.log_size, 64);
  ASSERT_EQ(settings.bulletin_count, 4);
  const struct {
    const char* path;
    uint8_t form;
  } kBulletins[] = {{"SCORES.ANS", BULLETIN_ANSI},
                    {"My Scores.txt", BULLETIN_PLAIN},
                    {"/var/www/html/scores.html", BULLETIN_HTML},
                    {"plain", BULLETIN_ANSI}};  // a form alone is the file's name
  for (int i = 0; i < 4; i++) {
    EXPECT_STREQ(settings.bulletins[i].path, kBulletins[i].path);
    EXPECT_EQ(settings.bulletins[i].form, kBulletins[i].form) << i;
  }

  // The idle limits are checked against each other after defaults apply: idle_end = 100 alone
  // fails against the start value 240, and equal values fail too. In the last case html is a file
  // name, so the ninth line is one too many.
  const struct {
    const char* text;
    const char* message;
  } kRefused[] = {
      {"idle_end = 100\n",
       "MINDLOT.INI line 1: idle_warn (240 seconds) must be less than idle_end (100 seconds)"},
      {"idle_warn = 9\nidle_end = 9\n",
       "MINDLOT.INI line 2: idle_warn (9 seconds) must be less than idle_end (9 seconds)"},
      {"idle_end = 1\n",
       "MINDLOT.INI line 1: idle_end must be a whole number from 2 to 65535, not \"1\""},
      {"time_limit = 1441\n",
       "MINDLOT.INI line 1: time_limit must be a whole number from 0 to 1440, not \"1441\""},
      {"log =\n", "MINDLOT.INI line 1: log must be a file name of 1 to 127 characters"},
      {"log = a\nlog = b\n", "MINDLOT.INI line 2: log is set again (first on line 1)"},
      {"bulletin = html\n"
       "bulletin = a\nbulletin = b\nbulletin = c\nbulletin = d\n"
       "bulletin = e\nbulletin = f\nbulletin = g\nbulletin = h\n",
       "MINDLOT.INI line 9: at most 8 bulletin lines"},
  };
  for (const auto& c : kRefused) {
    settingsreset();
    EXPECT_FALSE(parse(c.text, &msg)) << c.text;
    EXPECT_EQ(msg, c.message) << c.text;
    // idle_end = 100 is in range by itself and fails only against idle_warn, so 300 here shows
    // that a value already read is dropped with the refused file.
    EXPECT_EQ(settings.idle_end, 300) << c.text;
  }
}

}  // namespace
