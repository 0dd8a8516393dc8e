// The host tool as a sysop uses it: a new host tree, node records and
// messages changed under the doors' locks, and whole games played through
// `mindlot-host play` on a pseudo-terminal, with the credits paid after.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/accounts.h"
#include "kit/hosttree.h"
#include "kit/pty.h"
#include "kit/telnet.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

struct HostRun {
  int code;
  std::string out;
};

// Runs mindlot-host with args to its end.
HostRun host(const std::vector<std::string>& args, const std::string& cwd = "/tmp") {
  Terminal t(24, 200);
  std::vector<std::string> argv = {MINDLOT_HOST_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_TRUE(t.start(argv, cwd));
  int code = t.wait(20000);
  return {code, t.raw};
}

bool has(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

NodeRecord caller(uint16_t user, uint8_t status = STATUS_IN_USE) {
  NodeRecord r{};
  r.status = status;
  r.action = 8;
  r.user = user;
  return r;
}

TEST(HostInit, MakesACompleteHostTree) {
  HostTree pack(1);
  std::string dir = pack.root + "/host";
  HostRun r = host({"init", dir, "--nodes", "3", "--pack", pack.doordir()});
  ASSERT_EQ(r.code, 0) << r.out;
  auto read = [&](const std::string& rel) { return pack.read("host/" + rel); };
  EXPECT_EQ(read("ctrl/NODE.DAB"), std::string(45, '\0'));
  std::string names = read("data/USER/NAME.DAT");
  ASSERT_EQ(names.size() % 27, 0u);
  EXPECT_GE(names.size() / 27, 3u);
  EXPECT_EQ(names.substr(0, 27), "Sysop" + std::string(20, '\x03') + "\r\n");
  // User 1 is the sysop, with a password of which only the hash is kept
  // and which is shown once.
  std::string file = read("data/USER/ACCOUNT.DAT");
  std::vector<Account> parsed;
  size_t bad = 0;
  ASSERT_TRUE(parseaccounts(file, &parsed, &bad)) << bad;
  EXPECT_EQ(file.substr(0, 18), "MINDLOT ACCOUNTS 2");  // the format of fixed records
  std::string accounts = formatoldaccounts(parsed);
  EXPECT_EQ(accounts.substr(0, 8), "0 90 $y$") << accounts;
  size_t at = r.out.find("logs on with the password ");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::string password = r.out.substr(at + 26, 16);
  EXPECT_FALSE(has(accounts, password));
  EXPECT_TRUE(has(r.out, "shown only this once"));
  EXPECT_TRUE(fs::is_directory(dir + "/data/MSGS"));
  for (int n = 1; n <= 3; n++) EXPECT_TRUE(fs::is_directory(dir + "/node" + std::to_string(n)));
  EXPECT_EQ(read("door/MINDLOT.CFG"), pack.read("door/MINDLOT.CFG"));
  EXPECT_EQ(read("door/QUE/1.QUE"), pack.read("door/QUE/1.QUE"));

  struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } kRefused[] = {
      {{"init", dir, "--pack", pack.doordir()}, 1, "is a host tree already"},
      {{"init", pack.root + "/h2", "--nodes", "0", "--pack", pack.doordir()}, 2, "--nodes"},
      {{"init", pack.root + "/h3", "--nodes", "256", "--pack", pack.doordir()}, 2, "--nodes"},
      {{"init", pack.root + "/h4", "--pack", pack.root + "/none"}, 1, "no door pack"},
  };
  for (const auto& c : kRefused) {
    HostRun e = host(c.args);
    EXPECT_EQ(e.code, c.code) << c.says;
    EXPECT_TRUE(has(e.out, c.says)) << e.out;
  }
  EXPECT_FALSE(fs::exists(pack.root + "/h4/ctrl/NODE.DAB"));
}

TEST(HostNode, ChangesOneRecordUnderTheDoorsLock) {
  HostTree tree(3);
  NodeRecord before{};
  before.flags = 0x1400;  // bits the host does not use stay as they were
  before.extra[0] = 0xAB;
  before.extra[3] = 0xCD;
  tree.node(2, before);
  std::vector<std::string> edit = {"node",   tree.root,      "2",        "--status", "inuse",
                                   "--user", "other caller", "--action", "8",        "--param",
                                   "1",      "--flag",       "nodemsg",  "--flag",   "dontbug"};

  // While another node holds the record's lock, the change is refused and
  // the record stays as it was.
  {
    FileHandle f(osopen(tree.path("ctrl/NODE.DAB").c_str(), OPEN_RDWR | SHARE_DENY_NONE));
    ASSERT_TRUE(oslock(f.h, NODE_RECORD_SIZE, NODE_RECORD_SIZE));
    HostRun r = host(edit);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.out, "locked")) << r.out;
    EXPECT_EQ(tree.node(2).status, STATUS_WAITING);
  }
  HostRun r = host(edit);
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Other Caller")) << r.out;
  NodeRecord after = tree.node(2);
  EXPECT_EQ(after.status, STATUS_IN_USE);
  EXPECT_EQ(after.user, 2);
  EXPECT_EQ(after.action, 8);
  EXPECT_EQ(after.param, 1);
  EXPECT_EQ(after.flags, 0x1400 | NF_NODE_MSG | NF_DONT_BUG);
  EXPECT_EQ(after.extra[0], 0xAB);
  EXPECT_EQ(after.extra[3], 0xCD);
  EXPECT_EQ(tree.node(1).status, STATUS_WAITING);  // its neighbours untouched
  EXPECT_EQ(tree.node(3).status, STATUS_WAITING);

  r = host({"node", tree.root, "2", "--flag", "-dontbug", "--status", "waiting"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(tree.node(2).flags, 0x1400 | NF_NODE_MSG);
  EXPECT_EQ(tree.node(2).status, STATUS_WAITING);

  struct {
    std::vector<std::string> args;
    int code;
  } kRefused[] = {
      {{"node", tree.root, "4"}, 2},
      {{"node", tree.root, "1", "--flag", "sparkly"}, 2},
      {{"node", tree.root, "1", "--user", "Nobody Here"}, 2},
      {{"node", tree.root + "/ctrl", "1"}, 1},
  };
  for (const auto& c : kRefused) EXPECT_EQ(host(c.args).code, c.code) << c.args.back();
}

TEST(HostSend, AppendsThenFlagsWhereTheReceiverIsOn) {
  HostTree tree(3);
  tree.node(1, caller(2));
  tree.node(2, caller(2, STATUS_HIDDEN));
  tree.node(3, caller(2, STATUS_WAITING));  // a stale user number on a free node

  ASSERT_EQ(host({"send", tree.root, "--user", "Other Caller", "First"}).code, 0);
  ASSERT_EQ(host({"send", tree.root, "--user", "2", "Second", "line"}).code, 0);
  EXPECT_EQ(tree.read("data/MSGS/0002.MSG"), "First\r\nSecond line\r\n");
  EXPECT_TRUE(tree.node(1).flags & NF_USER_MSG);
  EXPECT_TRUE(tree.node(2).flags & NF_USER_MSG);
  EXPECT_FALSE(tree.node(3).flags & NF_USER_MSG);

  ASSERT_EQ(host({"send", tree.root, "--node", "3", "Nobody sees this yet"}).code, 0);
  EXPECT_EQ(tree.read("data/MSGS/N003.MSG"), "Nobody sees this yet\r\n");
  EXPECT_EQ(tree.node(3).flags, 0);
  ASSERT_EQ(host({"send", tree.root, "--node", "1", "\x01hBright\r\n"}).code, 0);
  EXPECT_EQ(tree.read("data/MSGS/N001.MSG"), "\x01hBright\r\n");  // a line end is not doubled
  EXPECT_TRUE(tree.node(1).flags & NF_NODE_MSG);
  EXPECT_FALSE(tree.node(2).flags & NF_NODE_MSG);

  ASSERT_EQ(host({"interrupt", tree.root, "2"}).code, 0);
  EXPECT_TRUE(tree.node(2).flags & NF_INTERRUPT);
  HostRun r = host({"interrupt", tree.root, "3"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, "no caller")) << r.out;
  EXPECT_FALSE(tree.node(3).flags & NF_INTERRUPT);

  EXPECT_EQ(host({"send", tree.root, "--node", "4", "x"}).code, 2);
  EXPECT_EQ(host({"send", tree.root, "x"}).code, 2);
}

// At a file size limit of 0 the message cannot be written: the tool says
// so, naming the cause, and ends with its error code, not killed by SIGXFSZ.
TEST(HostSend, AFileSizeLimitIsAWriteError) {
  HostTree tree(1);
  Terminal t(24, 200);
  ASSERT_TRUE(t.start({"/bin/sh", "-c", "ulimit -f 0; exec \"$0\" send \"$1\" --node 1 hello",
                       MINDLOT_HOST_BIN, tree.root},
                      "/tmp"));
  EXPECT_EQ(t.wait(20000), 1) << t.raw;
  EXPECT_TRUE(has(t.raw, "cannot append to")) << t.raw;
  EXPECT_TRUE(has(t.raw, "disk full")) << t.raw;
  EXPECT_FALSE(tree.exists("data/MSGS/N001.MSG") && !tree.read("data/MSGS/N001.MSG").empty());
}

TEST(HostSend, WaitsForARecordItsDoorHolds) {
  HostTree tree(1);
  tree.node(1, caller(2));
  FileHandle f(osopen(tree.path("ctrl/NODE.DAB").c_str(), OPEN_RDWR | SHARE_DENY_NONE));
  ASSERT_TRUE(oslock(f.h, 0, NODE_RECORD_SIZE));
  Terminal t(24, 200);
  ASSERT_TRUE(t.start({MINDLOT_HOST_BIN, "send", tree.root, "--node", "1", "Once"}, "/tmp"));
  // The door holds the record past its own retries; the message is filed.
  for (int i = 0; i < 500 && tree.read("data/MSGS/N001.MSG").empty(); i++) t.pump(10);
  t.pump(100);
  osunlock(f.h, 0, NODE_RECORD_SIZE);
  EXPECT_EQ(t.wait(20000), 0) << t.raw;
  EXPECT_EQ(tree.read("data/MSGS/N001.MSG"), "Once\r\n");
  EXPECT_TRUE(tree.node(1).flags & NF_NODE_MSG);
}

// A host tree whose door asks one question, answer 1, with a bonus of 1K.
struct PlayTree : HostTree {
  PlayTree() : HostTree(2) { config(1, 10, 1, 1); }
  void start(Terminal& t, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {"LC_ALL=C"}) {
    std::vector<std::string> argv = {MINDLOT_HOST_BIN, "play", root};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(t.start(argv, root, env));
  }
};

// From the instructions prompt: ten right answers, the right bonus answer,
// and the door's end after the closing pause.
void perfectgame(Terminal& t) {
  t.type("n");
  ASSERT_TRUE(answer(t, 1, 10));
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();  // under the total
  t.type("\r");
  ASSERT_TRUE(answer(t, 11, 11));  // the bonus question
  ASSERT_TRUE(t.waitfor("Damn you're good")) << t.text();
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  t.type("\r");
  ASSERT_EQ(t.wait(20000), 0) << t.text();
}

TEST(HostPlay, AWholeGamePaysTheBonusIntoTheAccount) {
  PlayTree tree;
  Terminal t;
  tree.start(t, {"--user", "New Player"});
  ASSERT_TRUE(t.waitfor("Will you be needing instructions (y/N) ?")) << t.text();
  EXPECT_TRUE(has(t.raw, "New user New Player is user #4."));
  NodeRecord r = tree.node(1);
  EXPECT_EQ(r.status, STATUS_IN_USE);
  EXPECT_EQ(r.user, 4);
  EXPECT_EQ(r.action, 8);
  EXPECT_EQ(r.param, 1);  // the door's number in the drop file's program list
  EXPECT_EQ(r.rate, 0);   // on locally
  std::string drop = tree.read("node1/XTRN.DAT");
  EXPECT_EQ(drop.substr(0, 12), "New Player\r\n");
  EXPECT_TRUE(has(drop, "\r\n1\r\nMindlot\r\n")) << drop;

  ASSERT_NO_FATAL_FAILURE(perfectgame(t));
  EXPECT_TRUE(has(t.raw, "exit code 0")) << t.raw;
  EXPECT_TRUE(has(t.raw, "New Player won 1,024 credits and now has 1,024.")) << t.raw;
  EXPECT_EQ(tree.read("data/USER/NAME.DAT").substr(81, 12), "New Player\x03\x03");
  // Credits and level of users 1 to 4, one line each.
  EXPECT_EQ(accountlines(tree), "0 10\r\n0 10\r\n0 10\r\n1024 10\r\n");
  EXPECT_FALSE(tree.exists("node1/MODUSER.DAT"));
  EXPECT_EQ(tree.node(1).status, STATUS_WAITING);
  EXPECT_EQ(tree.node(1).user, 0);

  // The same user again: the account is found, the credits add up.
  Terminal again;
  tree.start(again, {"--user", "new player"});
  ASSERT_TRUE(again.waitfor("instructions")) << again.text();
  EXPECT_FALSE(has(again.raw, "New user"));
  ASSERT_NO_FATAL_FAILURE(perfectgame(again));
  EXPECT_TRUE(has(again.raw, "won 1,024 credits and now has 2,048.")) << again.raw;
}

TEST(HostPlay, SysopOnAUtf8TerminalSeesTheFileNameAndBoxCharacters) {
  PlayTree tree;
  Terminal t;
  t.utf8_output = true;
  tree.start(t, {"--user", "Test Caller", "--level", "90"}, {"LC_ALL=", "LC_CTYPE=C.UTF-8"});
  ASSERT_TRUE(t.waitfor("Will you be needing instructions")) << t.text();
  EXPECT_EQ(t.cell(0, 0).ch, "\u250c");
  EXPECT_EQ(t.cell(0, 78).ch, "\u2510");
  EXPECT_TRUE(has(t.raw, "\xe2\x94\x80"));  // the edge, as UTF-8
  EXPECT_FALSE(has(t.raw, "\xc4"));
  t.type("n");
  ASSERT_TRUE(t.waitfor("1, 2, 3, 4, or Quit:")) << t.text();
  // Each screen starts in the top left corner, as on the door's own terminals.
  EXPECT_EQ(t.row(0), "Question File  : QUE\\1.QUE") << t.text();
  t.type("q");
  ASSERT_EQ(t.wait(20000), 0);
  EXPECT_TRUE(has(t.raw, "exit code 255 (the caller quit)")) << t.raw;
  EXPECT_TRUE(has(t.raw, "Test Caller has 0 credits.")) << t.raw;
  EXPECT_EQ(tree.node(1).status, STATUS_WAITING);
}

// UTF-8 unless code page 437 is asked for or the locale's character set
// is code page 437: a terminal with no locale set is UTF-8 as well.
TEST(HostPlay, Utf8UnlessCodePage437IsAskedForOrTheLocaleSaysSo) {
  const struct {
    std::vector<std::string> env;
    const char* option;
    bool utf8;
  } kCases[] = {
      {{"LC_ALL=", "LC_CTYPE=", "LANG="}, nullptr, true},
      {{"LC_ALL=C"}, nullptr, true},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=en_GB.UTF-8"}, nullptr, true},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=en_GB.UTF-8"}, "--cp437", false},
      {{"LC_ALL=en_US.IBM437@euro"}, nullptr, false},
      {{"LC_ALL=", "LC_CTYPE=cp437", "LANG=C.UTF-8"}, nullptr, true},  // no code set: the C one
      {{"LC_ALL=", "LC_CTYPE=en_US.CP437", "LANG=C.UTF-8"}, nullptr, false},
      {{"LC_ALL=en_US.CP437"}, "--utf8", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.env.back() + " " + (c.option ? c.option : ""));
    PlayTree tree;
    Terminal t;
    t.utf8_output = c.utf8;
    std::vector<std::string> args = {"--user", "Test Caller"};
    if (c.option) args.push_back(c.option);
    tree.start(t, args, c.env);
    ASSERT_TRUE(t.waitfor("Will you be needing instructions")) << t.text();
    EXPECT_EQ(has(t.raw, "\xe2\x94\x8c\xe2\x94\x80"), c.utf8);
    EXPECT_EQ(has(t.raw, "\xda\xc4\xc4"), !c.utf8);
    EXPECT_EQ(t.cell(0, 0).ch, "\u250c");
    t.hangup();
    EXPECT_EQ(t.wait(20000), 0);  // the lost terminal ends the door and the host
    EXPECT_EQ(tree.node(1).status, STATUS_WAITING);
  }
}

TEST(HostPlay, MessagesAndTheInterruptReachTheDoor) {
  PlayTree tree;
  Terminal t;
  tree.start(t, {"--user", "Test Caller"});
  ASSERT_TRUE(t.waitfor("instructions")) << t.text();
  t.type("n");
  ASSERT_TRUE(waitcount(t, "uit: ", 1)) << t.text();
  ASSERT_EQ(host({"send", tree.root, "--node", "1", "Hello from the sysop"}).code, 0);
  ASSERT_EQ(host({"send", tree.root, "--user", "1", "A note for you"}).code, 0);
  EXPECT_EQ(tree.node(1).flags, NF_NODE_MSG | NF_USER_MSG);
  t.type("1");
  ASSERT_TRUE(t.waitfor("Hello from the sysop")) << t.text();
  ASSERT_TRUE(t.waitfor("A note for you")) << t.text();
  ASSERT_TRUE(waitcount(t, "uit: ", 2)) << t.text();
  EXPECT_EQ(tree.read("data/MSGS/N001.MSG"), "");
  EXPECT_EQ(tree.node(1).flags & (NF_NODE_MSG | NF_USER_MSG), 0);

  ASSERT_EQ(host({"interrupt", tree.root, "1"}).code, 0);
  t.type("1");  // the door ends at the next answer prompt
  ASSERT_EQ(t.wait(20000), 0) << t.text();
  EXPECT_TRUE(has(t.raw, "exit code 0")) << t.raw;
  EXPECT_EQ(occurrences(t.raw, "uit: "), 2u);
  NodeRecord r = tree.node(1);
  EXPECT_EQ(r.status, STATUS_WAITING);
  EXPECT_EQ(r.flags, 0);
}

// Exit code 1 also ends a game that met a file it could not use: the
// pack taken away once the game has begun.
TEST(HostPlay, AFileErrorInTheGameIsNotCalledAFailedStart) {
  PlayTree tree;
  Terminal t;
  tree.start(t, {"--user", "Test Caller"});
  ASSERT_TRUE(t.waitfor("Will you be needing instructions")) << t.text();
  tree.remove("door/QUE/1.QUE");
  t.type("n");
  ASSERT_TRUE(t.waitfor("Error opening QUE/1.QUE\n\nQUE/1.QUE: file not found")) << t.text();
  EXPECT_EQ(t.wait(20000), 0);
  EXPECT_TRUE(has(t.raw, "exit code 1 (a start-up or file error)")) << t.raw;
}

TEST(HostPlay, ABusyNodeIsRefused) {
  PlayTree tree;
  tree.node(1, caller(2));
  HostRun r = host({"play", tree.root, "--user", "Test Caller"}, tree.root);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, "node 1 is not waiting")) << r.out;
  EXPECT_EQ(tree.node(1).user, 2);
  r = host({"play", tree.root, "--node", "3"}, tree.root);
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(has(r.out, "has 2 nodes")) << r.out;
}

}  // namespace
