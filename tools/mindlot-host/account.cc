// The host's accounts and the credits the door hands back.
//
// ACCOUNT.DAT belongs to the host alone (the doors never open it). Line n
// holds user n's account, each line ending in CR LF:
//
//   CREDITS LEVEL [HASH]
//
// CREDITS a signed decimal of 32 bits, LEVEL 0 to 255, HASH the user's
// password as the system's crypt library encodes it ("$y$..." for
// yescrypt), absent while the user has chosen none. Users past the last
// line have no account yet and get a new user's values.
//
// Every change is one read-modify-write under data/USER/ACCOUNT.LCK: the
// writer takes a byte-range lock on that file, reads and checks the whole
// of ACCOUNT.DAT, writes the changed accounts to ACCOUNT.TMP, flushes it to
// the disk and renames it over ACCOUNT.DAT, then lets the lock go. Readers
// take no lock: a rename replaces the file in one step, so a reader sees
// the old accounts or the new, never half of each. A file that does not
// read as accounts (a line end other than CR LF or LF, a field out of
// range) is refused and left as it is, so a wrong reading is never written
// back over the other users' credits.
//
// MODUSER.DAT: the door leaves the credits a caller won in the node
// directory, one decimal number and nothing else. The host pays it after
// the door has ended and removes it only once the payment is on the disk.
// A payment that fails leaves it in place; the node's next visit pays it
// to the user of the node's last drop file before anything else, and does
// not start while it cannot.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "hosttool.h"
#include "platform/platform.h"

namespace {

constexpr unsigned ACCOUNT_LOCK_STEP_MS = 20;

std::string accountpath(const Tree& t) {
  return datapath(t, "USER/ACCOUNT.DAT");
}

// Reads a decimal field of s from *pos up to the next blank or the end:
// false unless it is digits (after an optional minus when negative_ok)
// with a value within lo..hi.
bool field(const std::string& s, size_t* pos, bool negative_ok, long long lo, long long hi,
           long long* value) {
  size_t i = *pos;
  bool minus = negative_ok && i < s.size() && s[i] == '-';
  if (minus) i++;
  size_t digits = 0;
  long long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (++digits > 11) return false;
    v = v * 10 + (s[i++] - '0');
  }
  if (digits == 0) return false;
  if (minus) v = -v;
  if (v < lo || v > hi) return false;
  *pos = i;
  *value = v;
  return true;
}

// One account line without its line end.
bool parseline(const std::string& line, Account* a) {
  size_t pos = 0;
  long long credits, level;
  if (!field(line, &pos, true, INT32_MIN, INT32_MAX, &credits)) return false;
  if (pos >= line.size() || line[pos++] != ' ') return false;
  if (!field(line, &pos, false, 0, 255, &level)) return false;
  a->credits = static_cast<int32_t>(credits);
  a->level = static_cast<int>(level);
  a->hash.clear();
  if (pos == line.size()) return true;
  if (line[pos++] != ' ' || pos == line.size()) return false;
  for (; pos < line.size(); pos++) {
    char c = line[pos];
    if (c <= ' ' || c > '~') return false;
    a->hash += c;
  }
  return true;
}

// Reads the accounts for a change; false after the message.
bool loadaccounts(const Tree& t, std::vector<Account>* accounts) {
  std::string path = accountpath(t), file;
  if (!readwhole(path, &file)) {
    failf("cannot read %s: %s", path.c_str(), oserrortext(oserror()));
    return false;
  }
  size_t bad = 0;
  if (!parseaccounts(file, accounts, &bad)) {
    failf(
        "%s line %zu is not an account (credits, level and a CR LF line end); the file is "
        "left as it is",
        path.c_str(), bad);
    return false;
  }
  return true;
}

}  // namespace

bool writeaccounts(const Tree& t, const std::vector<Account>& accounts) {
  std::string path = accountpath(t), tmp = datapath(t, "USER/ACCOUNT.TMP");
  std::string out = formataccounts(accounts);
  bool ok;
  {
    FileHandle f(
        osopen(tmp.c_str(), OPEN_WRITE | SHARE_DENY_ALL | OPEN_CREATE | OPEN_TRUNC | OPEN_PRIVATE));
    ok = f.ok() && oswrite(f.h, out.data(), out.size()) == static_cast<long>(out.size()) &&
         ossync(f.h);
  }
  if (ok) ok = osrename(tmp.c_str(), path.c_str());
  if (!ok) {
    osremove(tmp.c_str());
    failf("cannot write %s", path.c_str());
  }
  return ok;
}

bool readwhole(const std::string& path, std::string* bytes, bool* found) {
  bytes->clear();
  if (found) *found = false;
  FileHandle f(osopen(path.c_str(), OPEN_READ | SHARE_DENY_NONE));
  if (!f.ok()) return oserror() == DOSERR_FILE_NOT_FOUND || oserror() == DOSERR_PATH_NOT_FOUND;
  if (found) *found = true;
  long n = oslength(f.h);
  if (n < 0 || osseek(f.h, 0) != 0) return false;
  bytes->resize(static_cast<size_t>(n));
  return n == 0 || osread(f.h, bytes->data(), bytes->size()) == n;
}

bool parseaccounts(const std::string& file, std::vector<Account>* accounts, size_t* bad_line) {
  accounts->clear();
  size_t start = 0;
  while (start < file.size()) {
    size_t nl = file.find('\n', start);
    size_t end = nl == std::string::npos ? file.size() : nl;
    std::string line = file.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Account a;
    // A line without its line end is one cut short by a full disk.
    if (nl == std::string::npos || !parseline(line, &a)) {
      *bad_line = accounts->size() + 1;
      return false;
    }
    accounts->push_back(a);
    start = nl + 1;
  }
  return true;
}

std::string formataccounts(const std::vector<Account>& accounts) {
  std::string out;
  for (const Account& a : accounts) {
    char line[40];
    snprintf(line, sizeof line, "%ld %d", static_cast<long>(a.credits), a.level);
    out += line;
    if (!a.hash.empty()) out += " " + a.hash;
    out += "\r\n";
  }
  return out;
}

bool getaccount(const Tree& t, uint16_t number, Account* a) {
  *a = Account();
  std::string file;
  std::vector<Account> accounts;
  size_t bad;
  if (number == 0 || !readwhole(accountpath(t), &file) || !parseaccounts(file, &accounts, &bad))
    return false;
  if (number <= accounts.size()) *a = accounts[number - 1u];
  return true;
}

AccountLock::AccountLock(const Tree& t) {
  std::string path = datapath(t, "USER/ACCOUNT.LCK");
  FileHandle f(osopen(path.c_str(), OPEN_RDWR | SHARE_DENY_NONE | OPEN_CREATE));
  if (!f.ok()) {
    failf("cannot open %s: %s", path.c_str(), oserrortext(oserror()));
    return;
  }
  for (unsigned waited = 0;; waited += ACCOUNT_LOCK_STEP_MS) {
    if (oslock(f.h, 0, 1)) break;
    if (static_cast<int>(waited) >= hostwaits.account_lock_ms) {
      failf("%s stays locked by another process", path.c_str());
      return;
    }
    sleepms(ACCOUNT_LOCK_STEP_MS);
  }
  // Closing the handle lets the lock go, on every path out.
  h = f.h;
  f.h = -1;
}

AccountLock::~AccountLock() {
  if (h >= 0) osclose(h);
}

bool changeaccountfn(const Tree& t, uint16_t number, bool (*change)(Account&, void*), void* ctx,
                     Account* after) {
  if (number == 0) return false;
  AccountLock lock(t);
  std::vector<Account> accounts;
  if (!lock.held() || !loadaccounts(t, &accounts)) return false;
  if (accounts.size() < number) accounts.resize(number);
  Account& a = accounts[number - 1u];
  if (!change(a, ctx)) return false;
  if (!writeaccounts(t, accounts)) return false;
  if (after) *after = a;
  return true;
}

bool setaccount(const Tree& t, uint16_t number, int32_t add_credits, const int* level,
                Account* after) {
  return changeaccount(
      t, number,
      [&](Account& a) {
        int64_t sum = static_cast<int64_t>(a.credits) + add_credits;
        if (sum < INT32_MIN || sum > INT32_MAX) {
          failf("user %u's credits would leave the range of the account file", number);
          return false;
        }
        a.credits = static_cast<int32_t>(sum);
        if (level) a.level = *level;
        return true;
      },
      after);
}

bool parsemoduser(const std::string& text, int32_t* credits) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  size_t pos = 0;
  long long v;
  if (!field(s, &pos, false, 0, MAX_DOOR_CREDITS, &v) || pos != s.size()) return false;
  *credits = static_cast<int32_t>(v);
  return true;
}

std::string setaside(const Tree& t, int node) {
  // MODUSER.BAD first, then MODUSER.B01 to .B99: a second win set aside on
  // the node must not take the place of the first, which is still owed.
  std::string from = nodedir(t, node) + "MODUSER.DAT";
  for (int i = 0; i < 100; i++) {
    char ext[8];
    snprintf(ext, sizeof ext, i == 0 ? "BAD" : "B%02d", i);
    std::string aside = nodedir(t, node) + "MODUSER." + ext;
    if (fileexists(aside.c_str())) continue;
    if (!osrename(from.c_str(), aside.c_str())) break;
    return aside;
  }
  return std::string();
}

Payment applycredits(const Tree& t, int node, uint16_t user, Account* after) {
  std::string path = nodedir(t, node) + "MODUSER.DAT";
  Payment p;
  std::string text;
  bool found;
  if (!readwhole(path, &text, &found)) {
    failf("cannot read %s: %s", path.c_str(), oserrortext(oserror()));
    p.pending = p.failed = true;
    return p;
  }
  if (!found) return p;  // nothing won
  p.pending = true;
  if (!parsemoduser(text, &p.credits)) {
    // Not a number the door writes: kept aside for the sysop, never paid
    // as some other number and never paid to the next caller.
    std::string aside = setaside(t, node);
    if (aside.empty()) aside = path;
    failf("%s does not hold a number of credits from 0 to %ld; kept as %s and not paid",
          path.c_str(), static_cast<long>(MAX_DOOR_CREDITS), aside.c_str());
    p.credits = 0;
    p.failed = true;
    return p;
  }
  if (p.credits != 0 && !setaccount(t, user, p.credits, nullptr, after)) {
    p.failed = true;
    return p;
  }
  if (!osremove(path.c_str())) {
    // Paid; a file left behind would be paid again.
    failf("cannot remove %s after paying it", path.c_str());
  }
  return p;
}
