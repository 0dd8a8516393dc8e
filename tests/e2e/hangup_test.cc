// The real door on a pseudo-terminal, waiting at its first prompt: a dropped
// line ends it at once with exit code 0, and whatever ends it, the terminal
// it put in raw mode is put back as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "kit/hosttree.h"
#include "kit/pty.h"
#include "platform/platform.h"

namespace {

// The first prompt as the screen shows it (rows lose their trailing blank).
const char kPrompt[] = "Will you be needing instructions (y/N) ?";

// The settings a fresh pseudo-terminal starts with, as the door found them.
struct termios freshsettings() {
  struct termios t = {};
  int m, s;
  if (openpty(&m, &s, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(s, &t);
    close(s);
    close(m);
  }
  return t;
}

// A remote caller (port 1) on node 1, with the door at its first prompt.
struct Door {
  HostTree tree{2};
  Terminal term;
  explicit Door(Drop d = Drop()) {
    d.remote_port = 1;
    tree.drop(d);
    EXPECT_TRUE(term.start({MINDLOT_BIN, tree.nodedir(1)}, tree.doordir()));
  }
  bool atprompt() { return term.waitfor(kPrompt); }
};

TEST(Hangup, DroppedLineEndsTheDoorWithCodeZero) {
  Door door;
  ASSERT_TRUE(door.atprompt()) << door.term.text();
  long t0 = nowms();
  door.term.hangup();
  // The inactivity limit would end it after five minutes; the carrier check
  // at the next idle turn ends it at once.
  EXPECT_EQ(door.term.wait(3000), 0);
  EXPECT_LT(nowms() - t0, 3000);
}

TEST(Hangup, DroppedLineEndsTheWaitForTheHighScoreLock) {
  // Another node holds the high score's lock for good: the door at the end
  // of its game waits for it, and the caller hangs up meanwhile. The door
  // ends then, with code 0, not after its ten seconds of waiting.
  Door door;
  ASSERT_TRUE(door.atprompt()) << door.term.text();
  FileHandle lock(oslockfile(door.tree.path("door/MINDLOT.LCK").c_str(), MODE_SHARED, 0, nullptr));
  ASSERT_TRUE(lock.ok());
  door.term.type("n2222222222");
  ASSERT_TRUE(door.term.waitfor("Total Score")) << door.term.text();
  door.term.pump(300);  // in the wait by now
  long t0 = nowms();
  door.term.hangup();
  EXPECT_EQ(door.term.wait(5000), 0);
  EXPECT_LT(nowms() - t0, 2000);
}

TEST(Hangup, TerminalIsRestoredWhateverEndsTheDoor) {
  const struct termios fresh = freshsettings();
  struct {
    const char* what;
    Drop drop;
    std::function<void(Door&)> end;
    int code;
    const char* last_words;  // shown before the end, or nullptr
    bool waits;              // stays at the prompt until we end it
  } kCases[] = {
      {"SIGTERM", Drop(), [](Door& d) { kill(d.term.pid, SIGTERM); }, 128 + SIGTERM, nullptr, true},
      {"SIGHUP", Drop(), [](Door& d) { kill(d.term.pid, SIGHUP); }, 0, nullptr, true},
      {"the end of the game", Drop(), [](Door& d) { d.term.type("n2222222222\r"); }, 0, "Highscore",
       true},
      {"quit at an answer", Drop(), [](Door& d) { d.term.type("nq"); }, 255, "<4>", true},
      {"time limit",
       [] {
         Drop d;
         d.time_left = 1;
         return d;
       }(),
       [](Door&) {}, 0, "Time's up.", false},
  };
  for (auto& c : kCases) {
    Door door(c.drop);
    ASSERT_TRUE(door.atprompt()) << c.what << ":\n" << door.term.text();
    struct termios t;
    if (c.waits) {
      ASSERT_EQ(tcgetattr(door.term.master, &t), 0) << c.what;
      EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.what << ": raw while it waits";
    }
    c.end(door);
    EXPECT_EQ(door.term.wait(10000), c.code) << c.what;
    if (c.last_words) {
      EXPECT_TRUE(door.term.waitfor(c.last_words, 0)) << c.what;
    }
    ASSERT_EQ(tcgetattr(door.term.master, &t), 0) << c.what;
    EXPECT_EQ(t.c_lflag, fresh.c_lflag) << c.what;
    EXPECT_EQ(t.c_iflag, fresh.c_iflag) << c.what;
    EXPECT_EQ(t.c_oflag, fresh.c_oflag) << c.what;
    EXPECT_EQ(t.c_cflag, fresh.c_cflag) << c.what;
    EXPECT_EQ(t.c_cc[VMIN], fresh.c_cc[VMIN]) << c.what;
  }
}

// A caller whose terminal takes no more output (here: output stopped, as
// flow control stops it) does not hold the door in a write: a hang-up and
// the time limit still end it.
TEST(Hangup, ACallerWhoTakesNoOutputIsStillEnded) {
  struct {
    const char* what;
    long time_left;
    bool hangup;
  } kCases[] = {
      {"a hang-up", 3600, true},
      {"the time limit", 2, false},
  };
  for (const auto& c : kCases) {
    Drop d;
    d.time_left = c.time_left;
    Door door(d);
    ASSERT_TRUE(door.atprompt()) << c.what << ":\n" << door.term.text();
    int slave = open(ptsname(door.term.master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(tcflow(slave, TCOOFF), 0);
    door.term.type("y");  // its answer and the instructions cannot leave
    if (c.hangup) {
      struct timespec ts = {0, 200 * 1000000L};
      nanosleep(&ts, nullptr);
      kill(door.term.pid, SIGHUP);
    }
    EXPECT_EQ(door.term.wait(10000), 0) << c.what;
    tcflow(slave, TCOON);
    close(slave);
  }
}

}  // namespace
