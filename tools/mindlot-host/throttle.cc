// Wrong passwords counted across connections, so that guessing costs the
// same however many connections a guesser opens and however early each
// hangs up, and so that the penalty falls on the guessing address before
// it falls on the account that others guess at.
//
// Per account: ACCOUNT.DAT's record counts the wrong passwords since the
// last right one, with the time of the last, the address of the first and
// whether another address gave some too (account.cc). At ACCOUNT_LOCKOUT,
// when they came from more than one address, the account is locked: no
// password is asked for until lock_secs (serve --lock) have passed since
// the last one, when the count is forgotten, or until `mindlot-host
// unlock` or `passwd` lifts it. One address alone never locks an account:
// its own limit stops it first, and the account's owner, calling from
// elsewhere, still gets in. A count whose time is not known (written by an
// older host) is kept until lifted.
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
// PEER_LOCKOUT the address may not log on until its count is forgotten
// or `mindlot-host unlock` lifts it. The file's share lock keeps its
// records whole: a read of one record holds it shared, a change (a read
// and a write of one record, flushed before the lock goes) alone. Every
// connection reads its address's count before the name prompt, so a crowd
// of callers at once reads side by side. A tunnel's address (Guesser) is
// not counted here: it is every caller's.
//
// A password is checked (serve.cc) only after a wait that grows with the
// counts as they stand when it is given (guessweight; none: no wait), so a
// caller who hangs up during the wait goes before the check and learns
// nothing, whichever the password was. After the wait the guess is taken
// (takeguess): under ACCOUNT.LCK, and LOGONS.DAT's lock inside it, both
// locks are looked at and the guess counted as a wrong password, and only
// then is the hash checked; a right one takes it back. Guesses given at
// one instant on many connections thus take turns at the count, and the
// ones past a limit are refused unchecked: a lock is never raced past.
#include <algorithm>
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
  // The two numbers as strtol reads them: white space, a sign, digits, and
  // 0 without one.
  char num[16];
  int64_t v;
  snprintf(num, sizeof num, "%.5s", rec + 46);
  Scan c = scantext(num);
  c.spaces();
  r->failures = c.number(INT64_MIN, INT64_MAX, &v, {0, 0, SIGN_ANY}) ? static_cast<long>(v) : 0;
  snprintf(num, sizeof num, "%.10s", rec + 52);
  c = scantext(num);
  c.spaces();
  r->last = c.number(INT64_MIN, INT64_MAX, &v, {0, 0, SIGN_ANY}) ? v : 0;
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
  return peerhash(addr) % PEER_SLOTS;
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

// One locked change of the address's record in LOGONS.DAT: change gets the
// record (an old count already forgotten) and returns false to leave the
// file as it is. False after a message when the file could not be had.
template <typename F>
bool changepeer(const Tree& t, const std::string& addr, long long now, F change) {
  std::string path = peerspath(t);
  FileHandle f(osopenwait(path.c_str(), OPEN_RDWR | SHARE_DENY_ALL | OPEN_CREATE | OPEN_PRIVATE,
                          peerswait()));
  if (!f.ok()) {
    failf("cannot open %s: %s", path.c_str(), oserrortext(oserror()));
    return false;
  }
  PeerRecord r;
  size_t slot = findpeer(f.h, peeraddr(addr), now, &r);
  if (!change(r)) return true;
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
    return false;
  }
  return true;
}

long long timenow() {
  return static_cast<long long>(time(nullptr));
}

}  // namespace

uint32_t peerhash(const std::string& addr) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : addr) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

long accountfailures(const Account& a, long long now, long lock_secs) {
  if (a.failures == 0) return 0;
  if (a.failed_at > 0 && now - a.failed_at >= lock_secs) return 0;
  return a.failures;
}

bool accountlocked(const Account& a, long long now, long lock_secs) {
  return a.addresses >= 2 && accountfailures(a, now, lock_secs) >= ACCOUNT_LOCKOUT;
}

long guessweight(const Account& a, long peer_failures, long long now, long lock_secs) {
  long account = a.addresses >= 2 ? accountfailures(a, now, lock_secs) : 0;
  return std::max(account, peer_failures);
}

void forgetfailures(Account* a) {
  a->failures = 0;
  a->failed_at = 0;
  a->failed_from = 0;
  a->addresses = 0;
}

long peerfailures(const Tree& t, const std::string& addr) {
  FileHandle f(osopenwait(peerspath(t).c_str(), OPEN_READ | SHARE_DENY_WRITE, peerswait()));
  if (!f.ok()) return 0;
  PeerRecord r;
  findpeer(f.h, peeraddr(addr), timenow(), &r);
  return r.failures;
}

long countpeerfailure(const Tree& t, const std::string& addr) {
  long long now = timenow();
  long count = -1;
  bool ok = changepeer(t, addr, now, [&](PeerRecord& r) {
    count = ++r.failures;
    r.last = now;
    return true;
  });
  return ok ? count : -1;
}

GuessVerdict takeguess(const Tree& t, uint16_t user, const Guesser& g, long long now,
                       Account* after, long* peer_after) {
  GuessVerdict verdict = GUESS_CHECK;
  *peer_after = 0;
  bool counted = changeaccount(
      t, user,
      [&](Account& a) {
        if (accountlocked(a, now, g.lock_secs)) {
          verdict = GUESS_ACCOUNT_LOCKED;
          return false;
        }
        if (!g.tunnel) {
          bool kept = changepeer(t, g.addr, now, [&](PeerRecord& r) {
            if (r.failures >= PEER_LOCKOUT) {
              verdict = GUESS_PEER_LOCKED;
              return false;
            }
            *peer_after = ++r.failures;
            r.last = now;
            return true;
          });
          if (!kept) verdict = GUESS_FAILED;
          if (verdict != GUESS_CHECK) return false;
        }
        // A count forgotten starts again from this guess's address.
        if (accountfailures(a, now, g.lock_secs) == 0) forgetfailures(&a);
        uint32_t from = peerhash(g.addr);
        if (a.failures == 0) {
          a.failed_from = from;
          a.addresses = g.tunnel ? 2 : 1;
        } else if (g.tunnel || a.failed_from != from) {
          a.addresses = 2;
        }
        if (a.failures < 65535) a.failures++;
        a.failed_at = now;
        return true;
      },
      after);
  if (!counted && verdict == GUESS_CHECK) verdict = GUESS_FAILED;
  return verdict;
}

void rightguess(const Tree& t, uint16_t user, const Guesser& g) {
  changeaccount(t, user, [](Account& a) {
    if (a.failures == 0 && a.addresses == 0) return false;  // nothing to write
    forgetfailures(&a);
    return true;
  });
  if (!g.tunnel)
    changepeer(t, g.addr, timenow(), [](PeerRecord& r) {
      if (r.failures == 0) return false;
      r.failures--;
      return true;
    });
}

long unlockaccount(const Tree& t, uint16_t user) {
  long before = 0;
  Account after;
  bool changed = changeaccount(
      t, user,
      [&](Account& a) {
        before = a.failures;
        if (a.failures == 0 && a.addresses == 0) return false;
        forgetfailures(&a);
        return true;
      },
      &after);
  Account now;
  if (!changed && !getaccount(t, user, &now)) return -1;
  return before;
}

long unlockpeer(const Tree& t, const std::string& addr) {
  long before = 0;
  bool ok = changepeer(t, addr, timenow(), [&](PeerRecord& r) {
    before = r.failures;
    if (r.failures == 0) return false;
    r.failures = 0;
    return true;
  });
  return ok ? before : -1;
}

long answerdelayms(long base_ms, long failures) {
  if (base_ms <= 0 || failures <= 0) return 0;
  long ms = base_ms;
  for (long i = 1; i < failures && ms < ANSWER_DELAY_MAX_MS; i++) ms *= 2;
  return ms < ANSWER_DELAY_MAX_MS ? ms : ANSWER_DELAY_MAX_MS;
}
