// The scripted console, the settable clock and the exit catcher.
#include "kit/fake.h"

#include <cstdio>

#include "game/game.h"
#include "host/host.h"
#include "node/node.h"
#include "term/input.h"
#include "term/output.h"

FakePlatform fake;

namespace {

void fsetup(void (*onbreak)()) {
  fake.onbreak = onbreak;
}
void fwrite_(const char* p, size_t n) {
  fake.screen.append(p, n);
}
void fflush_() {}

bool fpoll(ConKey* k) {
  fake.polls++;
  if (fake.keys.empty() || fake.keys.front().at_ms > fake.now_ms) return false;
  *k = fake.keys.front().key;
  fake.keys.pop_front();
  return true;
}

// Sleeps as the real console does: until the next key is due, the
// connection is lost or ms have passed; a wait for ever with nothing to
// come lets a day pass instead.
void fidle(int32_t ms) {
  fake.idle_calls++;
  fake.idle_ms.push_back(ms);
  if (fake.onidlestart) fake.onidlestart();
  int64_t until = fake.now_ms + (ms < 0 ? int64_t{24} * 3600 * 1000 : ms);
  if (!fake.keys.empty() && fake.keys.front().at_ms < until)
    until = fake.keys.front().at_ms > fake.now_ms ? fake.keys.front().at_ms : fake.now_ms;
  if (fake.lost_at_ms > fake.now_ms && fake.lost_at_ms < until) until = fake.lost_at_ms;
  fake.now_ms = until;
  if (fake.onidle) fake.onidle();
}

bool flost() {
  return fake.lost || (fake.lost_at_ms >= 0 && fake.now_ms >= fake.lost_at_ms);
}
int32_t fsecs() {
  return fake.base_secs + static_cast<int32_t>(fake.now_ms / 1000);
}
uint32_t fticks() {
  return fake.base_ticks + static_cast<uint32_t>(fake.now_ms * 1193180 / 65536 / 1000);
}
void fdate(DateTime* dt) {
  *dt = fake.date;
}
void fsleep(unsigned ms) {
  fake.sleep_ms += ms;
  fake.now_ms += ms;
  if (fake.onsleep) fake.onsleep();
}
// A lock held by another process is tried again every FAKE_LOCK_STEP_MS
// of the scripted clock, as sleeps, until it is free, the time is up or
// the connection is lost meanwhile (as a hang-up signal ends the real wait).
bool fsharewait(int handle, bool exclusive, uint32_t wait_ms) {
  uint32_t waited = 0;
  bool lost_before = flost();
  for (;;) {
    if (ossharewait(handle, exclusive, 0)) return true;
    if (oserror() != DOSERR_SHARING || waited >= wait_ms || (flost() && !lost_before)) return false;
    uint32_t step = wait_ms - waited < FAKE_LOCK_STEP_MS ? wait_ms - waited : FAKE_LOCK_STEP_MS;
    waited += step;
    fsleep(step);
  }
}

void fexit(int code) {
  throw ExitCalled{code};
}

const PlatformOps kFake = {fsetup, fwrite_, fflush_, fpoll,  fidle,      flost,
                           fsecs,  fticks,  fdate,   fsleep, fsharewait, fexit};

int64_t lastkeytime(int64_t after_ms) {
  int64_t t = fake.keys.empty() ? fake.now_ms : fake.keys.back().at_ms;
  if (t < fake.now_ms) t = fake.now_ms;
  return t + after_ms;
}

}  // namespace

void fakeinstall() {
  fake = FakePlatform();
  fake.base_secs = 1700000000;
  fake.base_ticks = 10 * 65543;  // mid-morning
  platform = kFake;
}

void typekeys(const std::string& bytes, int64_t after_ms) {
  int64_t t = lastkeytime(after_ms);
  for (unsigned char c : bytes) fake.keys.push_back({t, {c, 0}});
}

void typescan(uint8_t scan, int64_t after_ms) {
  fake.keys.push_back({lastkeytime(after_ms), {0, scan}});
}

int runexit(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ExitCalled& e) {
    return e.code;
  }
  return -1;
}

std::string takescreen() {
  std::string s;
  s.swap(fake.screen);
  return s;
}

std::string visible(const std::string& s) {
  std::string r;
  for (unsigned char c : s) {
    char b[8];
    if (c == 0x1b)
      r += "\\e";
    else if (c == '\r')
      r += "\\r";
    else if (c == '\n')
      r += "\\n";
    else if (c == '\a')
      r += "\\a";
    else if (c == '\b')
      r += "\\b";
    else if (c < 0x20 || c >= 0x7f) {
      snprintf(b, sizeof b, "\\x%02X", c);
      r += b;
    } else
      r += static_cast<char>(c);
  }
  return r;
}

void DoorTest::SetUp() {
  fakeinstall();
  doorreset();
}

void DoorTest::TearDown() {
  sessionreset();
  platform = kHostPlatform;
}

std::string linetext(const ScreenLine& l) {
  std::string s;
  for (uint16_t i = 0; i < l.len; i++) s += static_cast<char>(l.cell[i].ch ? l.cell[i].ch : ' ');
  return s;
}
