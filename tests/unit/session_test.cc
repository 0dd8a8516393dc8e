// The drop file read into the session, INTRSBBS.DAT, the node file and the
// user name probe, and start-up's refusals.
#include <cstring>

#include "game/game.h"
#include "host/host.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "node/node.h"
#include "term/input.h"
#include "term/output.h"

namespace {

class SessionTest : public DoorTest {
 protected:
  HostTree tree{4};
  void SetUp() override {
    DoorTest::SetUp();
    snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.nodedir(1).c_str());
  }
  // Runs loadsession; the exit code it failed with (as the door ends
  // then), or -1 when it succeeded.
  int load() {
    bool ok = true;
    int ended = runexit([&] { ok = loadsession(); });
    return ended >= 0 ? ended : ok ? -1 : EXIT_FAILED;
  }
  // A drop file with one line replaced (1-based).
  void dropwith(int line, const std::string& text) {
    std::string s = droptext(Drop());
    size_t pos = 0;
    for (int i = 1; i < line; i++) pos = s.find("\r\n", pos) + 2;
    size_t end = s.find("\r\n", pos);
    s.replace(pos, end - pos, text);
    tree.write("node1/XTRN.DAT", s);
  }
};

TEST_F(SessionTest, ReadsTheCallerAndTheHost) {
  Drop d;
  d.user_name = "A Name That Is Longer Than Twenty-Five";
  d.level = 95;
  d.time_left = 70000;  // 16 bits keep 4464
  d.rows = 25;
  d.programs = {"First\tcomment", "Second  "};
  tree.drop(d);
  ASSERT_EQ(load(), -1) << visible(fake.screen);
  EXPECT_STREQ(session.user_name, "A Name That Is Longer Tha");
  EXPECT_STREQ(session.sysop_name, "The Sysop");
  // A relative directory is appended to node_dir with its backslashes kept; FieldRules has the
  // absolute one, which is left alone.
  EXPECT_EQ(std::string(session.ctrl_dir), tree.nodedir(1) + "..\\ctrl\\");
  EXPECT_EQ(session.node_count, 4);
  EXPECT_EQ(session.node_num, 1);
  // 70000 - 65536 = 4464.
  EXPECT_EQ(session.time_left, 4464);
  EXPECT_EQ(session.term_flags, TERM_ANSI | TERM_COLOR);
  EXPECT_EQ(session.rows, 25);
  EXPECT_EQ(session.user_level, 95);
  EXPECT_STREQ(session.line15_text, "01/01/99");
  EXPECT_STREQ(session.line18_text, "555-1212\n");  // as read, with its line end
  EXPECT_EQ(session.line21_value, 0x3F8);
  ASSERT_EQ(session.program_count, 2);
  // A program name ends at the tab, which drops the comment after it, and the next one loses its
  // trailing blanks.
  EXPECT_STREQ(session.program_names[0], "First");
  EXPECT_STREQ(session.program_names[1], "Second");
  EXPECT_STREQ(session.tail1_text, "Tail 1\n");
  EXPECT_EQ(session.tail5_value, 0xFFu);
  EXPECT_STREQ(session.tail12_text, "Tail 12");
  EXPECT_EQ(session.name_reclen, 25);
  EXPECT_GE(session.node_handle, 0);
  EXPECT_EQ(session.start_time, clocksecs());
  // The terminal's starting state: attribute 7 sent to an ANSI caller.
  EXPECT_EQ(fake.screen, "\x1b[0m");
  EXPECT_EQ(out.cur_attr, 7);
  EXPECT_EQ(out.hotkey_attr, 15);
  EXPECT_EQ(out.hotkey_text_attr, 2);
  // The same 240 and 300 are the start values of idle_warn and idle_end in the settings.
  EXPECT_EQ(kbd.inactive_warn, 240);
  EXPECT_EQ(kbd.inactive_limit, 300);
}

TEST_F(SessionTest, FieldRules) {
  struct {
    int line;
    const char* text;
    // Run after load, these read the global session, so they need no captures. The level row works
    // out as 200 - 256 = -56, which is why issysop must then say no.
    std::function<bool()> holds;
    const char* what;
  } kCases[] = {
      {10, "Y", [] { return session.term_flags == 3; }, "Y gives colour ANSI"},
      {10, "M", [] { return session.term_flags == 1; }, "M gives monochrome ANSI"},
      {10, "y", [] { return session.term_flags == 0; }, "lower case y gives none"},
      {10, "N", [] { return session.term_flags == 0; }, "N gives none"},
      {13, "200", [] { return session.user_level == -56 && !issysop(); }, "level wraps signed"},
      {23, "y", [] { return session.line23_flags == 0x01; }, "line 23 either case"},
      {24, "Y", [] { return session.line23_flags == 0x02; }, "line 24"},
      {5, "C:\\BBS\\CTRL\\", [] { return !strcmp(session.ctrl_dir, "C:\\BBS\\CTRL\\"); },
       "absolute directory unchanged"},
      {6, "D:\\A-DIRECTORY-NAME-OF-MORE-THAN-FORTY-CHARS\\",
       [] { return !strcmp(session.data_dir, "D:\\A-DIRECTORY-NAME-OF-MORE-THAN-FORTY-C"); },
       "directory cut at 40"},
      {11, "0", [] { return session.rows == 0; }, "rows 0 read as 0"},
      {31, "123456", [] { return session.carrier_addr == 123456u; }, "carrier address"},
  };
  for (const auto& c : kCases) {
    // Reset first, so that a value left by the row before cannot satisfy this row's check.
    // node_dir is filled in after the reset because load finds the drop file through it.
    sessionreset();
    outreset();
    snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.nodedir(1).c_str());
    dropwith(c.line, c.text);
    // Absolute directories point nowhere real; only the fields matter here.
    int code = load();
    EXPECT_TRUE(code == -1 || c.line == 5 || c.line == 6) << c.what;
    // Checked even when load ended with an exit code, so the fields of the directory rows must be
    // stored before loadsession gives up on files it cannot find.
    EXPECT_TRUE(c.holds()) << c.what;
  }
}

TEST_F(SessionTest, DropFileMayEndAfterLine31) {
  Drop d;
  d.lines = 31;
  tree.drop(d);
  ASSERT_EQ(load(), -1) << visible(fake.screen);
  EXPECT_EQ(session.program_count, 0);
  EXPECT_STREQ(session.tail1_text, "");
  EXPECT_EQ(session.time_slice_mode, 0);
}

TEST_F(SessionTest, LongLineSpillsIntoTheNext) {
  // Line 1 of 100 characters: its first 80 are line 1, the rest line 2.
  std::string s = droptext(Drop());
  s.insert(0, std::string(100 - 11, 'x'));  // "Test Caller" is 11 long
  tree.write("node1/XTRN.DAT", s);
  // The result is not checked: one line read as two pushes the later fields down by one, so the
  // load may well be refused.
  load();
  EXPECT_EQ(std::string(session.user_name), std::string(25, 'x'));
  // 89 x's and the 11 letters of the name make 100 characters. The first read takes 80 x's, of
  // which user_name keeps 25; the second gets the other 9 x's and the name.
  EXPECT_EQ(std::string(session.line2_text), std::string(9, 'x') + "Test Caller");
}

TEST_F(SessionTest, CarrierFileReplacesTheAddressAndGoes) {
  Drop d;
  d.carrier_addr = 111;
  tree.drop(d);
  // The file holds the address as decimal text, and it must win over the 111 of the drop file.
  tree.write("node1/INTRSBBS.DAT", "4660\r\n");
  ASSERT_EQ(load(), -1);
  EXPECT_EQ(session.carrier_addr, 4660u);
  EXPECT_FALSE(tree.exists("node1/INTRSBBS.DAT"));

  // An empty one keeps the drop file's address.
  sessionreset();
  snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.nodedir(1).c_str());
  // XTRN.DAT from the first half is still in place, so 111 is the address to fall back on.
  tree.write("node1/INTRSBBS.DAT", "");
  ASSERT_EQ(load(), -1);
  EXPECT_EQ(session.carrier_addr, 111u);
}

TEST_F(SessionTest, NameRecordLength) {
  struct {
    // The whole content of NAME.DAT. The length follows from where the first CRLF stands, after 25
    // or 30 characters, and an empty file gives 30.
    std::string head;
    int reclen;
  } kCases[] = {
      {std::string(25, 'A') + "\r\n", 25},
      {std::string(30, 'A') + "\r\n", 30},
      {"", 30},
  };
  tree.drop(Drop());
  for (const auto& c : kCases) {
    sessionreset();
    snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.nodedir(1).c_str());
    tree.write("data/USER/NAME.DAT", c.head);
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(session.name_reclen, c.reclen) << visible(c.head);
  }
}

TEST_F(SessionTest, FailuresEndWithCodeOne) {
  struct {
    const char* what;
    // Spoils one thing in a tree that was complete just before, so a row can fail for that reason
    // alone.
    std::function<void(HostTree&)> make;
    std::string message;  // the screen begins with it (after any setup output)
  } kCases[] = {
      {"no drop file", [](HostTree& t) { t.remove("node1/XTRN.DAT"); }, "Can't open "},
      {"drop file ends early",
       [](HostTree& t) {
         Drop d;
         d.lines = 20;
         t.drop(d);
       },
       "Drop file "},
      {"node number 0",
       [](HostTree& t) {
         Drop d;
         d.node_num = 0;
         // Written to node1 by its path, as load reads that directory whatever node number the
         // text holds.
         t.write("node1/XTRN.DAT", droptext(d));
       },
       "Node number 0 in "},
      {"node number above the count",
       [](HostTree& t) {
         Drop d;
         d.node_num = 5;
         t.write("node1/XTRN.DAT", droptext(d));
       },
       "Node number 5 in "},
      {"no node file", [](HostTree& t) { t.remove("ctrl/NODE.DAB"); },
       "\x1b[0m\r\n\aError opening "},
      {"no user names", [](HostTree& t) { t.remove("data/USER/NAME.DAT"); },
       "\x1b[0m\r\n\aError opening "},
  };
  for (const auto& c : kCases) {
    sessionreset();
    outreset();
    fake.screen.clear();
    snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.nodedir(1).c_str());
    // Rows remove or overwrite these files, so the drop file, node file and user names are put
    // back before the next change is made.
    tree.drop(Drop());
    tree.write("ctrl/NODE.DAB", std::string(60, '\0'));
    tree.users({"Test Caller"});
    c.make(tree);
    EXPECT_EQ(load(), 1) << c.what;
    // Drop file refusals must be the first thing on the screen, before any terminal output. The
    // node file and user name refusals come later, after the attribute reset has been sent, hence
    // the escape sequence at the start of their messages.
    EXPECT_EQ(fake.screen.substr(0, c.message.size()), c.message)
        << c.what << ": " << visible(fake.screen);
  }
}

TEST_F(SessionTest, MissingNodeFileAfterStateIsSet) {
  tree.drop(Drop());
  tree.remove("ctrl/NODE.DAB");
  kbd.wrap_carry[0] = 'x';
  last_msg_node = 3;
  EXPECT_EQ(load(), 1);
  std::string path = tree.nodedir(1) + "../ctrl/NODE.DAB";
  EXPECT_EQ(fake.screen,
            "\x1b[0m\r\n\aError opening " + path + "\r\n\r\n" + path + ": file not found\r\n");
  EXPECT_EQ(kbd.wrap_carry[0], 0);
  EXPECT_EQ(last_msg_node, 0);
  EXPECT_EQ(kbd.inactive_limit, 300);
}

// What the start-up's own steps leave on the terminal (lines of a warning,
// a break typed while the screen's size was asked) is forgotten when the
// session begins: the first screen pauses at its own end, and the first
// prompt is not taken for broken off.
TEST_F(SessionTest, TheStartUpsLinesAndBreakAreForgotten) {
  tree.drop(Drop());
  out.line_count = 5;
  kbd.aborted = 1;
  ASSERT_EQ(load(), -1) << visible(fake.screen);
  EXPECT_EQ(out.line_count, 0);
  EXPECT_EQ(kbd.aborted, 0);
  // The break is forgotten before the colour is set, or the colour would
  // be taken as sent and never reach the terminal.
  EXPECT_NE(fake.screen.find("\x1b[0m"), std::string::npos) << visible(fake.screen);
  EXPECT_EQ(out.cur_attr, 7);
}

TEST_F(SessionTest, BreakSetsAborted) {
  tree.drop(Drop());
  ASSERT_EQ(load(), -1);
  // The load installs the break handler, so it has to come first; the assert keeps a missing
  // handler from being called.
  ASSERT_NE(fake.onbreak, nullptr);
  fake.onbreak();
  EXPECT_EQ(kbd.aborted, 1);
}

}  // namespace
