// Callers over telnet: `mindlot-host serve` on an ephemeral port of
// 127.0.0.1, a test's own telnet client and Debian's telnet on a
// pseudo-terminal, and what the caller's terminal shows.
#include "kit/telnet.h"

#include <gtest/gtest.h>
#include <libtelnet.h>
#include <signal.h>
#include <time.h>

#include "kit/accounts.h"
#include "kit/hosttree.h"
#include "kit/pty.h"
#include "platform/platform.h"

namespace {

bool has(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// A host tree whose door asks one question, answer 1, with a bonus of 1K.
struct ServeTree : HostTree {
  explicit ServeTree(int nodes = 2) : HostTree(nodes) { config(1, 10, 1, 1); }
};

// True when no process holds a lock on any node record or a share lock on
// the user files.
bool nolocks(const HostTree& tree) {
  FileHandle f(osopen(tree.path("ctrl/NODE.DAB").c_str(), OPEN_RDWR | SHARE_DENY_NONE));
  for (int n = 0; n < tree.nodes; n++) {
    if (!oslock(f.h, n * NODE_RECORD_SIZE, NODE_RECORD_SIZE)) return false;
    osunlock(f.h, n * NODE_RECORD_SIZE, NODE_RECORD_SIZE);
  }
  for (const char* file : {"data/USER/NAME.DAT", "data/USER/ACCOUNT.DAT"}) {
    FileHandle u(osopen(tree.path(file).c_str(), OPEN_RDWR | SHARE_DENY_ALL));
    if (!u.ok() && oserror() == DOSERR_SHARING) return false;
  }
  return true;
}

bool heard(const TelnetCaller& c, int cmd, int opt) {
  for (const auto& h : c.heard)
    if (h.first == cmd && h.second == opt) return true;
  return false;
}

TEST(Serve, AWholeGameOverTelnet) {
  ServeTree tree;
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  TelnetCaller c;
  ASSERT_TRUE(c.connect(server.port));
  ASSERT_TRUE(c.waitfor("Your name:")) << c.screen.text();
  EXPECT_TRUE(heard(c, TELNET_WILL, TELNET_TELOPT_ECHO));
  EXPECT_TRUE(heard(c, TELNET_WILL, TELNET_TELOPT_SGA));
  EXPECT_TRUE(heard(c, TELNET_WILL, TELNET_TELOPT_BINARY));
  EXPECT_TRUE(heard(c, TELNET_DO, TELNET_TELOPT_NAWS));
  EXPECT_EQ(tree.node(1).status, STATUS_AT_LOGON);

  ASSERT_TRUE(firstlogon(c, "Carol", "carols secret", "a")) << c.screen.text();
  // In the bytes received: the door's first screen may clear it away at once.
  ASSERT_TRUE(c.waitcount("Welcome, Carol! You are new user #4.", 1)) << c.screen.text();
  ASSERT_TRUE(c.waitfor("Will you be needing instructions (y/N) ?")) << c.screen.text();
  EXPECT_FALSE(has(c.screen.raw, "carols secret")) << "the password is never echoed";
  NodeRecord r = tree.node(1);
  EXPECT_EQ(r.status, STATUS_IN_USE);  // so Ctrl-U on the other nodes shows who plays
  EXPECT_EQ(r.user, 4);
  EXPECT_EQ(r.action, 8);
  EXPECT_EQ(r.param, 1);
  EXPECT_EQ(r.rate, 38400);

  c.sendraw("\xff\xf1");  // IAC NOP: protocol, not a key for the door
  c.type("n");
  ASSERT_TRUE(answer(c, 1, 10));
  ASSERT_TRUE(c.waitfor("Press ENTER to continue")) << c.screen.text();
  c.type("\r\n");  // one Enter
  ASSERT_TRUE(answer(c, 11, 11));
  ASSERT_TRUE(c.waitfor("Damn you're good")) << c.screen.text();
  ASSERT_TRUE(c.waitfor("Press ENTER to continue")) << c.screen.text();
  c.type("\r");
  ASSERT_TRUE(c.waitfor("Carol won 1,024 credits and now has 1,024.")) << c.screen.text();
  ASSERT_TRUE(c.waitfor("Thanks for calling!"));
  ASSERT_TRUE(c.waitclosed());
  EXPECT_TRUE(nodewaits(tree, 1));
  std::string accounts = accountlines(tree);
  EXPECT_EQ(accounts.substr(0, 29), "0 10\r\n0 10\r\n0 10\r\n1024 10 $y$") << accounts;
  EXPECT_FALSE(has(accounts, "carols secret"));
  EXPECT_FALSE(tree.exists("node1/MODUSER.DAT"));
  EXPECT_EQ(server.stop(), 0);
  EXPECT_FALSE(has(server.log.raw, "carols secret"));
  EXPECT_TRUE(has(server.log.raw, "node 1: Carol (user #4) plays")) << server.log.raw;
}

// Is the cell's colour the bright form of palette colour base?
bool bright(const Terminal::Cell& c, int base) {
  return (c.fg == base && c.bold) || c.fg == base + 8;
}

TEST(Serve, TheTitleBoxAndAQuestionAsTheCallerSeesThem) {
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "code page 437");
    ServeTree tree;
    HostServer server;
    std::vector<std::string> extra;
    if (utf8) extra.push_back("--utf8");
    ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root, extra)) << server.log.text();
    TelnetCaller c;
    c.screen.utf8_output = utf8;
    ASSERT_TRUE(c.connect(server.port));
    ASSERT_TRUE(logon(c, "Test Caller"));
    EXPECT_TRUE(has(c.screen.raw, utf8 ? "\xe2\x94\x8c" : "\xda"));
    struct {
      int row, col;
      const char* ch;
    } kCorners[] = {{0, 0, "\u250c"}, {0, 78, "\u2510"}, {19, 0, "\u2514"}, {19, 78, "\u2518"}};
    for (const auto& k : kCorners) {
      Terminal::Cell cell = c.screen.cell(k.row, k.col);
      EXPECT_EQ(cell.ch, k.ch) << k.row << "," << k.col;
      EXPECT_TRUE(bright(cell, 6)) << "cyan frame at " << k.row << "," << k.col;
      EXPECT_EQ(cell.bg, 4) << "on blue";
    }
    EXPECT_EQ(c.screen.cell(0, 1).ch, "\u2500");
    EXPECT_EQ(c.screen.cell(1, 0).ch, "\u2502");
    std::string version = c.screen.row(17);
    size_t at = version.find("VERSION 1.00");
    ASSERT_NE(at, std::string::npos) << c.screen.text();
    EXPECT_TRUE(bright(c.screen.cell(17, 35), 7));
    EXPECT_TRUE(has(c.screen.row(21), "Will you be needing instructions (y/N) ?"))
        << c.screen.text();

    c.type("n");
    ASSERT_TRUE(c.waitfor("1, 2, 3, 4, or Quit:")) << c.screen.text();
    std::string screen = c.screen.text();
    EXPECT_EQ(c.screen.row(0).substr(0, 17), "Question Value : ") << screen;
    EXPECT_TRUE(has(screen, "Current Score  : 0")) << screen;
    EXPECT_FALSE(has(screen, "Question File")) << "a caller below sysop level";
    EXPECT_TRUE(has(screen, "What is the question?")) << screen;
    const char* const kAnswers[] = {"Answer one", "Answer two", "Answer three", "Answer four"};
    for (int i = 0; i < 4; i++) {
      int row = -1;
      for (int r = 0; r < 24 && row < 0; r++)
        if (has(c.screen.row(r), kAnswers[i])) row = r;
      ASSERT_GE(row, 0) << kAnswers[i] << "\n" << screen;
      EXPECT_EQ(c.screen.row(row), " <" + std::to_string(i + 1) + "> " + kAnswers[i]);
      EXPECT_TRUE(bright(c.screen.cell(row, 1), 1)) << "red <";
      EXPECT_TRUE(bright(c.screen.cell(row, 2), 7)) << "white number";
      EXPECT_TRUE(bright(c.screen.cell(row, 3), 1)) << "red >";
      EXPECT_EQ(c.screen.cell(row, 5).fg, 2) << "green answer";
      EXPECT_FALSE(c.screen.cell(row, 5).bold);
    }
    int qrow = -1;
    for (int r = 0; r < 24 && qrow < 0; r++)
      if (has(c.screen.row(r), "What is the question?")) qrow = r;
    EXPECT_TRUE(bright(c.screen.cell(qrow, 0), 3)) << "yellow question";
    c.close();
    EXPECT_TRUE(nodewaits(tree, 1));
  }
}

TEST(Serve, ACallerWithoutAnsiSeesNoEscapeSequences) {
  ServeTree tree;
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  TelnetCaller c(24, 80, false);  // a client that does not tell its window size
  ASSERT_TRUE(c.connect(server.port));
  ASSERT_TRUE(c.waitfor("Your name:"));
  // Empty names: CR LF and CR NUL are one Enter each, so two new prompts.
  c.type("\r\n");
  ASSERT_TRUE(c.waitcount("Your name: ", 2));
  c.type(std::string("\r\0", 2));
  ASSERT_TRUE(c.waitcount("Your name: ", 3));
  c.type("Dave\r");
  ASSERT_TRUE(c.waitfor("Choose a password"));
  c.type("davespw\r");
  ASSERT_TRUE(c.waitfor("The same password again:"));
  c.type("davespw\r");
  ASSERT_TRUE(c.waitfor("Terminal:"));
  c.type("n");
  ASSERT_TRUE(c.waitfor("Will you be needing instructions (y/N) ?")) << c.screen.text();
  EXPECT_EQ(occurrences(c.screen.raw, "Your name: "), 3u);
  EXPECT_TRUE(has(c.screen.text(), "VERSION 1.00"));
  EXPECT_TRUE(has(tree.read("node1/XTRN.DAT"), "\r\nN\r\n24\r\n")) << "no ANSI, 24 rows";
  c.type("y");  // the instructions, then their pause
  ASSERT_TRUE(c.waitfor("MINDLOT INSTRUCTIONS")) << c.screen.text();
  ASSERT_TRUE(c.waitfor("Press ENTER to continue")) << c.screen.text();
  c.type("\r");
  ASSERT_TRUE(c.waitfor("1, 2, 3, 4, or Quit:")) << c.screen.text();
  EXPECT_TRUE(has(c.screen.text(), " <4> Answer four"));
  c.type("q");
  ASSERT_TRUE(c.waitfor("Thanks for calling!")) << c.screen.text();
  ASSERT_TRUE(c.waitclosed());
  EXPECT_EQ(c.screen.raw.find('\x1b'), std::string::npos);
  EXPECT_TRUE(has(c.screen.raw, "\f")) << "the screen clears with a form feed";
  EXPECT_TRUE(nodewaits(tree, 1));
  EXPECT_EQ(server.stop(), 0);
  EXPECT_TRUE(has(server.log.raw, "exit code 255 (the caller quit)")) << server.log.raw;
}

TEST(Serve, PagesAtTheCallersScreenLength) {
  ServeTree tree;
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  TelnetCaller c(12, 80);
  ASSERT_TRUE(c.connect(server.port));
  ASSERT_TRUE(firstlogon(c, "Test Caller", "secret", "a")) << c.screen.text();
  // Eleven lines of the box, then the pause on the twelfth.
  ASSERT_TRUE(c.waitfor("Press ENTER to continue")) << c.screen.text();
  EXPECT_TRUE(has(tree.read("node1/XTRN.DAT"), "\r\nY\r\n12\r\n"));
  c.pump(200);
  EXPECT_FALSE(has(c.screen.text(), "VERSION 1.00")) << c.screen.text();
  EXPECT_TRUE(has(c.screen.row(11), "Press ENTER to continue")) << c.screen.text();
  EXPECT_EQ(c.screen.cell(10, 0).ch, "\u2502");
  c.type("\r");
  ASSERT_TRUE(c.waitfor("Will you be needing instructions")) << c.screen.text();
  EXPECT_TRUE(has(c.screen.text(), "VERSION 1.00"));
  c.close();
  EXPECT_TRUE(nodewaits(tree, 1));
}

// A caller who starts a compressed stream, which the server never offers,
// is dropped: nothing inflated from it is taken as keys (a few bytes can
// inflate to megabytes), so the name it carries is never asked about.
TEST(Serve, ACompressedStreamAtTheLogonDropsTheCaller) {
  ServeTree tree(1);
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  TelnetCaller c;
  ASSERT_TRUE(c.connect(server.port));
  ASSERT_TRUE(c.waitfor("Your name:")) << c.screen.text();
  // IAC SB COMPRESS2 IAC SE, then "Ada Lovelace\r" deflated.
  const unsigned char deflated[] = {0x78, 0x9c, 0x73, 0x4c, 0x49, 0x54, 0xf0,
                                    0xc9, 0x2f, 0x4b, 0xcd, 0x49, 0x4c, 0x4e,
                                    0xe5, 0x05, 0x00, 0x1e, 0xd1, 0x04, 0x5f};
  std::string bytes = "\xff\xfa\x56\xff\xf0";
  bytes.append(reinterpret_cast<const char*>(deflated), sizeof deflated);
  c.sendraw(bytes);
  EXPECT_TRUE(c.waitclosed()) << c.screen.text();
  EXPECT_FALSE(has(c.screen.raw, "password")) << c.screen.text();
  EXPECT_TRUE(nodewaits(tree, 1));
}

TEST(Serve, DebianTelnetPlaysAndADroppedLineFreesTheNode) {
  ServeTree tree(1);
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  Terminal tel;
  ASSERT_TRUE(tel.start({"/usr/bin/telnet", "127.0.0.1", std::to_string(server.port)}, tree.root));
  ASSERT_TRUE(tel.waitfor("Your name:")) << tel.text();
  tel.type("Frank\r");
  ASSERT_TRUE(tel.waitfor("Choose a password")) << tel.text();
  tel.type("franks\r");
  ASSERT_TRUE(tel.waitfor("The same password again:")) << tel.text();
  tel.type("franks\r");
  ASSERT_TRUE(tel.waitfor("Terminal:")) << tel.text();
  tel.type("a");
  ASSERT_TRUE(tel.waitfor("Will you be needing instructions (y/N) ?")) << tel.text();
  EXPECT_EQ(tel.cell(0, 0).ch, "\u250c") << tel.text();
  tel.type("n");
  ASSERT_TRUE(waitcount(tel, "uit: ", 1)) << tel.text();
  EXPECT_TRUE(has(tel.text(), " <1> Answer one")) << tel.text();
  tel.type("1");
  ASSERT_TRUE(waitcount(tel, "uit: ", 2)) << tel.text();
  EXPECT_TRUE(has(tel.text(), "Current Score  : ")) << tel.text();

  // The only node is busy: the next caller is told so and let go.
  TelnetCaller busy;
  ASSERT_TRUE(busy.connect(server.port));
  ASSERT_TRUE(busy.waitfor("All nodes are busy")) << busy.screen.text();
  ASSERT_TRUE(busy.waitclosed());

  // The line drops in the middle of the game.
  EXPECT_EQ(tree.node(1).status, STATUS_IN_USE);
  kill(tel.pid, SIGKILL);
  tel.wait(10000);
  ASSERT_TRUE(nodewaits(tree, 1)) << server.log.text();
  EXPECT_TRUE(nolocks(tree));
  EXPECT_EQ(tree.node(1).user, 0);
  server.log.pump(200);
  EXPECT_TRUE(
      has(server.log.raw, "Frank left (connection dropped); the door was hung up (exit code 0)"))
      << server.log.raw;

  // And the node takes the next call.
  TelnetCaller next;
  ASSERT_TRUE(next.connect(server.port));
  ASSERT_TRUE(next.waitfor("node 1 of 1")) << next.screen.text();
  EXPECT_EQ(server.stop(), 0);
  EXPECT_TRUE(next.waitclosed(20000));
  EXPECT_EQ(tree.node(1).status, STATUS_WAITING);
}

}  // namespace
