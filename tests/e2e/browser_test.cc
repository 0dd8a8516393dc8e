// A caller in a web browser: the door's whole game drawn by xterm.js, the
// terminal of web pages (kit/xterm.h), and read back screen by screen, with
// the keys that xterm.js sends (Backspace 7Fh, Delete ESC [ 3 ~, the arrows
// as ESC [ A ... D, Enter as CR) and those of a BBS terminal (Backspace
// 08h, Delete 7Fh). No host relays the bytes: what the door writes is what
// the terminal gets, as from a host that passes a door's output on as it
// is (a web BBS's WebSocket terminal).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kit/fake.h"
#include "kit/hosttree.h"
#include "kit/pty.h"
#include "kit/telnet.h"
#include "kit/xterm.h"
#include "platform/platform.h"

namespace {

const char kFirstPrompt[] = "Will you be needing instructions (y/N) ?";
const char kAnswerPrompt[] = "1, 2, 3, 4, or Quit:";
const char kPause[] = "Press ENTER to continue";
const char kNodePrompt[] = "Number of node to send message to";

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string dump(const Xterm::Screen& s) {
  std::string out;
  for (size_t i = 0; i < s.rows.size(); i++) out += std::to_string(i) + "|" + s.rows[i] + "\n";
  return out + "cursor " + std::to_string(s.row) + "," + std::to_string(s.col);
}

// The prompt the door waits at: the cursor's row holds one and the cursor
// stands one blank after it. "" for none.
std::string promptat(const Xterm::Screen& s) {
  if (s.row < 0 || s.row >= static_cast<int>(s.rows.size())) return "";
  std::string row = rtrim(s.rows[static_cast<size_t>(s.row)]);
  for (const char* p : {kFirstPrompt, kAnswerPrompt, kPause})
    if (row == p && s.col == static_cast<int>(row.size()) + 1) return p;
  return "";
}

// Moves bytes until the door, having written more than since bytes, waits
// at a prompt with nothing more to write; false when it does not.
bool settle(Xterm& x, size_t since, Xterm::Screen* s) {
  long end = nowms() + 15000;
  while (nowms() < end && !x.closed) {
    x.pump(30);
    if (x.raw.size() <= since) continue;
    size_t before = x.raw.size();
    *s = x.screen();
    if (promptat(*s).empty()) continue;
    x.pump(100);
    if (x.raw.size() == before) return true;
  }
  return false;
}

// Plays from the first prompt to the door's end as a caller does: y for
// the instructions, Enter (CR) at every pause, 1 (right, in a host tree's
// questions) at every question. The screen at each prompt, in order.
std::vector<Xterm::Screen> playgame(Xterm& x) {
  std::vector<Xterm::Screen> screens;
  size_t since = 0;
  Xterm::Screen s;
  while (screens.size() < 40 && settle(x, since, &s)) {
    screens.push_back(s);
    std::string p = promptat(s);
    since = x.raw.size();
    x.type(p == kFirstPrompt ? "y" : p == kPause ? "\r" : "1");
  }
  // After the last pause the door ends, its end of the line closing.
  for (int i = 0; i < 200 && !x.closed; i++) x.pump(25);
  EXPECT_TRUE(x.closed) << dump(x.screen());
  return screens;
}

// What each screen from the instructions on shows: its first line on the
// screen's top row (row is 0 or 1: a screen may start with a blank line),
// the prompt on the row the door put it on.
struct Shown {
  int row;
  const char* top;  // the start of that row
  int prompt_row;
  const char* prompt;
};

void checkscreens(const std::vector<Xterm::Screen>& screens, size_t from,
                  const std::vector<Shown>& want) {
  ASSERT_EQ(screens.size(), from + want.size());
  for (size_t i = 0; i < want.size(); i++) {
    const Xterm::Screen& s = screens[from + i];
    const Shown& w = want[i];
    SCOPED_TRACE("screen " + std::to_string(from + i) + ":\n" + dump(s));
    for (int r = 0; r < w.row; r++) EXPECT_EQ(rtrim(s.rows[static_cast<size_t>(r)]), "");
    EXPECT_EQ(rtrim(s.rows[static_cast<size_t>(w.row)]).rfind(w.top, 0), 0u);
    EXPECT_EQ(s.row, w.prompt_row);
    EXPECT_EQ(promptat(s), w.prompt);
  }
}

// The screens after the title: the instructions, ten questions, the
// total, the bonus question and the end.
std::vector<Shown> gamescreens(const char* bonus_end) {
  std::vector<Shown> want = {{1, "                            MINDLOT INSTRUCTIONS", 10, kPause}};
  for (int q = 0; q < 10; q++) want.push_back({0, "Question Value : ", 10, kAnswerPrompt});
  want.push_back({1, "Total Score : ", 3, kPause});
  want.push_back({1, "Test Caller you got all 10 questions correct!", 11, kAnswerPrompt});
  want.push_back({1, bonus_end, 7, kPause});
  return want;
}

TEST(Browser, AGameOnTheDoorsOwnTerminalShowsEveryScreenFromItsTop) {
  HostTree tree(2);
  tree.drop(Drop());
  Xterm x(24);
  if (!x.ok()) GTEST_SKIP() << x.why;
  Terminal t;
  ASSERT_TRUE(t.start({MINDLOT_BIN, tree.nodedir(1)}, tree.doordir()));
  x.attach(t.master);
  std::vector<Xterm::Screen> screens = playgame(x);
  ASSERT_FALSE(screens.empty());
  // The title box whole from the top row, the question two rows below it.
  const Xterm::Screen& title = screens[0];
  EXPECT_EQ(title.rows[0].rfind("\u250c\u2500\u2500", 0), 0u) << dump(title);
  EXPECT_EQ(title.rows[17].find("VERSION 1.00"), 35u) << dump(title);
  EXPECT_EQ(title.rows[19].rfind("\u2514\u2500\u2500", 0), 0u) << dump(title);
  EXPECT_EQ(title.row, 21) << dump(title);
  EXPECT_EQ(promptat(title), kFirstPrompt) << dump(title);
  checkscreens(screens, 1, gamescreens("Damn you're good, "));
  EXPECT_EQ(t.wait(), 0);
}

// A host that listens on a port and has the door connect (--connect), on a
// window of 15 rows: the connection carries no screen length, so the door
// asks the terminal, and the title pauses at the window's foot.
TEST(Browser, OverConnectOnAShortWindowTheTitlePausesAtTheFoot) {
  HostTree tree(2);
  std::string drop = tree.door32(1, "Test Caller", 1);
  std::string port;
  int lfd = listenlocal(&port);
  ASSERT_GE(lfd, 0);

  Xterm x(15);
  if (!x.ok()) GTEST_SKIP() << x.why;
  Terminal t;
  ASSERT_TRUE(t.start({MINDLOT_BIN, drop, "--connect", port}, tree.doordir()));
  pollfd p = {lfd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  int c = accept(lfd, nullptr, nullptr);
  close(lfd);
  ASSERT_GE(c, 0);
  x.attach(c);
  std::vector<Xterm::Screen> screens = playgame(x);
  close(c);
  ASSERT_GE(screens.size(), 2u);
  // The door asked, once, before the title.
  EXPECT_EQ(x.raw.rfind("\x1b[s\x1b[255;255H\x1b[6n\x1b[u", 0), 0u) << visible(x.raw.substr(0, 40));
  // Fourteen rows of the title from its top, the pause on the fifteenth.
  const Xterm::Screen& title = screens[0];
  EXPECT_EQ(title.rows[0].rfind("\u250c\u2500\u2500", 0), 0u) << dump(title);
  EXPECT_EQ(title.row, 14) << dump(title);
  EXPECT_EQ(promptat(title), kPause) << dump(title);
  EXPECT_EQ(promptat(screens[1]), kFirstPrompt) << dump(screens[1]);
  checkscreens(screens, 2, gamescreens("Damn you're good, "));
  EXPECT_EQ(t.wait(), 0);
}

// The message to another node, typed with each terminal's keys: at the
// node prompt a wrong digit rubbed out, in the message an end deleted
// and a middle rubbed out. What the browser shows and what is sent.
TEST(Browser, BackspaceAndDeleteOfTheBrowserAndOfABbsTerminal) {
  static const struct {
    const char* what;
    const char* node_keys;
    const char* text_keys;
  } kCases[] = {
      {"xterm.js",
       "1\x7f"
       "2",
       "abxcz\x1b[D\x1b[3~\x1b[D\x7f"},
      {"BBS terminal",
       "1\x08"
       "2",
       "abxcz\x1b[D\x7f\x1b[D\x08"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    HostTree tree(12);
    Drop d;
    d.node_count = 12;
    tree.drop(d);
    tree.busy(2, 2);
    Xterm x(24);
    if (!x.ok()) GTEST_SKIP() << x.why;
    Terminal t;
    ASSERT_TRUE(t.start({MINDLOT_BIN, tree.nodedir(1)}, tree.doordir()));
    x.attach(t.master);
    ASSERT_TRUE(x.waitfor(kFirstPrompt)) << dump(x.screen());
    x.type("\x10");
    ASSERT_TRUE(x.waitfor(kNodePrompt)) << dump(x.screen());
    x.type(k.node_keys);
    ASSERT_TRUE(x.waitfor("Message:")) << dump(x.screen());
    x.type(k.text_keys);
    Xterm::Screen s;
    for (int i = 0; i < 100; i++) {
      x.pump(20);
      s = x.screen();
      if (rtrim(s.rows[static_cast<size_t>(s.row)]) == "Message: abc") break;
    }
    // The line as the editor left it, the cursor on the c.
    EXPECT_EQ(rtrim(s.rows[static_cast<size_t>(s.row)]), "Message: abc") << dump(s);
    EXPECT_EQ(s.col, 11) << dump(s);
    x.type("\r");
    for (int i = 0; i < 200 && !tree.exists("data/MSGS/N002.MSG"); i++) x.pump(10);
    EXPECT_NE(tree.read("data/MSGS/N002.MSG")
                  .find("\x01"
                        "4abc\x01n"),
              std::string::npos)
        << tree.read("data/MSGS/N002.MSG");
    ASSERT_TRUE(x.waitfor(kFirstPrompt)) << dump(x.screen());
    x.type("n");
    ASSERT_TRUE(x.waitfor(kAnswerPrompt)) << dump(x.screen());
    x.type("q");
    for (int i = 0; i < 200 && !x.closed; i++) x.pump(25);
    EXPECT_EQ(t.wait(), 255);
  }
}

}  // namespace
