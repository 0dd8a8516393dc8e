// Key polling: the key buffer, the extended-key table, the abort key, and
// the hot keys with the stack of saved screen lines, also at screen pauses
// and nested.
#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <string>

#include "host/host.h"
#include "kit/caller.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "kit/pty.h"
#include "platform/platform.h"
#include "term/input.h"
#include "term/output.h"

namespace {

// A session on one node of a real host tree, so that the hot keys' actions
// (the node list, the node-message dialogue) find a node file and have no
// other node to talk to: they write their few lines and return.
class KeysTest : public DoorTest {
 protected:
  HostTree tree{1};
  void SetUp() override {
    DoorTest::SetUp();
    tree.drop(Drop());
    snprintf(session.data_dir, sizeof session.data_dir, "%s/data/", tree.root.c_str());
    snprintf(session.ctrl_dir, sizeof session.ctrl_dir, "%s/ctrl/", tree.root.c_str());
    session.node_handle =
        osopen((tree.root + "/ctrl/NODE.DAB").c_str(), OPEN_RDWR | SHARE_DENY_NONE);
    session.node_count = 1;
    session.node_num = 1;
    session.name_reclen = 25;
    waitingcaller();
    session.term_flags = TERM_ANSI | TERM_COLOR;
    out.cur_attr = 7;
  }
  std::string line() const { return linetext(out.line); }
  // The caller's terminal, fed with what the door wrote since last time.
  Terminal vt;
  std::string seen() {
    vt.door(takescreen());
    return vt.cursorrow();
  }
  // Steps run one at a time whenever the door is about to sleep with no
  // key left to read: each may look at the state and type the next keys (a
  // step that types nothing lets the next run at once). With no step left,
  // an idle door gets Enter, which ends screen pauses. No time passes.
  std::deque<std::function<void()>> steps;
  void runsteps() {
    fake.onidlestart = [this] {
      while (fake.keys.empty()) {
        if (steps.empty()) {
          typekeys("\r");
          return;
        }
        auto step = steps.front();
        steps.pop_front();
        step();
      }
    };
  }
};

TEST_F(KeysTest, ExtendedKeys) {
  struct {
    uint8_t scan;
    uint8_t code;
  } kCases[] = {
      {0x47, 0x02},  // Home
      {0x48, 0x1E},  // Up: an ordinary key, not the node message
      {0x4B, 0x1D},  // Left
      {0x4D, 0x06},  // Right
      {0x4F, 0x05},  // End
      {0x50, 0x0D},  // Down: CR
      {0x52, 0x1F},  // Insert
      {0x53, 0x7F},  // Delete
      {0x49, 0},     // PgUp
      {0x51, 0},     // PgDn
      {0x4C, 0},     // keypad 5
      {0x3B, 0},     // F1
      {0x1E, 0},     // Alt-A
  };
  for (const auto& c : kCases) {
    typescan(c.scan);
    EXPECT_EQ(pollkey(), c.code) << "scan " << int(c.scan);
    EXPECT_EQ(kbd.save_level, 0);
    EXPECT_EQ(kbd.running[0], nullptr);
  }
  EXPECT_EQ(takescreen(), "");  // no hot key ran
}

TEST_F(KeysTest, ExtendedKeysIgnoreTheAbort) {
  kbd.aborted = 1;
  typescan(0x4B);
  EXPECT_EQ(pollkey(), 0x1D);
  EXPECT_EQ(pollkey(), 0x03);
}

TEST_F(KeysTest, CtrlCRaisesTheAbortUntilCleared) {
  typekeys("\x03");
  EXPECT_EQ(pollkey(), 0x03);
  EXPECT_EQ(kbd.aborted, 1);
  EXPECT_EQ(pollkey(), 0x03);  // no key typed: still Ctrl-C
  typekeys("x");
  EXPECT_EQ(pollkey(), 0x03);  // a typed key is taken as Ctrl-C too
  kbd.aborted = 0;
  EXPECT_EQ(pollkey(), 0);
}

TEST_F(KeysTest, BreakSignalIsReportedAsCtrlC) {
  onbreak();  // what SIGINT reaches
  EXPECT_EQ(pollkey(), 0x03);
}

TEST_F(KeysTest, PushedKeysComeFirstInOrder) {
  typekeys("ab");
  pushkey('x');
  pushkey('y');
  std::string got;
  for (uint8_t k; (k = pollkey()) != 0;) got += static_cast<char>(k);
  EXPECT_EQ(got, "xyab");
}

TEST_F(KeysTest, KeyBufferWrapsAround) {
  std::string got;
  for (int i = 0; i < 600; i++) {
    pushkey(static_cast<uint8_t>('a' + i % 26));
    got += static_cast<char>(pollkey());
  }
  std::string want;
  for (int i = 0; i < 600; i++) want += static_cast<char>('a' + i % 26);
  EXPECT_EQ(got, want);
  EXPECT_EQ(pollkey(), 0);
}

TEST_F(KeysTest, DesqviewPauseOnEmptyPollsOnly) {
  session.desqview_version = 0x0200;
  EXPECT_EQ(pollkey(), 0);
  EXPECT_EQ(fake.idle_calls, 1u);
  typescan(0x49);  // PgUp gives 0 without the pause
  EXPECT_EQ(pollkey(), 0);
  typekeys("a");
  EXPECT_EQ(pollkey(), 'a');
  EXPECT_EQ(fake.idle_calls, 1u);
  session.desqview_version = 0;
  EXPECT_EQ(pollkey(), 0);
  EXPECT_EQ(fake.idle_calls, 1u);
}

// The start's question for the screen's length, as a terminal that
// answers, one that does not, a caller who types first and a connection
// that goes meet it.
constexpr char kAskRows[] = "\x1b[s\x1b[255;255H\x1b[6n\x1b[u";

void typereport(uint8_t row, int64_t at_ms) {
  fake.keys.push_back({at_ms, {row, SCAN_REPORT}});
}

TEST_F(KeysTest, AskRowsTakesTheTerminalsAnswer) {
  typereport(15, 40);
  EXPECT_EQ(askrows(ROWS_WAIT_MS), 15);
  EXPECT_EQ(takescreen(), kAskRows);
  EXPECT_EQ(fake.now_ms, 40);  // no longer than the answer took
  // A report nobody asked for is no key and changes nothing.
  session.rows = 15;
  typereport(30, 100);
  typekeys("x", 10);
  EXPECT_EQ(waitkey(0), 'x');  // the wait goes on past it
  EXPECT_EQ(session.rows, 15);
}

TEST_F(KeysTest, AskRowsGivesUpSoonAndTakesALateAnswer) {
  EXPECT_EQ(askrows(ROWS_WAIT_MS), 0);
  EXPECT_GE(fake.now_ms, ROWS_WAIT_MS);
  EXPECT_LE(fake.now_ms, ROWS_WAIT_MS + 55);  // a tick of the clock at most
  EXPECT_LE(fake.idle_calls, 3u);
  // The answer after the wait, while the door shows 20 lines of 24.
  session.rows = 24;
  out.line_count = 20;
  typereport(15, 2000);
  typekeys("\r", 10);
  EXPECT_EQ(waitkey(0), '\r');
  EXPECT_EQ(session.rows, 15);
  EXPECT_FALSE(kbd.rows_asked);
}

TEST_F(KeysTest, AskRowsStopsAtTheCallersFirstKey) {
  // The key ends the wait at once and is the first the door reads, an
  // extended key as it maps; the answer behind it still counts.
  typescan(SCAN_LEFT, 30);
  typekeys("y");
  typereport(40, 30);
  EXPECT_EQ(askrows(ROWS_WAIT_MS), 0);
  EXPECT_EQ(fake.now_ms, 30);
  EXPECT_EQ(pollkey(), KEY_LEFT);
  EXPECT_EQ(pollkey(), 'y');
  session.rows = 24;
  EXPECT_EQ(pollkey(), 0);
  EXPECT_EQ(session.rows, 40);
  // A hang-up ends the wait too.
  fakeinstall();
  fake.lost_at_ms = 10;
  EXPECT_EQ(askrows(ROWS_WAIT_MS), 0);
  EXPECT_EQ(fake.now_ms, 10);
}

bool endswith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST_F(KeysTest, HotKeysSaveAndRestoreTheLine) {
  struct {
    const char* what;
    std::function<void()> press;
  } kCases[] = {
      {"Ctrl-U", [] { typekeys("\x15"); }},
      {"Ctrl-P", [] { typekeys("\x10"); }},
      {"Ctrl-^", [] { typekeys("\x1e"); }},
      {"1Eh from the key buffer", [] { pushkey(0x1E); }},
  };
  for (const auto& c : kCases) {
    setattr(7);
    emitchar('\n');
    out.line_count = 3;
    printcoded("\x01y\x01hName: \x01wJo");
    std::string before = seen();
    c.press();
    EXPECT_EQ(pollkey(), 0) << c.what;
    EXPECT_EQ(fake.screen.substr(0, 1), "\n") << c.what;
    // The line comes back on a line of its own, as it was, and the output
    // engine's line with it.
    EXPECT_EQ(seen(), before) << c.what;
    EXPECT_EQ(line(), "Name: Jo") << c.what;
    EXPECT_EQ(out.cur_attr, 0x0F) << c.what;
    EXPECT_EQ(out.line_count, 0) << c.what;
    EXPECT_EQ(kbd.save_level, 0) << c.what;
    EXPECT_EQ(kbd.running[0], nullptr) << c.what;
  }
}

// The key input knows only the table it is given: none returns every key
// as typed, and an action of the test's own runs between the saved and the
// restored line.
TEST_F(KeysTest, HotKeysComeFromTheInstalledTable) {
  sethotkeys(nullptr, 0);
  typekeys("\x10\x15\x1e");
  EXPECT_EQ(pollkey(), 0x10);
  EXPECT_EQ(pollkey(), 0x15);
  EXPECT_EQ(pollkey(), 0x1E);
  EXPECT_EQ(takescreen(), "");

  static int runs;
  runs = 0;
  const HotKey keys[] = {{'!',
                          [] {
                            runs++;
                            putraw("hot");
                          },
                          false}};
  sethotkeys(keys, 1);
  putraw("Line");
  takescreen();
  typekeys("!\x10");
  EXPECT_EQ(pollkey(), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(takescreen(), "\nhot\nLine");
  EXPECT_EQ(pollkey(), 0x10);
}

TEST_F(KeysTest, HotKeyAtTheScreenPause) {
  session.rows = 24;
  for (int i = 0; i < 22; i++) putraw("line\n");
  // The 23rd line feed brings the pause; Ctrl-U there puts the prompt back
  // as it was, then Enter.
  std::string atpause;
  steps.push_back([&] {
    atpause = seen();
    typekeys("\x15");
  });
  steps.push_back([&] {
    EXPECT_EQ(seen(), atpause);
    typekeys("\r");
  });
  runsteps();
  putraw("last\n");
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(atpause.substr(0, 15), "cursor at 24: P") << atpause;
  // The rubbing out after Enter, and the return to attribute 7 (which the
  // terminal needs: the prompt left it bright red).
  std::string rubout;
  for (int i = 0; i < 24; i++) rubout += "\b \b";
  EXPECT_TRUE(endswith(takescreen(), rubout + "\x1b[0m"));
  EXPECT_EQ(line(), "");
  EXPECT_EQ(out.line_count, 0);
  EXPECT_EQ(kbd.save_level, 0);
}

// Ctrl-C at the pause leaves its prompt on the screen (nothing rubs it
// out); a hot key at the next wait draws back that line, the prompt and
// the cursor behind it, not the empty line the pause started on.
TEST_F(KeysTest, AHotKeyAfterCtrlCAtAPauseDrawsBackThePrompt) {
  session.rows = 24;
  for (int i = 0; i < 22; i++) putraw("line\n");
  std::string atpause;
  steps.push_back([&] {
    atpause = seen();
    typekeys("\x03");
  });
  runsteps();
  putraw("last\n");
  EXPECT_NE(kbd.aborted, 0);
  std::string after = seen();
  EXPECT_EQ(after, atpause);
  EXPECT_EQ(after.substr(0, 15), "cursor at 24: P") << after;
  EXPECT_EQ(line(), "Press ENTER to continue ");
  typekeys("\x15x");
  EXPECT_EQ(waitkey(0), 'x');
  EXPECT_EQ(seen(), after);
}

TEST_F(KeysTest, NestedHotKeysUseFourSlotsAndDropTheFifth) {
  // Two rows: every line feed pauses, so each hot key's first line feed
  // stops at a pause where the next hot key is pressed.
  session.rows = 2;
  putraw("Prompt> ");
  takescreen();
  typekeys("\x15");
  for (int level = 1; level <= 4; level++) {
    steps.push_back([level] {
      EXPECT_EQ(kbd.save_level, level);
      takescreen();
      typekeys("\x15");
    });
  }
  steps.push_back([] {
    // The fifth wrote nothing and took no slot.
    EXPECT_EQ(kbd.save_level, 4);
    EXPECT_EQ(takescreen(), "");
    EXPECT_EQ(linetext(kbd.save_line[0]), "Prompt> ");
    for (int i = 1; i < 4; i++) EXPECT_EQ(linetext(kbd.save_line[i]), "Press ENTER to continue ");
  });
  runsteps();
  EXPECT_EQ(runexit([] { EXPECT_EQ(waitkey(0), '\r'); }), -1);
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(kbd.save_level, 0);
  // The outermost restore wrote the line of the first save (after the
  // pause that its own closing line feed brought at two rows).
  EXPECT_EQ(line(), "Prompt> ");
  std::string last = takescreen();
  EXPECT_TRUE(endswith(last, "Prompt> ")) << visible(last);
}

TEST_F(KeysTest, NodeMessageDoesNotNestButTheNodeListDoes) {
  session.rows = 2;
  putraw("Answer: ");
  takescreen();
  typekeys("\x10");
  steps.push_back([] {
    // At a pause inside the node message: a second Ctrl-P is dropped.
    EXPECT_NE(kbd.running[0], nullptr);
    EXPECT_EQ(kbd.save_level, 1);
    typekeys("\x10");
  });
  steps.push_back([] {
    EXPECT_EQ(kbd.save_level, 1);
    typekeys("\x15");
  });
  steps.push_back([] { EXPECT_EQ(kbd.save_level, 2); });
  runsteps();
  EXPECT_EQ(runexit([] { EXPECT_EQ(waitkey(0), '\r'); }), -1);
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(kbd.running[0], nullptr);
  EXPECT_EQ(kbd.save_level, 0);
  EXPECT_EQ(line(), "Answer: ");
}

// After a hot key at any point of editing the caller's line is what it was
// before: random editing in the line editor, Ctrl-U, and the terminal's
// row (text, colours, cursor) compared with the row before it.
TEST_F(KeysTest, AHotKeyPutsAnEditedLineBackAsItWas) {
  static const char* const kKeys[] = {"a",    "b",    "x",      " ",     "-",  "\xe9", "\x1d",
                                      "\x1d", "\x06", "\x02",   "\x05",  "\b", "\b",   "\x7f",
                                      "\x1f", "\x17", "\x04",   "\x19",  "\t", "\x0e", "\x1c",
                                      "\x12", "\x18", "\x1b[C", "\x1b[D"};
  std::mt19937 rng(20261222);
  for (int run = 0; run < 1000; run++) {
    bool ansi = run % 5 != 4;
    uint16_t mode = run % 2 ? IN_FIELD : 0;
    session.term_flags = ansi ? TERM_ANSI | TERM_COLOR : 0;
    session.start_time = clocksecs();  // so the time limit never comes
    // Now and then a long session of editing, past any byte count.
    int n = 1 + static_cast<int>(rng() % (run % 20 == 0 ? 600 : 40));
    std::string keys;
    for (int i = 0; i < n; i++) keys += kKeys[rng() % (sizeof kKeys / sizeof kKeys[0])];
    setattr(7);
    emitchar('\n');
    printcoded("\x01y\x01hMessage: ");
    typekeys(keys);
    std::string before, after;
    steps.push_back([&] {
      before = seen();
      typekeys(run % 3 ? "\x15" : "\x10");
    });
    steps.push_back([&] { after = seen(); });
    runsteps();
    char buf[81];
    EXPECT_EQ(runexit([&] { editline(buf, 70, mode); }), -1);
    ASSERT_EQ(after, before) << "run " << run << (ansi ? "" : " without ANSI") << ", keys "
                             << visible(keys);
  }
}

TEST_F(KeysTest, TheInactivityBellsRingOnce) {
  printcoded("Answer: ");
  takescreen();
  typekeys("\x15", 241000);  // after the bells
  typekeys("\x15\r");
  EXPECT_EQ(runexit([] { waitkey(0); }), -1);
  std::string s = takescreen();
  EXPECT_EQ(std::count(s.begin(), s.end(), '\a'), 5) << visible(s);
}

// Ctrl-C at a screen pause inside the node list stops the list; the wait
// it interrupted goes on, its line back on the screen.
TEST_F(KeysTest, CtrlCInsideAHotKeyLeavesTheWaitAsItWas) {
  session.rows = 4;  // the node list pauses after its line
  printcoded("\x01y\x01hYour answer: ");
  std::string before = seen();
  typekeys("\x15");
  steps.push_back([] { typekeys("\x03"); });
  steps.push_back([&] {
    EXPECT_EQ(kbd.aborted, 0);
    EXPECT_EQ(seen(), before);
    typekeys("2");
  });
  runsteps();
  int16_t answer = 0;
  EXPECT_EQ(runexit([&] { answer = asknum(4); }), -1);
  EXPECT_EQ(answer, 2);
  EXPECT_TRUE(steps.empty());
}

}  // namespace
