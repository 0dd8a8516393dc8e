// The host tool running the door the ways other hosts do: `play --drop`
// with DOOR32.SYS and DOOR.SYS, and `serve --socket`, which hands the door
// the caller's own connection.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/hosttree.h"
#include "kit/pty.h"
#include "kit/telnet.h"
#include "session/sysdrop.h"

namespace {

bool has(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// The times the process has given up the processor, from /proc.
long wakeups(pid_t pid) {
  char path[64], line[128];
  snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  long n = -1;
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) break;
  if (f) fclose(f);
  return n;
}

// A process's parent and name from /proc/PID/stat; false when it is gone.
bool procstat(pid_t pid, pid_t* ppid, std::string* name) {
  char path[64], stat[512];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  size_t n = f ? fread(stat, 1, sizeof stat - 1, f) : 0;
  if (f) fclose(f);
  stat[n] = 0;
  const char* open = strchr(stat, '(');
  const char* close = strrchr(stat, ')');  // the name may hold blanks
  int parent = 0;
  if (!open || !close || close < open || sscanf(close + 1, " %*c %d", &parent) != 1) return false;
  name->assign(open + 1, close);
  *ppid = parent;
  return true;
}

// The connection process of the server's one caller (the door's parent:
// the server's child or its acceptor's), or -1.
pid_t connectionof(pid_t server) {
  DIR* d = opendir("/proc");
  pid_t found = -1;
  while (struct dirent* e = d ? readdir(d) : nullptr) {
    pid_t pid = static_cast<pid_t>(atoi(e->d_name)), up = 0, upper = 0;
    std::string name, ignored;
    if (pid <= 0 || !procstat(pid, &up, &name) || name != "mindlot") continue;
    if (procstat(up, &upper, &ignored) &&
        (upper == server || (procstat(upper, &upper, &ignored) && upper == server)))
      found = up;
  }
  if (d) closedir(d);
  return found;
}

// Starts the server with --socket on tree and logs Carol on through c, up
// to the door's first prompt.
::testing::AssertionResult socketcall(const HostTree& tree, HostServer& server, TelnetCaller& c) {
  if (!server.start(MINDLOT_HOST_BIN, tree.root, {"--socket"}))
    return ::testing::AssertionFailure() << server.log.text();
  if (!c.connect(server.port)) return ::testing::AssertionFailure() << "no connection";
  if (!firstlogon(c, "Carol", "carols secret", "a") ||
      !c.waitfor("Will you be needing instructions (y/N) ?"))
    return ::testing::AssertionFailure() << c.screen.text();
  return ::testing::AssertionSuccess();
}

TEST(HostDrop, PlayWritesTheChosenDropFile) {
  const struct {
    const char* kind;
    const char* file;
    size_t lines;
  } kCases[] = {
      {"door32", "DOOR32.SYS", DOOR32_LINES},
      {"doorsys", "DOOR.SYS", DOORSYS_LINES},
  };
  for (const auto& c : kCases) {
    HostTree tree(2);
    tree.config(1, 10, 1, 1);
    tree.drop(Drop());  // an XTRN.DAT of an earlier call, which must not be read
    Terminal t;
    ASSERT_TRUE(
        t.start({MINDLOT_HOST_BIN, "play", tree.root, "--user", "Test Caller", "--drop", c.kind},
                tree.root, {"LC_ALL=C"}));
    ASSERT_TRUE(t.waitfor("Will you be needing instructions (y/N) ?")) << t.text();
    std::string drop = tree.read(std::string("node1/") + c.file);
    EXPECT_EQ(occurrences(drop, "\r\n"), c.lines) << c.kind;
    EXPECT_TRUE(has(drop, "\r\nTest Caller\r\n")) << drop;
    EXPECT_FALSE(tree.exists("node1/XTRN.DAT")) << c.kind;
    t.type("n");
    ASSERT_TRUE(answer(t, 1, 10));
    ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
    t.type("\r");
    ASSERT_TRUE(answer(t, 11, 11));
    ASSERT_TRUE(t.waitfor("Damn you're good, 1 point added")) << t.text();
    ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
    t.type("\r");
    ASSERT_EQ(t.wait(20000), 0) << t.text();
    EXPECT_TRUE(has(t.raw, "exit code 0")) << t.raw;
    EXPECT_TRUE(has(t.raw, "Test Caller has 0 credits.")) << t.raw;
    EXPECT_EQ(tree.node(1).status, STATUS_WAITING);
  }
}

TEST(HostDrop, ServeHandsTheDoorTheCallersSocket) {
  HostTree tree(2);
  tree.config(1, 10, 1, 1);
  HostServer server;
  TelnetCaller c;
  ASSERT_TRUE(socketcall(tree, server, c));
  std::string drop = tree.read("node1/DOOR32.SYS");
  EXPECT_EQ(drop.substr(0, 3), "2\r\n") << drop;  // comm type 2: a socket
  EXPECT_NE(drop.substr(3, 4), "-1\r\n") << drop;
  EXPECT_EQ(tree.node(1).status, STATUS_IN_USE);
  c.sendraw("\xff\xf1");  // a NOP, now read by the door itself
  c.type("n");
  ASSERT_TRUE(answer(c, 1, 10));
  ASSERT_TRUE(c.waitfor("Press ENTER to continue")) << c.screen.text();
  c.type("\r\n");
  ASSERT_TRUE(answer(c, 11, 11));
  ASSERT_TRUE(c.waitfor("Damn you're good, 1 point added")) << c.screen.text();
  ASSERT_TRUE(c.waitfor("Press ENTER to continue")) << c.screen.text();
  c.type("\r");
  // The door has ended: the host has the connection back for its last words.
  ASSERT_TRUE(c.waitfor("Thanks for calling!")) << c.screen.text();
  ASSERT_TRUE(c.waitclosed());
  EXPECT_EQ(server.stop(), 0);
  EXPECT_TRUE(has(server.log.raw, "the door ended with exit code 0")) << server.log.raw;
  EXPECT_EQ(tree.node(1).status, STATUS_WAITING);
}

// Keys typed at once after the terminal answer are the door's: the host
// reads nothing of the socket past the logon's last key, and an Enter's LF
// does not reach the door as a key of its own.
TEST(HostDrop, KeysTypedAheadOfTheDoorOnASocketReachIt) {
  HostTree tree(1);
  tree.config(1, 10, 1, 1);
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root, {"--socket"})) << server.log.text();
  const struct {
    const char* name;
    const char* terminal;  // the answer, and the key for the door after it
  } kCases[] = {
      {"Carol", "an"},
      {"Dave", "\r\nn"},
  };
  for (const auto& k : kCases) {
    TelnetCaller c;
    ASSERT_TRUE(c.connect(server.port));
    ASSERT_TRUE(firstlogon(c, k.name, "a long secret", k.terminal)) << c.screen.text();
    // The n has answered the instructions question: the first question is up.
    ASSERT_TRUE(c.waitcount("uit: ", 1)) << k.name << "\n" << c.screen.text();
    c.close();
    ASSERT_TRUE(nodewaits(tree, 1));
  }
  EXPECT_EQ(server.stop(), 0);
}

// The door on a socket holds the caller's connection itself, so it would
// outlive a connection process that dies: the node would be freed for the
// next caller while it still plays there.
TEST(HostDrop, ADoorOnASocketEndsWithItsConnectionProcess) {
  HostTree tree(1);
  tree.config(1, 10, 1, 1);
  HostServer server;
  TelnetCaller c;
  ASSERT_TRUE(socketcall(tree, server, c));
  pid_t connection = connectionof(server.log.pid);
  ASSERT_GT(connection, 0);
  kill(connection, SIGKILL);
  EXPECT_TRUE(c.waitclosed(5000)) << c.screen.text();
  // The server frees the node once it has seen its connection process end.
  EXPECT_TRUE(nodewaits(tree, 1, 5000));
  EXPECT_EQ(server.stop(), 0);
}

// While the door plays on the socket its connection process only waits for
// the door's end or a stop: it does not wake by itself.
TEST(HostDrop, TheConnectionSleepsWhileTheDoorIsOnTheSocket) {
  HostTree tree(1);
  tree.config(1, 10, 1, 1);
  HostServer server;
  TelnetCaller c;
  ASSERT_TRUE(socketcall(tree, server, c));
  pid_t connection = connectionof(server.log.pid);
  ASSERT_GT(connection, 0);
  long before = wakeups(connection);
  usleep(1000000);
  EXPECT_LE(wakeups(connection) - before, 2);
  // A stop still reaches it at once, and hangs the door up.
  EXPECT_EQ(server.stop(), 0);
  EXPECT_TRUE(c.waitclosed(5000));
  EXPECT_EQ(tree.node(1).status, STATUS_WAITING);
}

// The door on the socket sees the hang-up itself and ends as after a game;
// the server's log still says the caller went.
TEST(HostDrop, ACallerWhoHangsUpOnTheSocketIsLoggedAsGone) {
  HostTree tree(1);
  tree.config(1, 10, 1, 1);
  HostServer server;
  TelnetCaller c;
  ASSERT_TRUE(socketcall(tree, server, c));
  c.close();
  // The line ends with what the caller has.
  EXPECT_TRUE(server.log.waitraw("Carol has 0 credits.")) << server.log.raw;
  EXPECT_TRUE(has(server.log.raw, "Carol left (connection dropped); the door was hung up"))
      << server.log.raw;
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
