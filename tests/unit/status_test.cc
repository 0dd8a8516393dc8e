// Node status lines and the list of active nodes: texts, flag letters,
// what a sysop sees beyond a caller, colours, and the default target node.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"
#include "kit/nodesession.h"
#include "node/node.h"
#include "platform/platform.h"
#include "term/output.h"

namespace {

class StatusTest : public NodeSessionTest {
 protected:
  std::string line(uint8_t node, const NodeRecord& r) {
    takescreen();
    shownode(node, r);
    return takescreen();
  }
  void programs(std::initializer_list<const char*> names) {
    session.program_count = static_cast<uint16_t>(names.size());
    session.program_names = static_cast<char**>(calloc(names.size(), sizeof(char*)));
    size_t i = 0;
    for (const char* n : names) session.program_names[i++] = strdup(n);
  }
};

NodeRecord with(NodeRecord r, uint16_t rate, uint16_t param = 0, uint8_t errors = 0) {
  r.rate = rate;
  r.param = param;
  r.errors = errors;
  return r;
}

TEST_F(StatusTest, StatusTexts) {
  struct {
    NodeRecord r;
    const char* text;
  } kCases[] = {
      {noderec(STATUS_WAITING), "Waiting for call"},
      {noderec(STATUS_AT_LOGON), "At logon prompt"},
      {noderec(STATUS_NEW_USER), "New user applying for access Locally"},
      {with(noderec(STATUS_NEW_USER), 2400), "New user applying for access at 2400bps"},
      {noderec(STATUS_IN_USE, 2), "Other Caller at main menu locally"},
      {with(noderec(STATUS_IN_USE, 3, 1), 28800), "Third Caller reading messages at 28800bps"},
      {noderec(STATUS_IN_USE, 9), "UNKNOWN USER at main menu locally"},
      {noderec(STATUS_OFFLINE), "Offline"},
      {noderec(STATUS_NETWORKING), "Networking"},
      {noderec(STATUS_EVENT_WAIT_ALL), "Waiting for all nodes to become inactive"},
      {noderec(STATUS_EVENT_RUNNING), "Running external event"},
      {with(noderec(STATUS_EVENT_WAIT_NODE), 0, 3), "Waiting for node 3 to finish external event"},
      {noderec(200), ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(line(2, c.r), std::string("Node  2: ") + c.text + "\n") << c.text;
  EXPECT_EQ(line(12, noderec(STATUS_WAITING)), "Node 12: Waiting for call\n");
}

TEST_F(StatusTest, ActionTexts) {
  programs({"Mindlot", ""});
  auto act = [](uint8_t action, uint16_t param = 0) {
    return with(noderec(STATUS_IN_USE, 2, action), 0, param);
  };
  struct {
    NodeRecord r;
    const char* text;
  } kCases[] = {
      {act(7), "posting auto-message"},
      {act(8), "at external program menu"},
      {act(8, 1), "running Mindlot"},
      {act(8, 2), "running external program"},  // an empty name
      {act(8, 3), "running external program"},  // beyond the list
      {act(10), "at transfer menu"},
      {act(15), "logging on"},
      {act(16), "in local chat with The Sysop"},
      {act(17, 0x0105), "in multinode chat channel 5*"},
      {act(17, 0x0005), "in multinode chat channel 5"},
      {act(17, 0), "in multinode global chat channel"},
      {act(18), "chatting with Guru"},
      {act(19), "in chat section"},
      {act(20), "performing sysop activities"},
      {act(21), "transferring QWK packet"},
      {act(22, 3), "in private chat with node 3"},
      {act(23, 4), "paging node 4 for private chat"},
      {act(24, 2), "retrieving from device #2"},
      {act(25), "25"},
      {act(255), "255"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(line(2, c.r), std::string("Node  2: Other Caller ") + c.text + " locally\n")
        << c.text;
}

TEST_F(StatusTest, DownloadEta) {
  struct {
    uint16_t minutes;
    const char* eta;
  } kCases[] = {
      {0, "12:00 am"}, {75, "01:15 am"}, {750, "12:30 am"}, {810, "01:30 pm"}, {1439, "11:59 pm"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(line(2, with(noderec(STATUS_IN_USE, 2, 11), 9600, c.minutes)),
              std::string("Node  2: Other Caller downloading at 9600bps ETA ") + c.eta + "\n")
        << c.minutes;
}

TEST_F(StatusTest, FlagLettersAndWhatOnlyASysopSees) {
  const uint16_t kAll = 0xFFFF;
  struct {
    bool sysop;
    NodeRecord r;
    const char* text;
  } kCases[] = {
      // Public letters for everyone; one M for either message flag.
      {false, noderec(STATUS_WAITING, 0, 0, NF_USER_MSG | NF_NODE_MSG), "Waiting for call (M)"},
      {false, noderec(STATUS_WAITING, 0, 0, NF_NODE_MSG), "Waiting for call (M)"},
      {false, noderec(STATUS_WAITING, 0, 0, kAll), "Waiting for call (ALMP)"},
      {true, noderec(STATUS_WAITING, 0, 0, kAll), "Waiting for call (ALMP) [AIRUED]"},
      // Hidden nodes and anonymous users.
      {false, noderec(STATUS_HIDDEN, 2, 0, NF_DONT_BUG), "Waiting for call (P)"},
      {true, noderec(STATUS_HIDDEN, 2), "Other Caller at main menu locally [Q]"},
      {false, noderec(STATUS_IN_USE, 2, 0, NF_ANONYMOUS), "UNKNOWN USER at main menu locally"},
      {true, noderec(STATUS_IN_USE, 2, 0, NF_ANONYMOUS), "Other Caller at main menu locally [A]"},
      {true, noderec(STATUS_IN_USE, 2, 0, NF_INTERRUPT | NF_LETTER_D),
       "Other Caller at main menu locally [ID]"},
      // The error count.
      {false, with(noderec(STATUS_WAITING), 0, 0, 2), "Waiting for call"},
      {true, with(noderec(STATUS_WAITING), 0, 0, 1), "Waiting for call 1 error"},
      {true, with(noderec(STATUS_WAITING), 0, 0, 2), "Waiting for call 2 errors"},
  };
  for (const auto& c : kCases) {
    session.user_level = c.sysop ? SYSOP_LEVEL : SYSOP_LEVEL - 1;
    EXPECT_EQ(line(3, c.r), std::string("Node  3: ") + c.text + "\n") << c.text;
  }
}

TEST_F(StatusTest, Colours) {
  ansi();
  session.user_level = SYSOP_LEVEL;
  NodeRecord r = with(noderec(STATUS_IN_USE, 2, 0, NF_USER_MSG), 0, 0, 3);
  EXPECT_EQ(visible(line(2, r)),
            visible("\x1b[1mNode  2: \x1b[0m\x1b[32m"     // bright white, then green
                    "\x1b[1mOther Caller\x1b[0m\x1b[32m"  // bright green name
                    " at main menu locally (M)"
                    "\x1b[5m\x1b[1m\x1b[31m 3 errors\n"));  // blinking bright red
  EXPECT_EQ(out.cur_attr, 0x8C);                            // left as the line ended
}

TEST_F(StatusTest, ListShowsTheActiveOtherNodes) {
  tree.node(1, noderec(STATUS_IN_USE, 1));
  tree.node(2, noderec(STATUS_WAITING));
  tree.node(3, noderec(STATUS_HIDDEN, 3));
  tree.node(4, noderec(STATUS_IN_USE, 2));
  const std::string kOwn = "Node  1: Test Caller at main menu locally\n";
  const std::string kHidden = "Node  3: Third Caller at main menu locally [Q]\n";
  const std::string kFour = "Node  4: Other Caller at main menu locally\n";

  EXPECT_EQ(listnodes(true), 1);
  EXPECT_EQ(takescreen(), "\n" + kOwn + kFour);
  EXPECT_EQ(last_msg_node, 4);
  EXPECT_EQ(listnodes(false), 1);
  EXPECT_EQ(takescreen(), "\n" + kFour);

  // A sysop also sees the hidden node, which becomes the default target.
  session.user_level = SYSOP_LEVEL;
  last_msg_node = 0;
  EXPECT_EQ(listnodes(false), 2);
  EXPECT_EQ(takescreen(), "\n" + kHidden + kFour);
  EXPECT_EQ(last_msg_node, 3);
  // A default already set is kept.
  last_msg_node = 4;
  listnodes(false);
  EXPECT_EQ(last_msg_node, 4);
}

TEST_F(StatusTest, ListWithNoOtherActiveNode) {
  tree.node(1, noderec(STATUS_WAITING));
  tree.node(3, noderec(STATUS_HIDDEN, 3));
  last_msg_node = 2;
  EXPECT_EQ(listnodes(true), 0);
  EXPECT_EQ(takescreen(), "\nNode  1: Waiting for call\nNo other active nodes.\r\n");
  EXPECT_EQ(last_msg_node, 2);
}

TEST_F(StatusTest, AnUnreadableRecordIsNeitherShownNorOffered) {
  session.node_count = 5;  // NODE.DAB holds four records
  tree.node(2, noderec(STATUS_IN_USE, 2));
  EXPECT_EQ(listnodes(false), 1);
  EXPECT_EQ(takescreen(),
            "\nNode  2: Other Caller at main menu locally\n"
            "\aError unlocking and reading NODE.DAB\r\n");
  EXPECT_EQ(last_msg_node, 2);
  // A record past the end of the file is missing, not locked: said at
  // once, not after a second of retries.
  EXPECT_EQ(fake.sleep_ms, 0u);
}

// The list goes on after a screen-full pause with the nodes as they are
// then; NAME.DAT is not held while the caller looks at the prompt.
TEST_F(StatusTest, AfterAPauseTheListIsReadAgain) {
  session.rows = 4;
  session.start_time = clocksecs();
  session.time_left = 3600;
  tree.node(2, noderec(STATUS_IN_USE, 2));
  tree.node(3, noderec(STATUS_IN_USE, 3));
  tree.node(4, noderec(STATUS_IN_USE, 2));
  out.line_count = 1;  // node 2's line fills the screen
  bool paused = false, name_free = false;
  fake.onidlestart = [&] {
    if (paused) return;
    paused = true;
    tree.node(3, noderec(STATUS_WAITING));  // node 3 ends during the pause
    tree.users({"Test Caller", "Renamed Caller", "Third Caller"});
    int fd = open(data("USER/NAME.DAT").c_str(), O_RDONLY);
    name_free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    typekeys("\r");
  };
  int shown = -1;
  EXPECT_EQ(runexit([&] { shown = listnodes(false); }), -1) << visible(fake.screen);
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(name_free);
  std::string screen = takescreen();
  EXPECT_EQ(screen.find("Third"), std::string::npos) << visible(screen);
  EXPECT_EQ(screen.substr(screen.rfind("Node")), "Node  4: Renamed Caller at main menu locally\n");
  EXPECT_EQ(last_msg_node, 2);
}

// The names of a list come from blocks of NAME.DAT: a record across a
// block's end, the last one cut short, one past the end and a deleted one
// read as a lookup of each alone does.
TEST_F(StatusTest, ListNamesAsLookedUpOneByOne) {
  std::vector<std::string> names;
  for (int i = 1; i <= 2430; i++) names.push_back("User " + std::to_string(i));
  names[2427 - 1] = "";
  tree.users(names);
  {
    std::string bytes = tree.read("data/USER/NAME.DAT");
    bytes.resize(bytes.size() - 20);  // user 2430 keeps 7 of its name bytes
    tree.write("data/USER/NAME.DAT", bytes);
  }
  const uint16_t kUsers[] = {2427, 2428, 2429, 2430, 2431, 2};
  session.node_count = 6;
  for (uint8_t n = 1; n <= 6; n++) tree.node(n, noderec(STATUS_IN_USE, kUsers[n - 1]));
  std::string expected = "\n";
  for (uint8_t n = 1; n <= 6; n++)
    expected +=
        "Node  " + std::to_string(n) + ": " + username(kUsers[n - 1]) + " at main menu locally\n";
  EXPECT_TRUE(expected.find("DELETED USER") != std::string::npos &&
              expected.find("User 2428 ") != std::string::npos &&
              expected.find("User 24 ") != std::string::npos &&
              expected.find("UNKNOWN USER") != std::string::npos)
      << expected;
  takescreen();
  listnodes(true);
  EXPECT_EQ(takescreen(), expected);
}

}  // namespace
