// The host's accounts and the credits the door hands back.
//
// ACCOUNT.DAT belongs to the host alone (the doors never open it) and only
// its owner may read it: it holds the password hashes. It is a file of
// fixed records of ACCOUNT_RECORD (256) bytes, text that a sysop can read,
// each ending in CR LF. Record 0 is the header, "MINDLOT ACCOUNTS 2"
// padded with blanks; record n, at offset n * 256, is user n's account:
//
//   bytes   0-10  credits, a signed decimal of 32 bits, right-aligned
//          12-14  security level, 0 to 255
//          16-20  wrong passwords given since the last right one
//          22-24  the last payment: node (0 for none),
//          26-41    the inode and
//          43-58    the modification time (ns) of its MODUSER.DAT, in
//                   hexadecimal, and
//          60-67    its credits
//          69-253 the password's hash as the system's crypt library
//                 encodes it ("$y$..." for yescrypt), padded with blanks;
//                 all blanks while the user has chosen none
//
// with a blank between the fields. While there are wrong passwords on
// record, the end of the hash's bytes says where they came from, for the
// lock that ends by itself (throttle.cc); the hash then ends before 231:
//
//         232-241 the time of the last wrong password, seconds since 1970
//         243-250 the hash of the address of the first, hexadecimal
//             252 1: all from that address, 2: from more than one
//
// A record without them (all blanks there, as an older host wrote every
// record) has none of that known: its wrong passwords count as from more
// than one address, at a time unknown, so its lock stays until lifted. A user whose record lies
// past the end of the file has no account yet and gets a new user's values.
//
// Reading one account is one read of its record, and changing one is one
// write of it in place, under data/USER/ACCOUNT.LCK (a byte-range lock on
// its first byte, which readers take too, so that no reader sees a record
// half written), flushed to the disk before the lock goes. The cost is the
// same for the first user and the 65,535th.
//
// The payment of a win. The door leaves the credits a caller won in
// MODUSER.DAT in the node directory, one decimal number. Paying it is, under
// the account lock: read MODUSER.DAT and take its identity (inode and
// modification time); read the winner's record; unless the record's last
// payment is this very file, add the credits and name the file as the last
// payment, in one write of the record; then remove MODUSER.DAT. The credits
// and the mark that this file is paid reach the disk in the same write of
// one record, which never crosses a sector, so a host that dies at any step
// and pays again finds either no payment (and pays) or its own mark (and
// only removes the file): paid exactly once. Before a record's mark is
// replaced by a new payment's, the file the old mark names is removed if
// it is still there with that identity (it was paid, and only its removal
// was cut off): a user may win on another node before the first node's
// next visit settles its file. No door can write a new MODUSER.DAT on that
// node meanwhile: its next visit settles under the same lock first.
//
// The old format, a text line "CREDITS LEVEL [HASH]" per user, is read as
// it is until the first change, which converts the whole file once:
// written to ACCOUNT.TMP, flushed and renamed over it. A file that reads as
// neither (a line end other than CR LF or LF, a field out of range, a
// record cut short) is refused and left as it is, so a wrong reading is
// never written back over the other users' credits.
//
// A payment that fails leaves MODUSER.DAT in place; the node's next visit
// pays it to the user of the node's last drop file before anything else,
// and does not start while it cannot.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "hosttool.h"
#include "platform/platform.h"

namespace {

constexpr char kHeader[] = "MINDLOT ACCOUNTS 2";
constexpr size_t HASH_AT = 69, HASH_END = ACCOUNT_RECORD - 2;
// Where the wrong passwords' time, address and spread lie, when given.
constexpr size_t FAILED_AT = 232, FAILED_FROM = 243, ADDRESSES = 252, LOCKINFO = 231;

std::string accountpath(const Tree& t) {
  return datapath(t, "USER/ACCOUNT.DAT");
}

// Reads a decimal field of s from *pos up to the next blank or the end:
// false unless it is digits (after an optional minus when negative_ok)
// with a value within lo..hi.
bool field(const std::string& s, size_t* pos, bool negative_ok, long long lo, long long hi,
           long long* value) {
  Scan c{s.data() + *pos, s.data() + s.size()};
  int64_t v;
  if (!c.number(lo, hi, &v, {0, 11, negative_ok ? SIGN_MINUS : SIGN_NONE})) return false;
  *pos = static_cast<size_t>(c.p - s.data());
  *value = v;
  return true;
}

// A field of a record: width bytes at p, blanks and then a decimal (base
// 10) or hexadecimal digits (base 16) filling it to its end.
bool fixedfield(const char* p, size_t width, int base, bool negative_ok, long long lo, long long hi,
                long long* value) {
  Scan f{p, p + width};
  while (f.lit(' ')) {
  }
  if (f.done()) return false;
  if (base == 10) {
    int64_t v;
    if (!f.number(lo, hi, &v, {0, 0, negative_ok ? SIGN_MINUS : SIGN_NONE}) || !f.done())
      return false;
    *value = v;
    return true;
  }
  unsigned long long v = 0;
  for (; !f.done(); f.p++) {
    char c = *f.p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  *value = static_cast<long long>(v);
  return true;
}

// One line of the old format without its line end.
bool parseline(const std::string& line, Account* a) {
  size_t pos = 0;
  long long credits, level;
  if (!field(line, &pos, true, INT32_MIN, INT32_MAX, &credits)) return false;
  if (pos >= line.size() || line[pos++] != ' ') return false;
  if (!field(line, &pos, false, 0, 255, &level)) return false;
  *a = Account();
  a->credits = static_cast<int32_t>(credits);
  a->level = static_cast<int>(level);
  if (pos == line.size()) return true;
  if (line[pos++] != ' ' || pos == line.size()) return false;
  for (; pos < line.size(); pos++) {
    char c = line[pos];
    if (c <= ' ' || c > '~') return false;
    a->hash += c;
  }
  return a->hash.size() <= ACCOUNT_HASH_MAX;
}

bool isheader(const char* rec) {
  char want[ACCOUNT_RECORD];
  memset(want, ' ', sizeof want);
  memcpy(want, kHeader, sizeof kHeader - 1);
  want[ACCOUNT_RECORD - 2] = '\r';
  want[ACCOUNT_RECORD - 1] = '\n';
  return memcmp(rec, want, sizeof want) == 0;
}

// The old format's lines; false with the number of the first line that is
// not an account.
bool parseoldaccounts(const std::string& file, std::vector<Account>* accounts, size_t* bad_line) {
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

// The accounts file, open for one look or change under the lock: the
// handle, and whether it is still in the old format (then all of it is in
// old, read).
struct AccountFile {
  FileHandle f;
  bool old_format = false;
  std::vector<Account> old;
};

void badfile(const std::string& path, size_t line, bool old_format) {
  if (old_format)
    failf(
        "%s line %zu is not an account (credits, level and a CR LF line end); the file is "
        "left as it is",
        path.c_str(), line);
  else
    failf("%s record %zu is not an account; the file is left as it is", path.c_str(), line);
}

// Opens ACCOUNT.DAT (a missing one is made, with its header, when make)
// and tells its format; false after the message. The caller holds the lock.
bool openaccounts(const Tree& t, bool make, AccountFile* af) {
  std::string path = accountpath(t);
  af->f.h = osopen(path.c_str(), (make ? OPEN_RDWR | OPEN_CREATE : OPEN_READ) | SHARE_DENY_NONE |
                                     (make ? OPEN_PRIVATE : 0));
  if (!af->f.ok()) {
    if (!make && oserror() == DOSERR_FILE_NOT_FOUND) return true;  // no accounts yet
    failf("cannot open %s: %s", path.c_str(), oserrortext(oserror()));
    return false;
  }
  char head[ACCOUNT_RECORD];
  long got = osreadat(af->f.h, 0, head, sizeof head);
  if (got < 0) {
    failf("cannot read %s: %s", path.c_str(), oserrortext(oserror()));
    return false;
  }
  if (got == 0) {
    if (!make) return true;
    std::vector<Account> none;
    std::string out = formataccounts(none);
    if (oswriteat(af->f.h, 0, out.data(), out.size()) != static_cast<long>(out.size()) ||
        !ossync(af->f.h)) {
      failf("cannot write %s: %s", path.c_str(), oserrortext(oserror()));
      return false;
    }
    return true;
  }
  if (got == static_cast<long>(sizeof head) && isheader(head)) return true;
  // The old format: read whole, once, until the first change converts it.
  af->old_format = true;
  std::string file;
  size_t bad = 0;
  if (!readwhole(path, &file) || !parseoldaccounts(file, &af->old, &bad)) {
    if (bad)
      badfile(path, bad, true);
    else
      failf("cannot read %s: %s", path.c_str(), oserrortext(oserror()));
    return false;
  }
  return true;
}

// User n's account from an open file; false after the message when its
// record is not one. *whole (when given) tells whether there is a whole
// record for the user.
bool readaccount(const Tree& t, AccountFile& af, uint16_t number, Account* a,
                 bool* whole = nullptr) {
  *a = Account();
  // No file at all is a host that keeps no accounts yet (a user file of
  // its own brought to the tool): each user has a new user's, as whole.
  if (whole) *whole = !af.f.ok();
  if (!af.f.ok()) return true;
  if (af.old_format) {
    if (number <= af.old.size()) *a = af.old[number - 1u];
    if (whole) *whole = number <= af.old.size();
    return true;
  }
  char rec[ACCOUNT_RECORD];
  long got = osreadat(af.f.h, static_cast<long>(number) * static_cast<long>(ACCOUNT_RECORD), rec,
                      sizeof rec);
  if (got < 0) {
    failf("cannot read %s: %s", accountpath(t).c_str(), oserrortext(oserror()));
    return false;
  }
  // Past the end, or a record whose writing was cut short and reported
  // as failed: no account yet.
  if (got < static_cast<long>(sizeof rec)) return true;
  if (!parseaccountrecord(rec, a)) {
    badfile(accountpath(t), number, false);
    return false;
  }
  if (whole) *whole = true;
  return true;
}

// Puts the old format's accounts in the new format in place of the file.
bool convertaccounts(const Tree& t, AccountFile& af) {
  if (!writeaccounts(t, af.old)) return false;
  af.f.close();
  af.old_format = false;
  af.old.clear();
  return openaccounts(t, true, &af) && !af.old_format;
}

// Writes user n's record in place, and the new user's records of any gap
// before it, in one write; flushed. False after the message.
bool writeaccount(const Tree& t, AccountFile& af, uint16_t number, const Account& a) {
  if (af.old_format && !convertaccounts(t, af)) return false;
  std::string path = accountpath(t);
  long length = oslength(af.f.h);
  if (length < 0) {
    failf("cannot read %s: %s", path.c_str(), oserrortext(oserror()));
    return false;
  }
  long at = static_cast<long>(number) * static_cast<long>(ACCOUNT_RECORD);
  long from = length / static_cast<long>(ACCOUNT_RECORD) * static_cast<long>(ACCOUNT_RECORD);
  if (from > at) from = at;
  // A file that ends before the records of users NAME.DAT names (cut
  // short) gets no new user's records in that gap: they would be whole
  // records without a password, which a first logon hands to whoever types
  // the name. (NAME.DAT is counted without its lock, which the caller may
  // hold; a file of its header alone, as one made for the first account,
  // is a host without accounts yet.)
  if (from < at && length > static_cast<long>(ACCOUNT_RECORD) &&
      static_cast<size_t>(from / static_cast<long>(ACCOUNT_RECORD)) <= usercount(t, false)) {
    failf(
        "%s ends before user %u's record (at user %ld's): it has been cut short or damaged; "
        "nothing is written past its end until it is restored from a backup",
        path.c_str(), static_cast<unsigned>(number), from / static_cast<long>(ACCOUNT_RECORD));
    return false;
  }
  std::string out;
  char rec[ACCOUNT_RECORD];
  formataccountrecord(Account(), rec);
  for (long off = from; off < at; off += static_cast<long>(ACCOUNT_RECORD))
    out.append(rec, sizeof rec);
  if (!formataccountrecord(a, rec)) {
    failf("user %u's password hash is longer than %s holds", number, path.c_str());
    return false;
  }
  out.append(rec, sizeof rec);
  if (oswriteat(af.f.h, from, out.data(), out.size()) != static_cast<long>(out.size()) ||
      !ossync(af.f.h)) {
    failf("cannot write %s: %s", path.c_str(), oserrortext(oserror()));
    // What the write put past the end is cut off again, to the last whole
    // record: a gap whose records are whole holds a new user's values
    // only, and no part of a record is left.
    if (from + static_cast<long>(out.size()) > length)
      ostruncate(af.f.h, std::max(from, length / static_cast<long>(ACCOUNT_RECORD) *
                                            static_cast<long>(ACCOUNT_RECORD)));
    return false;
  }
  return true;
}

bool samefile(const PaidMark& m, int node, const FileId& id, int32_t credits) {
  return m.node == node && m.inode == id.inode && m.mtime_ns == id.mtime_ns && m.credits == credits;
}

// The MODUSER.DAT a record's last payment names, removed when it is still
// there: paid, but its removal was cut off.
void removepaid(const Tree& t, const PaidMark& m) {
  if (m.node == 0 || m.node > t.nodes) return;
  std::string path = nodedir(t, m.node) + "MODUSER.DAT";
  FileId id;
  std::string text;
  int32_t credits;
  {
    FileHandle f(osopen(path.c_str(), OPEN_READ | SHARE_DENY_NONE));
    if (!f.ok() || !osfileid(f.h, &id)) return;
    char buf[32];
    long got = osread(f.h, buf, sizeof buf);
    if (got <= 0) return;
    text.assign(buf, static_cast<size_t>(got));
  }
  if (parsemoduser(text, &credits) && samefile(m, m.node, id, credits)) osremove(path.c_str());
}

// Where a record's wrong passwords came from, in bytes 231-253.
bool parselockinfo(const char* rec, Account* a) {
  long long at, from, spread;
  if (rec[LOCKINFO] != ' ' || rec[FAILED_FROM - 1] != ' ' || rec[ADDRESSES - 1] != ' ' ||
      rec[ADDRESSES + 1] != ' ' ||
      !fixedfield(rec + FAILED_AT, 10, 10, false, 1, 9999999999LL, &at) ||
      !fixedfield(rec + FAILED_FROM, 8, 16, false, 0, 0, &from) ||
      !fixedfield(rec + ADDRESSES, 1, 10, false, 1, 2, &spread))
    return false;
  a->failed_at = at;
  a->failed_from = static_cast<uint32_t>(from);
  a->addresses = static_cast<uint8_t>(spread);
  return true;
}

void formatlockinfo(const Account& a, char rec[ACCOUNT_RECORD]) {
  if (a.failed_at <= 0 || a.failed_at > 9999999999LL || a.addresses < 1 || a.addresses > 2)
    return;  // nothing known: the blanks say so
  char text[32];
  snprintf(text, sizeof text, "%10lld %08x %u", static_cast<long long>(a.failed_at),
           static_cast<unsigned>(a.failed_from), static_cast<unsigned>(a.addresses));
  memcpy(rec + FAILED_AT, text, ADDRESSES + 1 - FAILED_AT);
}

}  // namespace

bool parseaccountrecord(const char* rec, Account* a) {
  *a = Account();
  if (rec[ACCOUNT_RECORD - 2] != '\r' || rec[ACCOUNT_RECORD - 1] != '\n') return false;
  for (size_t gap : {11, 15, 21, 25, 42, 59, 68})
    if (rec[gap] != ' ') return false;
  long long credits, level, failures, node, inode, mtime, paid;
  if (!fixedfield(rec, 11, 10, true, INT32_MIN, INT32_MAX, &credits) ||
      !fixedfield(rec + 12, 3, 10, false, 0, 255, &level) ||
      !fixedfield(rec + 16, 5, 10, false, 0, 65535, &failures) ||
      !fixedfield(rec + 22, 3, 10, false, 0, 255, &node) ||
      !fixedfield(rec + 26, 16, 16, false, 0, 0, &inode) ||
      !fixedfield(rec + 43, 16, 16, false, 0, 0, &mtime) ||
      !fixedfield(rec + 60, 8, 10, false, 0, MAX_DOOR_CREDITS, &paid))
    return false;
  a->credits = static_cast<int32_t>(credits);
  a->level = static_cast<int>(level);
  a->failures = static_cast<uint16_t>(failures);
  a->paid.node = static_cast<uint8_t>(node);
  a->paid.inode = static_cast<uint64_t>(inode);
  a->paid.mtime_ns = static_cast<int64_t>(mtime);
  a->paid.credits = static_cast<int32_t>(paid);
  size_t end = HASH_AT;
  while (end < HASH_END && rec[end] > ' ' && rec[end] <= '~') end++;
  size_t blank = end;
  while (blank < HASH_END && rec[blank] == ' ') blank++;
  a->hash.assign(rec + HASH_AT, end - HASH_AT);
  if (blank == HASH_END) {
    // No word of where the wrong passwords came from.
    if (a->failures > 0) a->addresses = 2;
    return true;
  }
  return end <= LOCKINFO && parselockinfo(rec, a);
}

bool formataccountrecord(const Account& a, char rec[ACCOUNT_RECORD]) {
  char fixed[128];
  int n =
      snprintf(fixed, sizeof fixed, "%11ld %3d %5u %3u %016llx %016llx %8ld ",
               static_cast<long>(a.credits), a.level, static_cast<unsigned>(a.failures),
               static_cast<unsigned>(a.paid.node), static_cast<unsigned long long>(a.paid.inode),
               static_cast<unsigned long long>(a.paid.mtime_ns), static_cast<long>(a.paid.credits));
  memset(rec, ' ', ACCOUNT_RECORD);
  // Each field within its range fills its width exactly.
  bool fits = n == static_cast<int>(HASH_AT) && a.hash.size() <= ACCOUNT_HASH_MAX;
  if (fits) memcpy(rec, fixed, HASH_AT);
  if (fits) memcpy(rec + HASH_AT, a.hash.data(), a.hash.size());
  // A hash too long to leave room for them (from a host before them) goes
  // without: its wrong passwords then read as from anywhere, at any time.
  if (fits && a.failures > 0 && a.hash.size() <= LOCKINFO - HASH_AT) formatlockinfo(a, rec);
  rec[ACCOUNT_RECORD - 2] = '\r';
  rec[ACCOUNT_RECORD - 1] = '\n';
  return fits;
}

bool writeaccounts(const Tree& t, const std::vector<Account>& accounts) {
  std::string path = accountpath(t), tmp = datapath(t, "USER/ACCOUNT.TMP");
  std::string out = formataccounts(accounts);
  bool ok = out.size() == (accounts.size() + 1) * ACCOUNT_RECORD;
  if (!ok) failf("a password hash is longer than %s holds", path.c_str());
  // A temporary file left by a host that died (or anything planted in its
  // place) is removed and the new one made exclusively with its mode; the
  // caller holds the lock.
  if (ok) ok = osreplacewhole(path.c_str(), tmp.c_str(), MODE_PRIVATE, out.data(), out.size());
  if (!ok) failf("cannot write %s", path.c_str());
  return ok;
}

bool readwhole(const std::string& path, std::string* bytes) {
  bytes->clear();
  WholeFile w;
  uint8_t got = osreadwhole(path.c_str(), OPEN_READ | SHARE_DENY_NONE, LONG_MAX, &w);
  if (got == WHOLE_MISSING) return true;
  if (got != WHOLE_READ) return false;
  bytes->assign(w.bytes, w.n);
  return true;
}

bool parseaccounts(const std::string& file, std::vector<Account>* accounts, size_t* bad_line) {
  accounts->clear();
  if (file.size() < ACCOUNT_RECORD || !isheader(file.data()))
    return parseoldaccounts(file, accounts, bad_line);
  size_t records = file.size() / ACCOUNT_RECORD;
  for (size_t n = 1; n < records; n++) {
    Account a;
    if (!parseaccountrecord(file.data() + n * ACCOUNT_RECORD, &a)) {
      *bad_line = n;
      return false;
    }
    accounts->push_back(a);
  }
  // A record cut short at the end is one whose write failed: no account.
  return true;
}

std::string formataccounts(const std::vector<Account>& accounts) {
  std::string out(ACCOUNT_RECORD, ' ');
  memcpy(out.data(), kHeader, sizeof kHeader - 1);
  out[ACCOUNT_RECORD - 2] = '\r';
  out[ACCOUNT_RECORD - 1] = '\n';
  for (const Account& a : accounts) {
    char rec[ACCOUNT_RECORD];
    if (!formataccountrecord(a, rec)) break;
    out.append(rec, sizeof rec);
  }
  return out;
}

std::string formatoldaccounts(const std::vector<Account>& accounts) {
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

bool getaccount(const Tree& t, uint16_t number, Account* a, bool* whole) {
  *a = Account();
  if (whole) *whole = false;
  if (number == 0) return false;
  AccountLock lock(t);
  AccountFile af;
  return lock.held() && openaccounts(t, false, &af) && readaccount(t, af, number, a, whole);
}

void damagedaccount(const Tree& t, uint16_t number, const std::string& name, std::string* line) {
  char text[1200];
  snprintf(text, sizeof text,
           "%s holds no whole account for user #%u (%s), whom %s names: the account file has "
           "been cut short or damaged, and the user is refused rather than given a new account "
           "that anyone typing the name could take. Restore %s from a backup (the users after "
           "the last whole record are refused the same way until then)",
           accountpath(t).c_str(), static_cast<unsigned>(number), name.c_str(),
           datapath(t, "USER/NAME.DAT").c_str(), accountpath(t).c_str());
  failf("%s", text);
  if (line) *line = text;
}

bool dropaccount(const Tree& t, uint16_t number) {
  AccountLock lock(t);
  AccountFile af;
  if (!lock.held() || !openaccounts(t, true, &af) || af.old_format) return false;
  long at = static_cast<long>(number) * static_cast<long>(ACCOUNT_RECORD);
  long length = oslength(af.f.h);
  // The last record is cut off, which needs no room on a full disk.
  if (length >= at && length <= at + static_cast<long>(ACCOUNT_RECORD))
    return ostruncate(af.f.h, at) && ossync(af.f.h);
  return writeaccount(t, af, number, Account());
}

bool unusedaccount(const Account& a) {
  Account fresh;
  return a.credits == fresh.credits && a.level == fresh.level && a.failures == 0 &&
         a.paid.node == 0 && a.hash.empty();
}

AccountLock::AccountLock(const Tree& t) {
  std::string path = datapath(t, "USER/ACCOUNT.LCK");
  FileHandle f(openown(path, OPEN_RDWR | SHARE_DENY_NONE | OPEN_CREATE));
  if (!f.ok()) {
    failf("cannot open %s: %s", path.c_str(), oserrortext(oserror()));
    return;
  }
  // Waited for in the kernel, which hands the lock on the moment it is let
  // go: a crowd of logons at once each waits only as long as the holders
  // before it hold it.
  if (!oslockwait(f.h, 0, 1, static_cast<uint32_t>(std::max(hostwaits.account_lock_ms, 0)))) {
    failf("%s stays locked by another process", path.c_str());
    return;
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
  AccountFile af;
  Account a;
  if (!lock.held() || !openaccounts(t, true, &af) || !readaccount(t, af, number, &a)) return false;
  if (!change(a, ctx)) return false;
  if (!writeaccount(t, af, number, a)) return false;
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

bool putaccount(const Tree& t, uint16_t number, const Account& a) {
  return changeaccount(t, number, [&](Account& rec) {
    rec = a;
    return true;
  });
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
  FileId id{};
  {
    FileHandle f(osopen(path.c_str(), OPEN_READ | SHARE_DENY_NONE));
    if (!f.ok()) {
      if (oserror() == DOSERR_FILE_NOT_FOUND || oserror() == DOSERR_PATH_NOT_FOUND)
        return p;  // nothing won
      failf("cannot read %s: %s", path.c_str(), oserrortext(oserror()));
      p.pending = p.failed = true;
      return p;
    }
    p.pending = true;
    char buf[64];
    long got = osfileid(f.h, &id) ? osread(f.h, buf, sizeof buf) : -1;
    if (got < 0) {
      failf("cannot read %s: %s", path.c_str(), oserrortext(oserror()));
      p.failed = true;
      return p;
    }
    text.assign(buf, static_cast<size_t>(got));
  }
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
  if (p.credits != 0) {
    AccountLock lock(t);
    AccountFile af;
    Account a;
    if (!lock.held() || !openaccounts(t, true, &af) || !readaccount(t, af, user, &a)) {
      p.failed = true;
      return p;
    }
    if (!samefile(a.paid, node, id, p.credits)) {
      int64_t sum = static_cast<int64_t>(a.credits) + p.credits;
      if (sum > INT32_MAX) {
        failf("user %u's credits would leave the range of the account file", user);
        p.failed = true;
        return p;
      }
      removepaid(t, a.paid);
      a.credits = static_cast<int32_t>(sum);
      a.paid = PaidMark{static_cast<uint8_t>(node), id.inode, id.mtime_ns, p.credits};
      if (!writeaccount(t, af, user, a)) {
        p.failed = true;
        return p;
      }
    }
    if (after) *after = a;
    // Removed under the lock, before another payment to the user can
    // look for it as the one its mark names.
    if (!osremove(path.c_str())) failf("cannot remove %s after paying it", path.c_str());
    return p;
  }
  if (!osremove(path.c_str())) failf("cannot remove %s", path.c_str());  // no credits in it
  return p;
}
