// Wrong passwords counted across connections, so that guessing costs the
// same however many connections a guesser opens and however early each
// hangs up.
//
// Per account: ACCOUNT.DAT's record counts the wrong passwords since the
// last right one (account.cc). At ACCOUNT_LOCKOUT the account is locked:
// no password is asked for any more until `mindlot-host passwd` gives it a
// new one, which clears the count.
//
// Per peer address: data/USER/LOGONS.DAT, PEER_SLOTS fixed records of
// PEER_RECORD (64) bytes, text ending in CR LF, only its owner may read:
//
//   bytes 0-44   the address, padded with blanks (all blanks: a free slot)
//        46-50   wrong passwords from it
//        52-61   the time of the last one, seconds since 1970
//
// An address lives in the slot its hash names or one of the PEER_PROBE
// after it; a new address takes a free slot there, or the one whose last
// failure is oldest. A count older than PEER_FORGET_SECS is forgotten. At
// PEER_LOCKOUT the address may not log on until its count is forgotten.
// The file's share lock keeps its records whole: a read of one record
// holds it shared, a change (a read and a write of one record, flushed
// before the lock goes) alone. Every connection reads its address's count
// before the name prompt, so a crowd of callers at once reads side by
// side; under ACCOUNT.LCK those reads took turns, and queued behind the
// flushed writes of new users' accounts (up to 100 ms for the prompt).
//
// A password is checked (serve.cc) only after a wait that grows with the
// larger of the two counts as they stand when it is given (none: no
// wait), so a caller who hangs up during the wait goes before the check
// and learns nothing, whichever the password was; a wrong one is counted
// on the disk before its answer is shown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hosttool.h"
#include "platform/platform.h"

namespace {

constexpr size_t PEER_RECORD = 64, PEER_SLOTS = 1024, PEER_PROBE = 8, PEER_ADDR_MAX = 45;

std::string peerspath(const Tree& t) {
  return datapath(t, "USER/LOGONS.DAT");
}

// The wait for LOGONS.DAT's share lock that another process holds.
uint32_t peerswait() {
  return static_cast<uint32_t>(hostwaits.account_lock_ms > 0 ? hostwaits.account_lock_ms : 0);
}

struct PeerRecord {
  std::string addr;  // empty for a free slot
  long failures = 0;
  long long last = 0;
};

bool parsepeer(const char* rec, PeerRecord* r) {
  *r = PeerRecord();
  if (rec[PEER_RECORD - 2] != '\r' || rec[PEER_RECORD - 1] != '\n') return false;
  size_t end = PEER_ADDR_MAX;
  while (end > 0 && rec[end - 1] == ' ') end--;
  for (size_t i = 0; i < end; i++)
    if (rec[i] <= ' ' || rec[i] > '~') return false;
  r->addr.assign(rec, end);
  char num[16];
  snprintf(num, sizeof num, "%.5s", rec + 46);
  r->failures = strtol(num, nullptr, 10);
  snprintf(num, sizeof num, "%.10s", rec + 52);
  r->last = strtoll(num, nullptr, 10);
  return true;
}

void formatpeer(const PeerRecord& r, char rec[PEER_RECORD]) {
  char text[PEER_RECORD + 16];
  snprintf(text, sizeof text, "%-45.45s %5ld %10lld", r.addr.c_str(), r.failures % 100000,
           r.last % 10000000000LL);
  memset(rec, ' ', PEER_RECORD);
  memcpy(rec, text, strlen(text) < PEER_RECORD - 2 ? strlen(text) : PEER_RECORD - 2);
  rec[PEER_RECORD - 2] = '\r';
  rec[PEER_RECORD - 1] = '\n';
}

size_t slotof(const std::string& addr) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : addr) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h % PEER_SLOTS;
}

// The slot of addr in the open file (its record in *r), or where it is to
// go. A record that does not read is taken as free.
size_t findpeer(int h, const std::string& addr, long long now, PeerRecord* r) {
  size_t home = slotof(addr), take = home;
  long long oldest = -1;
  for (size_t i = 0; i < PEER_PROBE; i++) {
    size_t slot = (home + i) % PEER_SLOTS;
    char rec[PEER_RECORD];
    PeerRecord p;
    long got = osreadat(h, static_cast<long>(slot * PEER_RECORD), rec, sizeof rec);
    if (got != static_cast<long>(sizeof rec) || !parsepeer(rec, &p)) p = PeerRecord();
    if (p.addr == addr) {
      *r = p;
      if (now - r->last >= PEER_FORGET_SECS) r->failures = 0;
      return slot;
    }
    long long age = p.addr.empty() ? -2 : p.last;  // a free slot before any other
    if (oldest == -1 || age < oldest) {
      oldest = age;
      take = slot;
    }
  }
  *r = PeerRecord();
  r->addr = addr;
  return take;
}

std::string peeraddr(const std::string& addr) {
  return addr.substr(0, PEER_ADDR_MAX);
}

}  // namespace

long peerfailures(const Tree& t, const std::string& addr) {
  FileHandle f(osopenwait(peerspath(t).c_str(), OPEN_READ | SHARE_DENY_WRITE, peerswait()));
  if (!f.ok()) return 0;
  PeerRecord r;
  findpeer(f.h, peeraddr(addr), static_cast<long long>(time(nullptr)), &r);
  return r.failures;
}

long countpeerfailure(const Tree& t, const std::string& addr) {
  std::string path = peerspath(t);
  FileHandle f(osopenwait(path.c_str(), OPEN_RDWR | SHARE_DENY_ALL | OPEN_CREATE | OPEN_PRIVATE,
                          peerswait()));
  if (!f.ok()) {
    failf("cannot open %s: %s", path.c_str(), oserrortext(oserror()));
    return -1;
  }
  long long now = static_cast<long long>(time(nullptr));
  PeerRecord r;
  size_t slot = findpeer(f.h, peeraddr(addr), now, &r);
  r.failures++;
  r.last = now;
  char rec[PEER_RECORD];
  formatpeer(r, rec);
  // The file is made whole the first time, every slot free.
  long length = oslength(f.h);
  if (length >= 0 && length < static_cast<long>(PEER_SLOTS * PEER_RECORD)) {
    std::string all;
    char free_rec[PEER_RECORD];
    formatpeer(PeerRecord(), free_rec);
    for (size_t i = static_cast<size_t>(length) / PEER_RECORD; i < PEER_SLOTS; i++)
      all.append(free_rec, sizeof free_rec);
    long from = static_cast<long>(length / PEER_RECORD * PEER_RECORD);
    if (oswriteat(f.h, from, all.data(), all.size()) != static_cast<long>(all.size())) length = -1;
  }
  if (length < 0 ||
      oswriteat(f.h, static_cast<long>(slot * PEER_RECORD), rec, sizeof rec) !=
          static_cast<long>(sizeof rec) ||
      !ossync(f.h)) {
    failf("cannot write %s: %s", path.c_str(), oserrortext(oserror()));
    return -1;
  }
  return r.failures;
}

long countaccountfailure(const Tree& t, uint16_t user) {
  Account after;
  if (!changeaccount(
          t, user,
          [](Account& a) {
            if (a.failures < 65535) a.failures++;
            return true;
          },
          &after))
    return -1;
  return after.failures;
}

void clearaccountfailures(const Tree& t, uint16_t user) {
  changeaccount(t, user, [](Account& a) {
    if (a.failures == 0) return false;  // nothing to write
    a.failures = 0;
    return true;
  });
}

long answerdelayms(long base_ms, long failures) {
  if (base_ms <= 0 || failures <= 0) return 0;
  long ms = base_ms;
  for (long i = 1; i < failures && ms < ANSWER_DELAY_MAX_MS; i++) ms *= 2;
  return ms < ANSWER_DELAY_MAX_MS ? ms : ANSWER_DELAY_MAX_MS;
}
