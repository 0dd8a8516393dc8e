// The scripted console for unit tests: keys typed from a script (plain
// bytes and extended keys with scan codes, each at a time of its own), the
// screen captured as the bytes the door emitted, a clock that only moves
// when the door waits, and the program's end caught as an exit code.
//
// The clock moves when the door idles or sleeps: an idle wait with no key
// due jumps to the next key's time, the connection's loss or the end of the
// time the wait asked for, whichever comes first, so a test of a
// five-minute timeout runs in microseconds and never sleeps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

// The steps in which a wait for a file lock moves the scripted clock.
constexpr uint32_t FAKE_LOCK_STEP_MS = 50;

struct ExitCalled {
  int code;
};

struct FakeKey {
  int64_t at_ms;  // available from this clock time on
  ConKey key;
};

struct FakePlatform {
  std::string screen;  // every byte the door wrote
  std::deque<FakeKey> keys;
  int64_t now_ms = 0;       // milliseconds since the clock's base
  int32_t base_secs = 0;    // clocksecs() at now_ms 0
  uint32_t base_ticks = 0;  // clockticks() at now_ms 0
  DateTime date{2024, 3, 7, 9, 5, 3};
  bool lost = false;             // conlost() answer
  int64_t lost_at_ms = -1;       // or: lost from this time on
  uint64_t idle_calls = 0;       // conidle calls
  std::vector<int32_t> idle_ms;  // what each conidle call asked for
  uint64_t polls = 0;            // conpoll calls
  uint64_t sleep_ms = 0;         // total slept in sleepms
  void (*onbreak)() = nullptr;
  std::function<void()> onsleep;  // runs on every sleepms, after the clock moved
  std::function<void()> onidle;   // runs on every conidle, after the clock moved
  // Runs on every conidle before the clock moves: keys it types are there
  // at once, so the sleep ends without time passing.
  std::function<void()> onidlestart;
};

extern FakePlatform fake;

// Puts the scripted console in place of the real one, fresh.
void fakeinstall();
// Types bytes, available now (or ms after the last scripted key).
void typekeys(const std::string& bytes, int64_t after_ms = 0);
// Types one extended key (ASCII 0) with its scan code.
void typescan(uint8_t scan, int64_t after_ms = 0);
// Runs fn; returns the exit code it ended the program with, or -1 when it
// returned normally.
int runexit(const std::function<void()>& fn);
// The screen since the last call, and clears it.
std::string takescreen();
// The text of a screen line the output engine keeps (a column skipped by
// the cursor as a blank).
std::string linetext(const struct ScreenLine& l);
// Renders control bytes readably (\x1b as \e, CR as \r ...) for messages.
std::string visible(const std::string& s);

// Resets every piece of the door's state and installs the fake console.
// Every unit test fixture derives from this.
class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
