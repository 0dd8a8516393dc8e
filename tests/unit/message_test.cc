// Messages: the check before every answer, showing and emptying the user
// and node message files, posting with the announcing flags, the failures
// of both, and the Ctrl-P dialogue.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "kit/nodesession.h"
#include "node/node.h"
#include "platform/platform.h"
#include "term/input.h"
#include "term/output.h"

namespace {

// Holds a file the way another node's exclusive open does.
struct HeldFile {
  FileHandle f;
  explicit HeldFile(const std::string& path)
      : f(osopen(path.c_str(), OPEN_RDWR | OPEN_CREATE | SHARE_DENY_ALL)) {
    EXPECT_TRUE(f.ok());
  }
};

// Holds one node's record lock from another handle, as another node does.
struct HeldRecord {
  int h;
  HeldRecord(const HostTree& tree, uint8_t node)
      : h(osopen(tree.path("ctrl/NODE.DAB").c_str(), OPEN_RDWR | SHARE_DENY_NONE)) {
    EXPECT_TRUE(oslock(h, (node - 1) * NODE_RECORD_SIZE, NODE_RECORD_SIZE));
  }
  ~HeldRecord() { osclose(h); }
};

const char kReadError[] = "\aError unlocking and reading NODE.DAB\r\n";

class MessageTest : public NodeSessionTest {
 protected:
  void SetUp() override {
    NodeSessionTest::SetUp();
    tree.node(1, noderec(STATUS_IN_USE, 1));
  }
  uint16_t flags(int node) const { return tree.node(node).flags; }
  void own(uint16_t flags, uint8_t action = 1) {
    tree.node(1, noderec(STATUS_IN_USE, 1, action, flags));
  }
  // The message a node-message dialogue from node 1 posts.
  static std::string sent(const std::string& whom, const std::string& sender,
                          const std::string& text) {
    return "\a\x01_\x01w\x01hNode  1: \x01g" + sender + "\x01n\x01g sent " + whom +
           " a message:\r\n\x01w\x01h\x01"
           "4" +
           text + "\x01n\r\n";
  }
};

TEST_F(MessageTest, SyncShowsUserThenNodeMessagesThenEndsWhenInterrupted) {
  own(NF_USER_MSG | NF_NODE_MSG | NF_INTERRUPT | 0x1400);
  tree.write("data/MSGS/0001.MSG", "for the user\r\n");
  tree.write("data/MSGS/N001.MSG", "for the node\r\n");
  EXPECT_EQ(runexit(syncnode), 0);
  EXPECT_EQ(fake.screen, "for the user\r\nfor the node\r\n");
  EXPECT_EQ(flags(1), NF_INTERRUPT | 0x1400);  // the interrupt flag stays
  EXPECT_EQ(tree.read("data/MSGS/0001.MSG"), "");
  EXPECT_EQ(tree.read("data/MSGS/N001.MSG"), "");
  EXPECT_TRUE(tree.exists("data/MSGS/0001.MSG"));

  // Nothing is shown a second time.
  own(0);
  takescreen();
  EXPECT_EQ(runexit(syncnode), -1);
  EXPECT_EQ(fake.screen, "");
}

TEST_F(MessageTest, FlagsWithoutText) {
  // A user flag without a file, or with an empty one, stays set.
  own(NF_USER_MSG);
  syncnode();
  EXPECT_EQ(flags(1), NF_USER_MSG);
  tree.write("data/MSGS/0001.MSG", "");
  syncnode();
  EXPECT_EQ(flags(1), NF_USER_MSG);
  tree.write("data/MSGS/0001.MSG", "late");
  syncnode();
  EXPECT_EQ(fake.screen, "late");
  EXPECT_EQ(flags(1), 0);

  // A node flag is cleared whatever the file holds.
  own(NF_NODE_MSG);
  syncnode();
  EXPECT_EQ(flags(1), 0);
  EXPECT_EQ(fake.screen, "late");
}

TEST_F(MessageTest, LineFeedBeforeUserMessagesAtTheMenus) {
  struct {
    uint8_t action;
    const char* before;
  } kCases[] = {{0, "\n"}, {10, "\n"}, {1, ""}, {11, ""}};
  for (const auto& c : kCases) {
    own(NF_USER_MSG | NF_NODE_MSG, c.action);
    tree.write("data/MSGS/0001.MSG", "U");
    tree.write("data/MSGS/N001.MSG", "N");
    takescreen();
    syncnode();
    EXPECT_EQ(fake.screen, std::string(c.before) + "UN") << int(c.action);
  }
}

TEST_F(MessageTest, PostedNodeMessagesWaitAndAreShownTogether) {
  NodeRecord r = noderec(STATUS_IN_USE, 2, 0, 0x9400);
  r.param = 0x1234;
  r.extra[0] = 0xAA;
  r.extra[3] = 0x55;
  tree.node(2, r);
  postnodemsg(2, "first\r\n");
  postnodemsg(2, "second\r\n");
  EXPECT_EQ(tree.read("data/MSGS/N002.MSG"), "first\r\nsecond\r\n");
  NodeRecord after = tree.node(2);
  EXPECT_EQ(after.flags, 0x9400 | NF_NODE_MSG);  // bits the door does not use are kept
  EXPECT_EQ(after.param, 0x1234);
  EXPECT_EQ(after.extra[0], 0xAA);
  EXPECT_EQ(after.extra[3], 0x55);

  session.node_num = 2;
  session.user_number = 2;
  syncnode();
  EXPECT_EQ(fake.screen, "first\r\nsecond\r\n");
  EXPECT_EQ(flags(2), 0x9400);
}

TEST_F(MessageTest, AMessageTheDiskCannotHoldLeavesNoPartOfItself) {
  tree.node(2, noderec(STATUS_IN_USE, 2));
  postnodemsg(2, "first\r\n");
  postusermsg(2, "first\r\n");
  // A file size limit stands in for a full disk: the write stops short.
  for (bool to_user : {false, true}) {
    pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {20, 20};
      setrlimit(RLIMIT_FSIZE, &rl);
      if (to_user)
        postusermsg(2, "a message that makes a mess\r\n");
      else
        postnodemsg(2, "a message that makes a mess\r\n");
      _exit(0);
    }
    int st;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
  }
  EXPECT_EQ(tree.read("data/MSGS/N002.MSG"), "first\r\n");
  EXPECT_EQ(tree.read("data/MSGS/0002.MSG"), "first\r\n");
}

// Another caller's text with bytes 80h-9Fh: code page 437 letters (Ç ü é
// ...), some of which a terminal of 8-bit ISO character sets takes as the
// start or end of a control string (9Bh CSI, 9Dh OSC, 90h DCS, 9Ch ST). On a
// console of raw bytes those are shown as their letters without accents and
// the others (81h ü) as they are; on a UTF-8 console all are the letters.
// The door's own bytes (the bell, the colour codes) stay.
TEST_F(MessageTest, C1BytesFromAnotherCallerAreShownAsLetters) {
  const std::string kText =
      "\x9b"
      "2J\x9d"
      "0;owned\x9c \x90"
      "Gr\x81\xe1"
      "e";
  tree.users({"Test Caller",
              "Evil\x9b"
              "2J",
              "Third Caller"});
  tree.node(2, noderec(STATUS_IN_USE, 1));
  tree.node(3, noderec(STATUS_IN_USE, 2));
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "raw bytes");
    out.raw8 = !utf8;
    takescreen();
    postnodemsg(2, sent("you", "Test Caller", kText).c_str());
    session.node_num = 2;
    syncnode();
    std::string want = utf8 ? kText
                            : "c2JY0;ownedL EGr\x81\xe1"
                              "e";
    EXPECT_EQ(takescreen(), "\aNode  1: Test Caller sent you a message:\r\n" + want + "\r\n");
    shownode(3, tree.node(3));
    EXPECT_EQ(takescreen(),
              std::string("Node  3: Evil") + (utf8 ? "\x9b" : "c") + "2J at main menu locally\n");
    session.node_num = 1;
  }
}

TEST_F(MessageTest, FlagsAreSetOnlyWhereAUserIsOn) {
  tree.node(2, noderec(STATUS_IN_USE, 2));
  tree.node(3, noderec(STATUS_HIDDEN, 2));
  tree.node(4, noderec(STATUS_WAITING, 2));
  for (uint8_t n = 2; n <= 4; n++) postnodemsg(n, "hi");
  EXPECT_EQ(flags(2), NF_NODE_MSG);
  EXPECT_EQ(flags(3), NF_NODE_MSG);
  EXPECT_EQ(flags(4), 0);
  EXPECT_EQ(tree.read("data/MSGS/N004.MSG"), "hi");  // waits in the file

  // A user message flags every node that user is on.
  tree.node(1, noderec(STATUS_IN_USE, 3));
  tree.node(2, noderec(STATUS_IN_USE, 2, 0, NF_USER_MSG));
  postusermsg(2, "for two");
  EXPECT_EQ(tree.read("data/MSGS/0002.MSG"), "for two");
  EXPECT_EQ(flags(1), 0);
  EXPECT_EQ(flags(2), NF_USER_MSG);
  EXPECT_EQ(flags(3), NF_NODE_MSG | NF_USER_MSG);
  EXPECT_EQ(flags(4), 0);

  postusermsg(12345, "x");
  EXPECT_EQ(tree.read("data/MSGS/12345.MSG"), "x");
  EXPECT_EQ(fake.screen, "");
  postnodemsg(12, "y");  // beyond NODE.DAB: the text waits, no flag can be set
  EXPECT_EQ(tree.read("data/MSGS/N012.MSG"), "y");
  EXPECT_EQ(fake.screen, kReadError);
}

TEST_F(MessageTest, MessageFileFailures) {
  // User message files: through the output engine, with a bell.
  own(NF_USER_MSG);
  tree.write("data/MSGS/0001.MSG", "waiting");
  {
    HeldFile held(data("MSGS/0001.MSG"));
    syncnode();
  }
  std::string user = shownpath("MSGS/0001.MSG");
  EXPECT_NE(fake.screen.find("\aError opening " + user + " for read/write access\r\n"),
            std::string::npos)
      << visible(fake.screen);
  EXPECT_EQ(tree.read("data/MSGS/0001.MSG"), "waiting");
  EXPECT_EQ(flags(1), NF_USER_MSG);  // so the next check tries again
  takescreen();
  syncnode();
  EXPECT_EQ(fake.screen, "waiting");

  // Node message files: straight to standard output, past the line copy.
  own(NF_NODE_MSG);
  tree.write("data/MSGS/N001.MSG", "waiting");
  std::string node = shownpath("MSGS/N001.MSG");
  {
    HeldFile held(data("MSGS/N001.MSG"));
    takescreen();
    out.line.len = 0;
    syncnode();
    EXPECT_NE(fake.screen.find("Couldn't open " + node + " for read/write\r\n"), std::string::npos)
        << visible(fake.screen);
    EXPECT_EQ(flags(1), 0);  // cleared before the file was opened
    std::string nopen_msg = "\a\r\nNOPEN: ACCESS DENIED\r\n\a";
    // Nothing of nopen's message is on the screen line: its bell leaves none.
    EXPECT_EQ(out.line.len, 0);
    takescreen();
    tree.node(2, noderec(STATUS_IN_USE, 2));
    HeldFile other(data("MSGS/N002.MSG"));
    postnodemsg(2, "lost?");
    EXPECT_EQ(fake.screen,
              nopen_msg + "Couldn't open " + shownpath("MSGS/N002.MSG") + " for append\r\n");
    EXPECT_EQ(flags(2), 0);
  }
  EXPECT_EQ(tree.read("data/MSGS/N001.MSG"), "waiting");

  // A missing message directory: no retries, only the message.
  tree.remove("data/MSGS/N002.MSG");
  std::filesystem::remove_all(tree.path("data/MSGS"));
  takescreen();
  postusermsg(2, "x");
  EXPECT_EQ(fake.screen, "\aError opening/creating " + shownpath("MSGS/0002.MSG") +
                             " for creat/append access\r\n");
}

TEST_F(MessageTest, AFailedLockedReadWritesNothing) {
  // Another node holds the own record: the flag change is given up, the
  // record is left as it is, and the text is shown all the same.
  NodeRecord r = noderec(STATUS_IN_USE, 1, 1, NF_NODE_MSG);
  r.extra[1] = 0x77;
  tree.node(1, r);
  tree.write("data/MSGS/N001.MSG", "text");
  {
    HeldRecord held(tree, 1);
    syncnode();
  }
  EXPECT_EQ(fake.screen, std::string(kReadError) + "text");
  NodeRecord after = tree.node(1);
  EXPECT_EQ(after.flags, NF_NODE_MSG);
  EXPECT_EQ(after.extra[1], 0x77);

  // Posting: the text is in the file, the record untouched.
  tree.node(2, noderec(STATUS_IN_USE, 2, 5));
  takescreen();
  {
    HeldRecord held(tree, 2);
    postnodemsg(2, "hi");
    postusermsg(2, "hu");
  }
  EXPECT_EQ(fake.screen, std::string(kReadError) + kReadError);
  EXPECT_EQ(tree.node(2).flags, 0);
  EXPECT_EQ(tree.node(2).action, 5);
  EXPECT_EQ(tree.read("data/MSGS/N002.MSG"), "hi");

  // An unreadable own record: nothing to act on, not even the interrupt.
  session.node_num = 5;
  takescreen();
  EXPECT_EQ(runexit(syncnode), -1);
  EXPECT_EQ(fake.screen, kReadError);
}

// The user's flag is cleared while the file is still held: a writer that
// waits for the file appends after the clearing and sets the flag again,
// so its text is never left in the file without the flag.
std::string held_size_at_error;
const HostTree* held_tree;
void (*real_write)(const char*, size_t);
void watchwrite(const char* p, size_t n) {
  if (held_size_at_error.empty() && std::string(p, n).find('\a') != std::string::npos) {
    struct stat st;
    stat(held_tree->path("data/MSGS/0001.MSG").c_str(), &st);
    held_size_at_error = std::to_string(st.st_size);
  }
  real_write(p, n);
}

TEST_F(MessageTest, TheUserFlagIsClearedBeforeTheFileIsEmptied) {
  own(NF_USER_MSG);
  tree.write("data/MSGS/0001.MSG", "12345");
  held_tree = &tree;
  held_size_at_error.clear();
  real_write = platform.conwrite;
  platform.conwrite = watchwrite;
  {
    HeldRecord held(tree, 1);  // so the clearing shows itself with a message
    syncnode();
  }
  platform.conwrite = real_write;
  EXPECT_EQ(held_size_at_error, "5");
  EXPECT_EQ(fake.screen, std::string(kReadError) + "12345");
  EXPECT_EQ(tree.read("data/MSGS/0001.MSG"), "");
}

class DialogueTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    tree.node(2, noderec(STATUS_IN_USE, 2));
    tree.node(3, noderec(STATUS_HIDDEN, 3));
    tree.node(4, noderec(STATUS_IN_USE, 3, 0, NF_DONT_BUG));
  }
  std::string prompt(int node) const {
    return "\r\nNumber of node to send message to, All, or Quit [" + std::to_string(node) + "]: ";
  }
  std::string sentto(int node) const {
    char rel[32];
    snprintf(rel, sizeof rel, "data/MSGS/N%03d.MSG", node);
    return tree.exists(rel) ? tree.read(rel) : "";
  }
  void send(const std::string& keys) {
    typekeys(keys);
    takescreen();
    sendnodemsg();
  }
};

TEST_F(DialogueTest, NoOtherActiveNode) {
  for (int n = 2; n <= 4; n++) tree.node(n, noderec(STATUS_WAITING));
  send("2\rhello\r");
  EXPECT_EQ(fake.screen, "\nNo other active nodes.\r\n");
  EXPECT_EQ(sentto(2), "");
}

TEST_F(DialogueTest, EnterSendsToTheOfferedNode) {
  kbd.wrap_carry[0] = 'x';  // left over from another editor: not carried in
  kbd.wrap_carry[1] = 0;
  send("\rhello there\r");
  EXPECT_EQ(fake.screen,
            "\nNode  2: Other Caller at main menu locally\n"
            "Node  4: Third Caller at main menu locally (P)\n" +
                prompt(2) + "\nMessage: hello there\r\n");
  EXPECT_EQ(sentto(2), sent("you", "Test Caller", "hello there"));
  EXPECT_EQ(flags(2), NF_NODE_MSG);
  EXPECT_EQ(last_msg_node, 2);

  // The previous target stays offered while it is in use ...
  send("\rtwo\r");
  EXPECT_NE(fake.screen.find(prompt(2)), std::string::npos);
  // ... and is dropped when it no longer is.
  tree.node(2, noderec(STATUS_WAITING));
  tree.node(4, noderec(STATUS_IN_USE, 3));
  send("\rthree\r");
  EXPECT_NE(fake.screen.find(prompt(4)), std::string::npos) << visible(fake.screen);
  EXPECT_EQ(sentto(4), sent("you", "Test Caller", "three"));
}

TEST_F(DialogueTest, Refusals) {
  struct {
    const char* what;
    bool sysop;
    std::string keys;
    std::string says;
  } kCases[] = {
      {"own node", false, "1", "\r\nThere's no need to send a message to yourself.\r\n"},
      {"hidden node", false, "3", "\r\nNode 3 is not in use.\r\n"},
      {"do not bug", false, "4", "\r\nDon't bug Third Caller.\r\n"},
      {"quit", false, "q", ""},
      {"empty line", false, "2\r", ""},
      {"empty line for all", false, "a\r", ""},
      {"sysop: own node", true, "1", "\r\nThere's no need to send a message to yourself.\r\n"},
  };
  for (const auto& c : kCases) {
    session.user_level = c.sysop ? SYSOP_LEVEL : 10;
    ASSERT_EQ(runexit([&] { send(c.keys); }), -1) << c.what << visible(fake.screen);
    size_t at = fake.screen.find("]: ");
    ASSERT_NE(at, std::string::npos) << c.what;
    std::string after = fake.screen.substr(at + 3);
    EXPECT_TRUE(after.ends_with(c.says)) << c.what << ": " << visible(after);
    for (int n = 1; n <= 4; n++) EXPECT_EQ(sentto(n), "") << c.what << " " << n;
  }
  session.user_level = 10;
  tree.node(4, noderec(STATUS_IN_USE, 3, 0, NF_DONT_BUG | NF_ANONYMOUS));
  send("4");
  EXPECT_NE(fake.screen.find("Don't bug UNKNOWN USER."), std::string::npos);
}

// Ctrl-C at a screen pause in the node list ends the list; the dialogue
// goes on with its prompt on the screen, for the nodes shown so far.
TEST_F(DialogueTest, CtrlCAtThePauseInTheListEndsTheListOnly) {
  session.rows = 3;  // the first node's line fills the screen
  send(
      "\x03"
      "2hello\r");
  EXPECT_EQ(fake.screen.find("Node  4"), std::string::npos) << visible(fake.screen);
  EXPECT_NE(fake.screen.find(prompt(2)), std::string::npos) << visible(fake.screen);
  EXPECT_NE(fake.screen.find("Message: hello"), std::string::npos) << visible(fake.screen);
  EXPECT_EQ(sentto(2), sent("you", "Test Caller", "hello"));
}

TEST_F(DialogueTest, ATypedNumberBecomesTheDefaultEvenWhenRefused) {
  send("1");
  EXPECT_EQ(last_msg_node, 1);
  send("q");
  EXPECT_NE(fake.screen.find(prompt(1)), std::string::npos) << visible(fake.screen);
}

TEST_F(DialogueTest, ASysopMaySendAnywhere) {
  session.user_level = SYSOP_LEVEL;
  tree.node(2, noderec(STATUS_OFFLINE));
  send("3hidden\r");
  send("4bugged\r");
  send("2offline\r");
  EXPECT_EQ(sentto(3), sent("you", "Test Caller", "hidden"));
  EXPECT_EQ(sentto(4), sent("you", "Test Caller", "bugged"));
  EXPECT_EQ(sentto(2), sent("you", "Test Caller", "offline"));
  EXPECT_EQ(flags(2), 0);  // no user on it to announce it to
}

TEST_F(DialogueTest, SendToAll) {
  session.node_count = 6;
  tree.write("ctrl/NODE.DAB", tree.read("ctrl/NODE.DAB") + std::string(30, '\0'));
  tree.node(5, noderec(STATUS_WAITING));
  tree.node(6, noderec(STATUS_IN_USE, 2));
  send("Aall of you\r");
  std::string m = sent("all nodes", "Test Caller", "all of you");
  EXPECT_EQ(sentto(1), "");
  EXPECT_EQ(sentto(2), m);
  EXPECT_EQ(sentto(3), "");  // hidden
  EXPECT_EQ(sentto(4), "");  // do not bug
  EXPECT_EQ(sentto(5), "");  // waiting
  EXPECT_EQ(sentto(6), m);

  session.user_level = SYSOP_LEVEL;
  send("asysop\r");
  std::string s = sent("all nodes", "Test Caller", "sysop");
  EXPECT_EQ(sentto(3), s);
  EXPECT_EQ(sentto(4), s);
  EXPECT_EQ(sentto(5), "");
}

TEST_F(DialogueTest, AnAnonymousSenderIsUnknown) {
  own(NF_ANONYMOUS);
  session.user_level = SYSOP_LEVEL;
  send("2psst\r");
  EXPECT_EQ(sentto(2), sent("you", "UNKNOWN USER", "psst"));
}

TEST_F(DialogueTest, TheMessageShowsInColour) {
  ansi();
  send("2hi\r");
  EXPECT_NE(fake.screen.find("\x1b[33m\x1b[1mMessage: \x1b[37m\x1b[44m" + std::string(70, ' ') +
                             "\x1b[70Dhi\x1b[0m\r\n"),
            std::string::npos)
      << visible(fake.screen);
  session.node_num = 2;
  session.user_number = 2;
  takescreen();
  syncnode();
  EXPECT_EQ(visible(fake.screen),
            visible("\a\x1b[1mNode  1: \x1b[32mTest Caller\x1b[0m\x1b[32m sent you a message:\r\n"
                    "\x1b[0m\x1b[1m\x1b[44mhi\x1b[0m\r\n"));
}

}  // namespace
