// The one key wait and the session's limits: the inactivity warning and
// end, the caller's time on the host, and the carrier.
//
// The wait sleeps. With no key to take, it hands the processor to the
// console (conidle) until the earliest of its deadlines: the inactivity
// warning (until it has sounded), the inactivity end and, for a caller who
// is not a sysop, the end of the caller's time. The console wakes it
// before that for a key, a hang-up, a signal or a setting of the system
// clock, and nothing else wakes the door: a door waiting at a prompt for
// five minutes wakes twice, for the bells and for the end. The deadlines
// are computed again from the clock after every wake, so a clock that has
// been set (forward or back) is honoured at once. The clock counts whole
// seconds, so a sleep of the whole seconds to a deadline ends in the second
// the deadline falls in, at most a second after it.
//
// The carrier. The host of old kept the caller's carrier status in a word of
// its own memory; here there is no such memory to read, and the carrier is
// the caller's connection itself: conlost() turns true once standard input
// has hung up (end of file, a read error, poll reporting a hang-up or an
// error), a write to the caller has failed with EIO or EPIPE, or SIGHUP has
// arrived. A local caller (remote_port 0) is never tested; a standard input
// at end of file then gives no more keys and the console's idle still
// sleeps, so the wait runs on until the inactivity limit.
//
// A caller whose terminal takes no more output holds the door in a flush,
// not in this wait; the console then runs checkstalled ten times a second,
// which applies the same limits: the time limit, the carrier, and the
// inactivity limit counted from when the output stopped moving. A host
// that hands the door the caller's socket, and so cannot see the output
// wait itself, gives its own stall limit (osstalllimit): output that has
// not moved for that long ends the door with STALL_EXIT, the node's
// caller being as good as gone.
//
// Bytes emitted:
//   BEL x5                   the inactivity warning, once per call
//   "\r\nInactive too long.\r\n"
//   "^A_\n^Ar^AhTime's up.\n" (coded)
#include "platform/platform.h"
#include "session/log.h"
#include "session/session.h"
#include "term/input.h"
#include "term/output.h"

namespace {

// The longest sleep: a day, far beyond any deadline the door has but a
// clock that went back by years.
constexpr int64_t MAX_SLEEP_SECS = 24 * 3600;

// Seconds from a to b in signed 32-bit arithmetic, wrapping like the clock.
int32_t elapsed(int32_t from, int32_t to) {
  return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

// True for a key that the mode filters out; bytes 80h-FFh, DEL and the
// control keys always pass.
bool filtered(uint8_t k, uint16_t mode) {
  if ((mode & IN_DIGITS) && isprintkey(k) && !isdigitkey(k)) return true;
  if ((mode & IN_ALPHA) && isprintkey(k) && !isletterkey(k)) return true;
  return k == KEY_LF;
}

// Milliseconds to the earliest deadline of a wait that started at start
// and has warned or not, at clock time now. Each deadline is still ahead:
// the checks at now have passed.
int32_t sleeptime(int32_t start, int32_t now, bool warned) {
  int64_t idle = elapsed(start, now);
  int64_t secs = int64_t{kbd.inactive_limit} - idle;
  if (!warned && int64_t{kbd.inactive_warn} - idle < secs) secs = kbd.inactive_warn - idle;
  if (!issysop()) {
    // checktime ends the door once more than time_left seconds have passed.
    int64_t left = int64_t{session.time_left} + 1 - elapsed(session.start_time, now);
    if (left < secs) secs = left;
  }
  if (secs < 0) secs = 0;
  if (secs > MAX_SLEEP_SECS) secs = MAX_SLEEP_SECS;
  return static_cast<int32_t>(secs * 1000);
}

}  // namespace

uint8_t waitkey(uint16_t mode) {
  out.line_count = 0;
  kbd.aborted = 0;
  bool warned = false;
  int32_t start = clocksecs();
  for (;;) {
    uint8_t k = pollkey();
    // A clock that has gone back gives a negative idle time, which meets
    // no limit until the clock has passed the start of the wait again.
    int32_t now = clocksecs();
    int32_t idle = elapsed(start, now);
    if (k == 0) {
      checktime();
      if (idle >= kbd.inactive_warn && !warned) {
        for (int i = 0; i < 5; i++) emitchar('\a');
        warned = true;
      }
      checkcarrier();
      if (idle < kbd.inactive_limit) conidle(sleeptime(start, now, warned));
    } else if (!filtered(k, mode)) {
      if (mode & IN_UPPER) k = upperkey(k);
      return k;
    }
    if (idle >= kbd.inactive_limit) break;
  }
  endinactive();
}

void endinactive() {
  logending(END_IDLE);
  out.ending = 1;
  putcoded("\r\nInactive too long.\r\n");
  osexit(0);
}

void checkstalled(uint32_t stalled_ms) {
  checktime();
  checkcarrier();
  if (kbd.stall_limit != 0 && stalled_ms / 1000 >= kbd.stall_limit) {
    logending(END_STALLED);
    out.ending = 1;
    osexit(STALL_EXIT);
  }
  if (stalled_ms / 1000 >= kbd.inactive_limit) endinactive();
}

void checktime() {
  if (issysop()) return;  // a sysop has no time limit
  int32_t e = elapsed(session.start_time, clocksecs());
  if (e <= session.time_left) return;  // negative too: the clock went back
  logending(END_TIME);
  out.ending = 1;
  putcoded("\x01_\n\x01r\x01hTime's up.\n");
  osexit(0);
}

void checkcarrier() {
  if (session.remote_port == 0) return;
  if (!conlost()) return;
  logending(END_HANGUP);
  osexit(0);
}

void checkhangup() {
  if (session.remote_port == 0) return;
  conidle(0);  // takes in a hang-up the console has yet to see
  checkcarrier();
}
