// The keys of callers' real terminals on the real door: each escape
// sequence is one key (or none), Backspace and Delete from a Linux terminal
// and from a terminal made for bulletin boards, and UTF-8 typed text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/hosttree.h"
#include "kit/pty.h"

namespace {

const char kFirstPrompt[] = "Will you be needing instructions (y/N) ?";
const char kAnswerPrompt[] = "1, 2, 3, 4, or Quit:";
const char kNodePrompt[] = "Number of node to send message to";

// Node 1 of twelve (so that a node number takes two digits), with another
// caller on node 2 to send messages to.
struct KeyDoor {
  HostTree tree{12};
  Terminal t;
  explicit KeyDoor(const std::vector<std::string>& env = {}) {
    Drop d;
    d.node_count = 12;
    tree.drop(d);
    tree.busy(2, 2);
    EXPECT_TRUE(t.start({MINDLOT_BIN, tree.nodedir(1)}, tree.doordir(), env));
    EXPECT_TRUE(t.waitfor(kFirstPrompt)) << t.text();
  }
  // Ctrl-P, then the keys at the node prompt and, once the message field
  // is there, the keys of the message.
  void message(const std::string& node_keys, const std::string& text_keys) {
    t.type("\x10");
    ASSERT_TRUE(t.waitfor(kNodePrompt)) << t.text();
    t.type(node_keys);
    ASSERT_TRUE(t.waitfor("Message:")) << t.text();
    t.type(text_keys);
    backatprompt();
    ASSERT_EQ(count(t.raw, "instructions"), 2) << t.text();
  }
  // The prompt comes back after the hot key; its copy is the second.
  void backatprompt() {
    for (int i = 0; i < 200 && count(t.raw, "instructions") < 2; i++) t.pump(10);
  }
  static int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
  }
};

TEST(Keys, SequencesAtAnAnswerPromptAnswerNothing) {
  KeyDoor door;
  door.t.type("n");
  ASSERT_TRUE(door.t.waitfor(kAnswerPrompt)) << door.t.text();
  // Delete, Home, Insert, End, Page Up, F1, Up: no byte of them is a digit
  // the prompt takes; Q then quits at this same question.
  door.t.type("\x1b[3~\x1b[1~\x1b[2~\x1b[4~\x1b[5~\x1bOP\x1b[A\x1b[1;5D");
  door.t.type("q");
  EXPECT_EQ(door.t.wait(10000), 255);
  EXPECT_EQ(KeyDoor::count(door.t.raw, "Current Score"), 1) << door.t.text();
  EXPECT_NE(door.t.text().find("or Quit: Q"), std::string::npos) << door.t.text();
}

TEST(Keys, UpArrowAtTheNodePromptIsNotAll) {
  KeyDoor door;
  door.t.type("\x10");
  ASSERT_TRUE(door.t.waitfor(kNodePrompt)) << door.t.text();
  door.t.type("\x1b[A\x1bOA");
  door.t.type("q");
  door.backatprompt();
  EXPECT_EQ(door.t.text().find("Message:"), std::string::npos) << door.t.text();
  EXPECT_FALSE(door.tree.exists("data/MSGS/N002.MSG"));
}

// What the message to node 2 holds after each way of typing it.
TEST(Keys, BackspaceAndDeleteFromBothKindsOfTerminal) {
  static const struct {
    const char* what;
    const char* node_keys;  // at the node prompt: 1, rubbed out, then 2
    const char* text_keys;
    const char* erase;  // MINDLOT_ERASE as a host that knows it sets it
    const char* text;
  } kCases[] = {
      {"Linux terminal: 7Fh at the end rubs out",
       "1\x7f"
       "2",
       "abx\x7f"
       "c\r",
       nullptr, "abc"},
      {"Linux terminal: Delete deletes under the cursor",
       "1\x7f"
       "2",
       "abxc\x1b[D\x1b[D\x1b[3~\r", nullptr, "abc"},
      {"Linux terminal, erase known: 7Fh inside the line rubs out",
       "1\x7f"
       "2",
       "axbc\x1b[D\x1b[D\x7f\r", "127", "abc"},
      {"BBS terminal: Backspace",
       "1\x08"
       "2",
       "abx\x08"
       "c\r",
       nullptr, "abc"},
      {"BBS terminal: Delete deletes under the cursor",
       "1\x08"
       "2",
       "abxc\x1b[D\x1b[D\x7f\r", "8", "abc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env;
    if (c.erase) env.push_back(std::string("MINDLOT_ERASE=") + c.erase);
    KeyDoor door(env);
    door.message(c.node_keys, c.text_keys);
    EXPECT_NE(door.tree.read("data/MSGS/N002.MSG")
                  .find("\x01h\x01"
                        "4" +
                        std::string(c.text) + "\x01n"),
              std::string::npos)
        << door.tree.read("data/MSGS/N002.MSG");
  }
}

TEST(Keys, Utf8TextArrivesAsTyped) {
  KeyDoor door({"MINDLOT_UTF8=1"});
  door.message("2",
               "caf\xc3\xa9 \xe2\x82\xac\xc2\xb0\r");  // the euro sign has no code page 437 byte
  EXPECT_NE(door.tree.read("data/MSGS/N002.MSG").find("caf\x82 \xf8"), std::string::npos)
      << door.tree.read("data/MSGS/N002.MSG");
}

TEST(Keys, PlayTellsTheDoorWhatItsTerminalSendsForBackspace) {
  // The test's terminal erases with 7Fh, as Linux terminals do: from the
  // middle of the line, 7Fh takes the character left of the cursor.
  HostTree tree(2);
  tree.busy(2, 2);
  Terminal t;
  ASSERT_TRUE(t.start({MINDLOT_HOST_BIN, "play", tree.root, "--user", "Test Caller"}, tree.root,
                      {"LC_ALL=C"}));
  ASSERT_TRUE(t.waitfor(kFirstPrompt)) << t.text();
  t.type("\x10");
  ASSERT_TRUE(t.waitfor(kNodePrompt)) << t.text();
  t.type("2");
  ASSERT_TRUE(t.waitfor("Message:")) << t.text();
  t.type("axbc\x1b[D\x1b[D\x7f\r");
  for (int i = 0; i < 200 && !tree.exists("data/MSGS/N002.MSG"); i++) t.pump(10);
  EXPECT_NE(tree.read("data/MSGS/N002.MSG")
                .find("\x01"
                      "4abc\x01n"),
            std::string::npos)
      << tree.read("data/MSGS/N002.MSG");
  t.type("n");
  ASSERT_TRUE(t.waitfor(kAnswerPrompt)) << t.text();
  t.type("q");
  EXPECT_EQ(t.wait(10000), 0);
}

TEST(Keys, KeysTypedWhileTheDoorStartsAreKept) {
  HostTree tree(2);
  tree.drop(Drop());
  Terminal t;
  ASSERT_TRUE(t.start({MINDLOT_BIN, tree.nodedir(1)}, tree.doordir()));
  t.type("n");  // before the door has set its terminal up
  EXPECT_TRUE(t.waitfor(kAnswerPrompt)) << t.text();
  t.type("q");
  EXPECT_EQ(t.wait(10000), 255);
}

// Ctrl-C at the node list's screen pause stops the list; the caller is
// back at the question, which the next key answers.
TEST(Keys, CtrlCAtTheNodeListsPauseLeavesTheCallerAtTheQuestion) {
  HostTree tree(12);
  Drop d;
  d.node_count = 12;
  d.rows = 12;  // fewer than the nodes to list
  tree.drop(d);
  for (int n = 2; n <= 12; n++) {
    tree.busy(n, 2);
  }
  Terminal t;
  ASSERT_TRUE(t.start({MINDLOT_BIN, tree.nodedir(1)}, tree.doordir()));
  // The door's screens pause on the short screen: on to each prompt.
  auto reach = [&t](const char* prompt) {
    for (int i = 0; i < 10 && !t.waitfor(prompt, 200); i++)
      if (t.text().find("Press ENTER") != std::string::npos) t.type("\r");
    return t.waitfor(prompt);
  };
  ASSERT_TRUE(reach(kFirstPrompt)) << t.text();
  t.type("n");
  ASSERT_TRUE(reach(kAnswerPrompt)) << t.text();
  t.type("\x15");
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  t.type("\x03");
  t.type("1");
  for (int i = 0; i < 300 && KeyDoor::count(t.raw, "Current Score") < 2; i++) t.pump(10);
  EXPECT_EQ(KeyDoor::count(t.raw, "Current Score"), 2) << t.text();
  t.type("q");
  EXPECT_EQ(t.wait(10000), 255);
}

// A hot key in the middle of editing a message puts the line back as the
// caller left it, cursor and all, and the message is what was typed.
TEST(Keys, TheMessageLineComesBackAfterAHotKey) {
  KeyDoor door;
  Terminal& t = door.t;
  t.type("\x10");
  ASSERT_TRUE(t.waitfor(kNodePrompt)) << t.text();
  t.type("2");
  ASSERT_TRUE(t.waitfor("Message:")) << t.text();
  t.type("abcd\x1b[D\x1b[D\x08");
  for (int i = 0; i < 200 && t.text().find("Message: acd") == std::string::npos; i++) t.pump(10);
  std::string before = t.cursorrow();
  t.type("\x15");
  ASSERT_TRUE(t.waitfor("Node  1:")) << t.text();  // only the node list shows the own node
  for (int i = 0; i < 200 && t.cursorrow() != before; i++) t.pump(10);
  EXPECT_EQ(t.cursorrow(), before) << t.text();
  t.type("X\r");
  for (int i = 0; i < 200 && !door.tree.exists("data/MSGS/N002.MSG"); i++) t.pump(10);
  EXPECT_NE(door.tree.read("data/MSGS/N002.MSG")
                .find("\x01"
                      "4aXd\x01n"),
            std::string::npos)
      << door.tree.read("data/MSGS/N002.MSG");
}

}  // namespace
