// The host tool running the door the ways other hosts do: `play --drop`
// with DOOR32.SYS and DOOR.SYS, and `serve --socket`, which hands the door
// the caller's own connection.
#include <gtest/gtest.h>

#include "kit/hosttree.h"
#include "kit/pty.h"
#include "kit/telnet.h"
#include "session/sysdrop.h"

namespace {

bool has(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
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
    for (size_t i = 1; i <= 10; i++) {
      ASSERT_TRUE(waitcount(t, "uit: ", i)) << t.text();
      t.type("1");
    }
    ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
    t.type("\r");
    ASSERT_TRUE(waitcount(t, "uit: ", 11)) << t.text();
    t.type("1");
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
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root, {"--socket"})) << server.log.text();
  TelnetCaller c;
  ASSERT_TRUE(c.connect(server.port));
  ASSERT_TRUE(firstlogon(c, "Carol", "carols secret", "a")) << c.screen.text();
  ASSERT_TRUE(c.waitfor("Will you be needing instructions (y/N) ?")) << c.screen.text();
  std::string drop = tree.read("node1/DOOR32.SYS");
  EXPECT_EQ(drop.substr(0, 3), "2\r\n") << drop;  // comm type 2: a socket
  EXPECT_NE(drop.substr(3, 4), "-1\r\n") << drop;
  EXPECT_EQ(tree.node(1).status, STATUS_IN_USE);
  c.sendraw("\xff\xf1");  // a NOP, now read by the door itself
  c.type("n");
  for (size_t i = 1; i <= 10; i++) {
    ASSERT_TRUE(c.waitcount("uit: ", i)) << c.screen.text();
    c.type("1");
  }
  ASSERT_TRUE(c.waitfor("Press ENTER to continue")) << c.screen.text();
  c.type("\r\n");
  ASSERT_TRUE(c.waitcount("uit: ", 11)) << c.screen.text();
  c.type("1");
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

}  // namespace
