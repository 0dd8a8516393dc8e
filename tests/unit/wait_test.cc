// The key wait: the mode filters, the inactivity warning and end, the
// caller's time limit, the carrier, and the clock going back; also that an
// empty poll gives the processor away instead of spinning.
#include <string>

#include "host/host.h"
#include "kit/caller.h"
#include "kit/fake.h"
#include "term/input.h"
#include "term/output.h"

namespace {

const char kInactive[] = "\r\nInactive too long.\r\n";
const char kTimesUp[] = "\nTime's up.\n";  // without ANSI the codes write nothing

class WaitTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    waitingcaller();
  }
  // Runs one wait: the key it returned, or -1 when it ended the program
  // (then code holds the exit code).
  int wait(uint16_t mode, int* code = nullptr) {
    int key = -1;
    int c = runexit([&] { key = waitkey(mode); });
    if (code) *code = c;
    return key;
  }
  // Runs a wait that must end the program with exit code 0.
  void waitsout(const char* what) {
    int code;
    EXPECT_EQ(wait(0, &code), -1) << what;
    EXPECT_EQ(code, 0) << what;
  }
  // Clock seconds since the test started.
  int64_t secs() const { return fake.now_ms / 1000; }
};

TEST_F(WaitTest, ModeFilters) {
  struct {
    const char* what;
    uint16_t mode;
    std::string keys;  // typed before the wait
    int key;           // what the wait returns
  } kCases[] = {
      {"plain key", 0, "a", 'a'},
      {"line feed is never returned", 0, "\nx", 'x'},
      {"CR is returned", 0, "\r", '\r'},
      {"upper-case", IN_UPPER, "q", 'Q'},
      {"upper-case leaves others", IN_UPPER, "\x84", 0x84},
      {"upper-case leaves digits", IN_UPPER, "7", '7'},
      {"digits drop letters and blanks", IN_DIGITS, "a Z-5", '5'},
      {"digits pass control keys", IN_DIGITS, "\x08", 0x08},
      {"digits pass DEL", IN_DIGITS, "\x7f", 0x7F},
      {"digits pass bytes 80h-FFh", IN_DIGITS, "\xff", 0xFF},
      {"letters drop digits and marks", IN_ALPHA, "5 .!b", 'b'},
      {"letters pass control keys", IN_ALPHA, "\x1b", 0x1B},
      {"letters pass bytes 80h-FFh", IN_ALPHA, "\x81", 0x81},
      {"letters with upper-case", IN_ALPHA | IN_UPPER, "1z", 'Z'},
      {"escape-sequence mode filters nothing", IN_ESCSEQ, "[", '['},
  };
  for (const auto& c : kCases) {
    fake.keys.clear();
    typekeys(c.keys);
    EXPECT_EQ(wait(c.mode), c.key) << c.what;
  }
}

TEST_F(WaitTest, ClearsTheAbortAndTheLineCount) {
  kbd.aborted = 1;
  out.line_count = 12;
  typekeys("k");
  EXPECT_EQ(wait(0), 'k');
  EXPECT_EQ(kbd.aborted, 0);
  EXPECT_EQ(out.line_count, 0);
}

TEST_F(WaitTest, InactivityWarnsOnceThenEnds) {
  // The bells are written between two sleeps: at the time the first ended.
  int64_t bells_at = -1, woke_at = 0;
  fake.onidlestart = [&] {
    if (bells_at < 0 && fake.screen.find('\a') != std::string::npos) bells_at = woke_at;
  };
  fake.onidle = [&] { woke_at = fake.now_ms; };
  int code;
  EXPECT_EQ(wait(0, &code), -1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(takescreen(), std::string("\a\a\a\a\a") + kInactive);
  EXPECT_GE(bells_at, 240000);
  EXPECT_LE(bells_at, 241000);
  EXPECT_GE(fake.now_ms, 300000);
  EXPECT_LE(fake.now_ms, 301000);
}

TEST_F(WaitTest, EachWaitWarnsOnItsOwn) {
  typekeys("a", 250000);
  EXPECT_EQ(wait(0), 'a');
  EXPECT_EQ(takescreen(), "\a\a\a\a\a");
  typekeys("b", 250000);
  EXPECT_EQ(wait(0), 'b');
  EXPECT_EQ(takescreen(), "\a\a\a\a\a");
}

TEST_F(WaitTest, IgnoredKeysDoNotRestartTheIdleTime) {
  for (int t = 0; t < 29; t++) typekeys("x", 10000);  // letters every 10 s
  int code;
  EXPECT_EQ(wait(IN_DIGITS, &code), -1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(secs(), 300);
  EXPECT_NE(takescreen().find(kInactive), std::string::npos);
}

TEST_F(WaitTest, ClockGoingBack) {
  // Ten seconds in, the clock goes back 100 s: no bells and no end until it
  // has passed the start of the wait again, then the limits run from there.
  bool moved = false;
  int64_t bells_at = -1, woke_at = 0;
  typekeys("\n", 10000);  // ignored, but it wakes the wait ten seconds in
  fake.onidlestart = [&] {
    if (bells_at < 0 && fake.screen.find('\a') != std::string::npos) bells_at = woke_at;
  };
  fake.onidle = [&] {
    if (!moved && fake.now_ms >= 10000) {
      fake.base_secs -= 100;
      moved = true;
    }
    woke_at = fake.now_ms;
  };
  int code;
  EXPECT_EQ(wait(0, &code), -1);
  EXPECT_EQ(code, 0);
  EXPECT_GE(bells_at, 340000);
  EXPECT_LE(bells_at, 341000);
  EXPECT_GE(fake.now_ms, 400000);
  EXPECT_LE(fake.now_ms, 401000);
}

TEST_F(WaitTest, TimeLimit) {
  struct {
    const char* what;
    int8_t level;
    uint16_t time_left;
    int64_t ends_at_ms;  // -1: ended by inactivity instead
  } kCases[] = {
      {"no time left: the first idle poll a second after the start", 10, 0, 1000},
      {"a minute left", 10, 60, 61000},
      {"a sysop has no time limit", SYSOP_LEVEL, 0, -1},
      {"above sysop level", 127, 0, -1},
  };
  for (const auto& c : kCases) {
    fakeinstall();
    waitingcaller();
    session.user_level = c.level;
    session.time_left = c.time_left;
    waitsout(c.what);
    std::string s = takescreen();
    if (c.ends_at_ms >= 0) {
      EXPECT_EQ(s, kTimesUp) << c.what;
      EXPECT_GE(fake.now_ms, c.ends_at_ms) << c.what;
      EXPECT_LE(fake.now_ms, c.ends_at_ms + 100) << c.what;
    } else {
      EXPECT_NE(s.find(kInactive), std::string::npos) << c.what;
    }
  }
}

TEST_F(WaitTest, TimeUpInColour) {
  session.term_flags = TERM_ANSI | TERM_COLOR;
  out.cur_attr = 7;
  session.time_left = 0;
  EXPECT_EQ(runexit([] { waitkey(0); }), 0);
  EXPECT_EQ(visible(takescreen()), visible("\n\x1b[31m\x1b[1mTime's up.\n"));
}

// On a short screen the last words of a session limit fill it; they must
// not pause for a key, whose wait would meet the limit and say them again.
TEST_F(WaitTest, LastWordsNeverPause) {
  for (int8_t rows : {2, 3}) {
    fakeinstall();
    waitingcaller();
    session.rows = rows;
    session.time_left = 0;
    EXPECT_EQ(runexit([] { waitenter(); }), 0) << int(rows);
    std::string s = takescreen();
    EXPECT_EQ(s.find("Time's up."), s.rfind("Time's up.")) << visible(s);
    outreset();
    fakeinstall();
    waitingcaller();
    session.rows = rows;
    EXPECT_EQ(runexit([] { waitenter(); }), 0) << int(rows);
    s = takescreen();
    EXPECT_EQ(s.find("Inactive"), s.rfind("Inactive")) << visible(s);
  }
}

TEST_F(WaitTest, TimeLimitWithTheClockBehindTheStart) {
  session.time_left = 0;
  session.start_time = clocksecs() + 50;  // the clock went back since start-up
  int code;
  typekeys("a", 40000);
  EXPECT_EQ(wait(0, &code), 'a');
  fake.keys.clear();
  EXPECT_EQ(wait(0, &code), -1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(takescreen(), kTimesUp);
  EXPECT_EQ(secs(), 51);
}

TEST_F(WaitTest, Carrier) {
  struct {
    const char* what;
    uint8_t port;
    int64_t lost_at_ms;
    bool ends;  // by the carrier, at lost_at_ms, writing nothing
  } kCases[] = {
      {"remote caller, connection gone", 1, 5000, true},
      {"remote caller, gone at once", 2, 0, true},
      {"local caller: never tested", 0, 5000, false},
  };
  for (const auto& c : kCases) {
    fakeinstall();
    waitingcaller();
    session.remote_port = c.port;
    fake.lost_at_ms = c.lost_at_ms;
    waitsout(c.what);
    if (c.ends) {
      EXPECT_EQ(takescreen(), "") << c.what;
      EXPECT_LE(fake.now_ms, c.lost_at_ms + 100) << c.what;
    } else {
      EXPECT_EQ(secs(), 300) << c.what;
    }
  }
}

TEST_F(WaitTest, KeysWaitingWinOverALostCarrier) {
  session.remote_port = 1;
  fake.lost = true;
  typekeys("ab");
  EXPECT_EQ(wait(0), 'a');
  EXPECT_EQ(wait(0), 'b');
  EXPECT_EQ(wait(0), -1);
}

TEST_F(WaitTest, SleepsUntilTheNextDeadline) {
  // With no key to take, the wait sleeps to its earliest deadline in one
  // go and wakes for nothing else: a key, the bells, the end of the caller's
  // time or the inactivity end.
  struct {
    const char* what;
    int8_t level;
    uint16_t time_left;
    int64_t key_at;  // ms, -1 for none
    std::vector<int32_t> sleeps;
  } kCases[] = {
      {"a key after 30 s", 10, 3600, 30000, {240000}},
      {"the bells, then the end", 10, 3600, -1, {240000, 60000}},
      {"a key after the bells", 10, 3600, 250000, {240000, 60000}},
      {"the time limit first", 10, 100, -1, {101000}},
      {"the time limit after the bells", 10, 270, -1, {240000, 31000}},
      {"a sysop has no time limit", 90, 0, -1, {240000, 60000}},
  };
  for (const auto& c : kCases) {
    fakeinstall();
    waitingcaller();
    session.user_level = c.level;
    session.time_left = c.time_left;
    if (c.key_at >= 0) typekeys("k", c.key_at);
    int key = wait(0);
    EXPECT_EQ(key, c.key_at >= 0 ? 'k' : -1) << c.what;
    EXPECT_EQ(fake.idle_ms, c.sleeps) << c.what;
    EXPECT_LE(fake.polls, fake.idle_calls + 1) << c.what;  // never polls twice without a sleep
  }
}

// Output that cannot drain: the console's check ends the door at the
// host's stall limit with its own exit code and no word more, and without
// one only at the inactivity limit.
TEST_F(WaitTest, OutputThatDoesNotMoveEndsAtTheStallLimit) {
  const struct {
    uint16_t limit;
    uint32_t stalled_ms;
    int code;  // -1: goes on
    const char* shown;
  } kCases[] = {
      {10, 9999, -1, ""},
      {10, 10000, STALL_EXIT, ""},
      {0, 10000, -1, ""},
      {0, 300000, 0, kInactive},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stalled_ms);
    kbd.stall_limit = c.limit;
    out.ending = 0;
    takescreen();
    EXPECT_EQ(runexit([&] { checkstalled(c.stalled_ms); }), c.code);
    EXPECT_EQ(takescreen(), c.shown);
  }
}

}  // namespace
