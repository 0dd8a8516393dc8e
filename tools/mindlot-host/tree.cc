// The host tree: node records, users and accounts, the drop file, the
// credits the door hands back, and messages left for nodes and users.
//
// The host shares these files with the doors on every node, so it follows
// their rules. NODE.DAB is opened deny-none for each operation, and a
// record is changed only as lock, read, change, write, unlock of its 15
// bytes (readnodefrom and writenodeto), with the decision taken on the
// locked read. Each operation opens its own handle: the record locks
// belong to the open file, so a handle shared with a forked child would let
// the two take the same lock at once. NAME.DAT and the message files are
// opened as nopen opens them: readers share, a writer holds the file
// alone, and a file held by another node is waited for (NAME.DAT's share
// lock in the kernel, opennames). ACCOUNT.DAT is the host's alone
// (account.cc).
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/host.h"
#include "hosttool.h"
#include "platform/platform.h"
#include "session/dropfile.h"
#include "session/sysdrop.h"

namespace fs = std::filesystem;

namespace {

constexpr int RECORD_WAIT_STEP_MS = 10;

// The flags that belong to one caller's visit and go when the node is free.
constexpr uint16_t VISIT_FLAGS =
    NF_ANONYMOUS | NF_INTERRUPT | NF_USER_MSG | NF_DONT_BUG | NF_NODE_MSG;

// Record length of NAME.DAT's name field, as the doors probe it; a file
// too short to tell gets 25, the length this host writes.
uint8_t reclenof(int handle) {
  uint8_t reclen = namereclen(handle);
  return reclen ? reclen : NAME_MAX_LEN;
}

std::string namespath(const Tree& t) {
  return datapath(t, "USER/NAME.DAT");
}

// NAME.DAT opened as nopen opens it, readers sharing and a writer alone,
// but with the share lock waited for in the kernel, taken the moment its
// holders let go. nopen's tries every 55 ms give up after about two
// seconds, which a crowd of new users at once, each added under the lock
// with its account flushed, outlasted: a caller of 255 was told that the
// user file could not be had.
int opennames(const Tree& t, unsigned access) {
  unsigned plain = access & OPEN_ACCESS_MASK;
  unsigned share = plain == NOPEN_READ ? SHARE_DENY_WRITE : SHARE_DENY_ALL;
  return osopenwait(namespath(t).c_str(), plain | share | (access & OPEN_CREATE),
                    static_cast<uint32_t>(std::max(hostwaits.account_lock_ms, 0)));
}

// The record of a node whose caller has gone: waiting, nothing of the
// visit left in it.
void freerecord(NodeRecord& r) {
  r.status = STATUS_WAITING;
  r.action = 0;
  r.user = 0;
  r.rate = 0;
  r.param = 0;
  r.flags &= static_cast<uint16_t>(~VISIT_FLAGS);
}

}  // namespace

bool opentree(const std::string& dir, Tree* t) {
  t->root = dir;
  while (t->root.size() > 1 && t->root.back() == '/') t->root.pop_back();
  std::error_code ec;
  auto size = fs::file_size(nodepath(*t), ec);
  if (ec) {
    failf("%s is not a host tree (no ctrl/NODE.DAB); create one with mindlot-host init %s",
          dir.c_str(), dir.c_str());
    return false;
  }
  t->nodes = static_cast<int>(std::min<uintmax_t>(size / NODE_RECORD_SIZE, 255));
  if (t->nodes == 0) {
    failf("%s holds no node records", nodepath(*t).c_str());
    return false;
  }
  return true;
}

std::string nodepath(const Tree& t) {
  return t.root + "/ctrl/NODE.DAB";
}

std::string nodedir(const Tree& t, int node) {
  return t.root + "/node" + std::to_string(node) + "/";
}

std::string doordir(const Tree& t) {
  return t.root + "/door";
}

std::string datapath(const Tree& t, const char* rel) {
  return t.root + "/data/" + rel;
}

std::string usermsgpath(const Tree& t, unsigned user) {
  char name[16];
  msgname(name, sizeof name, true, user);
  return datapath(t, (std::string(MSG_DIR) + "/" + name).c_str());
}

std::string nodemsgpath(const Tree& t, unsigned node) {
  char name[16];
  msgname(name, sizeof name, false, node);
  return datapath(t, (std::string(MSG_DIR) + "/" + name).c_str());
}

bool readrecord(const Tree& t, int node, NodeRecord* r) {
  FileHandle f(osopen(nodepath(t).c_str(), OPEN_RDWR | SHARE_DENY_NONE));
  return f.ok() && readnodefrom(f.h, static_cast<uint8_t>(node), r, false);
}

bool changerecordfn(const Tree& t, int node, bool (*change)(NodeRecord&, void*), void* ctx,
                    int wait_ms) {
  FileHandle f(osopen(nodepath(t).c_str(), OPEN_RDWR | SHARE_DENY_NONE));
  if (!f.ok()) {
    failf("cannot open %s: %s", nodepath(t).c_str(), oserrortext(oserror()));
    return false;
  }
  NodeRecord r;
  bool got = readnodefrom(f.h, static_cast<uint8_t>(node), &r, true);
  for (int waited = 0; !got && waited < wait_ms; waited += RECORD_WAIT_STEP_MS) {
    sleepms(RECORD_WAIT_STEP_MS);
    got = readnodefrom(f.h, static_cast<uint8_t>(node), &r, true);
  }
  if (!got) {
    failf("node %d's record is locked or missing in %s", node, nodepath(t).c_str());
    return false;
  }
  // The record is locked from here to writenodeto, which releases it on
  // every path; nothing in between waits.
  NodeRecord before = r;
  if (!change(r, ctx)) r = before;
  if (!writenodeto(f.h, static_cast<uint8_t>(node), r)) {
    failf("cannot write node %d's record in %s", node, nodepath(t).c_str());
    return false;
  }
  return true;
}

bool VisitLock::take(const Tree& t, int n) {
  release();
  std::string path = t.root + "/ctrl/VISITS.LCK";
  FileHandle f(openown(path, OPEN_RDWR | SHARE_DENY_NONE | OPEN_CREATE));
  if (!f.ok() || !oslock(f.h, n - 1, 1)) return false;
  h = f.h;
  f.h = -1;
  node = n;
  return true;
}

void VisitLock::release() {
  if (h >= 0) osclose(h);
  h = -1;
  node = 0;
}

void VisitLock::handover() {
  // Closing this descriptor leaves the lock to the other process's copy of
  // it; an unlock would take it from both.
  if (h >= 0) osclose(h);
  h = -1;
}

bool visitalive(const Tree& t, int node) {
  VisitLock probe;
  return !probe.take(t, node);
}

int claimnode(const Tree& t, int node, VisitLock* lock) {
  // One unlocked read of the whole file finds the candidates; each is then
  // taken with a locked change that looks again.
  std::string all;
  if (!readwhole(nodepath(t), &all)) return 0;
  int first = node ? node : 1, last = node ? node : t.nodes;
  for (int n = first; n <= last; n++) {
    size_t off = static_cast<size_t>(n - 1) * NODE_RECORD_SIZE;
    if (off + NODE_RECORD_SIZE > all.size()) break;
    NodeRecord r;
    unpacknode(reinterpret_cast<const uint8_t*>(all.data() + off), &r);
    // A node whose visit lock is held still has its last caller's process
    // finishing there.
    if (r.status != STATUS_WAITING || !lock->take(t, n)) continue;
    bool claimed = false;
    changerecord(t, n, [&](NodeRecord& rec) {
      // Another host process may have taken it since the unlocked look.
      if (rec.status != STATUS_WAITING) return false;
      rec.status = STATUS_AT_LOGON;
      rec.action = 0;
      rec.user = 0;
      rec.flags &= static_cast<uint16_t>(~VISIT_FLAGS);
      claimed = true;
      return true;
    });
    if (claimed) return n;
    lock->release();
  }
  return 0;
}

int freeorphans(const Tree& t, std::vector<int>* freed) {
  std::string all;
  if (!readwhole(nodepath(t), &all)) return 0;
  int count = 0;
  for (int n = 1; n <= t.nodes; n++) {
    size_t off = static_cast<size_t>(n - 1) * NODE_RECORD_SIZE;
    if (off + NODE_RECORD_SIZE > all.size()) break;
    NodeRecord r;
    unpacknode(reinterpret_cast<const uint8_t*>(all.data() + off), &r);
    if (r.status != STATUS_AT_LOGON && r.status != STATUS_IN_USE) continue;
    VisitLock lock;
    if (!lock.take(t, n)) continue;  // its visit's process is alive
    bool changed = false;
    changerecord(t, n, [&](NodeRecord& rec) {
      if (rec.status != STATUS_AT_LOGON && rec.status != STATUS_IN_USE) return false;
      freerecord(rec);
      changed = true;
      return true;
    });
    if (changed) {
      count++;
      if (freed) freed->push_back(n);
    }
  }
  return count;
}

bool setplaying(const Tree& t, int node, const Caller& c, uint16_t rate) {
  // A user message left while the user was away is announced now.
  bool waiting = filesize(usermsgpath(t, c.number).c_str()) > 0;
  return changerecord(t, node, [&](NodeRecord& r) {
    r.status = STATUS_IN_USE;
    r.action = ACTION_EXTERNAL;
    r.param = DOOR_PROGRAM;
    r.user = c.number;
    r.rate = rate;
    r.flags &= static_cast<uint16_t>(~VISIT_FLAGS);
    if (waiting) r.flags |= NF_USER_MSG;
    return true;
  });
}

bool releasenode(const Tree& t, int node) {
  return changerecord(t, node, [](NodeRecord& r) {
    freerecord(r);
    return true;
  });
}

std::string usernamefor(const Tree& t, uint16_t number) {
  FileHandle f(opennames(t, NOPEN_READ));
  char name[NAME_MAX_LEN + 1];
  if (!f.ok() || !readname(f.h, reclenof(f.h), number, name)) return "";
  return name;
}

size_t usercount(const Tree& t, bool lock) {
  FileHandle f(lock ? opennames(t, NOPEN_READ)
                    : osopen(namespath(t).c_str(), OPEN_READ | SHARE_DENY_NONE));
  long length = f.ok() ? oslength(f.h) : -1;
  if (length < 0) return 0;
  return static_cast<size_t>(length) / (reclenof(f.h) + 2u);
}

namespace {

char upperletter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool normalname(const std::string& given, std::string* name, const char** why) {
  name->clear();
  *why = nullptr;
  for (char c : given) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      *why = "A name cannot hold control characters (a tab, say).";
      return false;
    }
    if (u > 0x7E) {
      *why = "A name is letters, digits, blanks and signs of plain ASCII.";
      return false;
    }
    if (c == ' ' && (name->empty() || name->back() == ' ')) continue;
    *name += c;
  }
  if (!name->empty() && name->back() == ' ') name->pop_back();
  if (name->empty()) {
    *why = "A name needs a letter, digit or sign.";
    return false;
  }
  if (name->size() > NAME_MAX_LEN) {
    *why = "A name is at most 25 characters.";
    return false;
  }
  return true;
}

bool samename(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (upperletter(a[i]) != upperletter(b[i])) return false;
  return true;
}

// Compares as it goes, once the record's blanks are collapsed and trimmed,
// so a record that differs costs a byte or two: 65,535 records are looked
// through in well under a millisecond. A control byte in the record makes
// it no name to reach.
bool recordis(const char* rec, size_t take, const std::string& name) {
  size_t i = 0, j = 0;
  while (i < take && rec[i] == ' ') i++;
  for (; i < take && rec[i] != '\x03'; i++) {
    unsigned char c = static_cast<unsigned char>(rec[i]);
    if (c < 0x20 || c > 0x7E) return false;
    if (c == ' ') {
      size_t k = i;
      while (k < take && rec[k] == ' ') k++;
      if (k == take || rec[k] == '\x03') break;  // trailing blanks
      i = k - 1;
    }
    if (j == name.size() || upperletter(static_cast<char>(c)) != upperletter(name[j])) return false;
    j++;
  }
  return j == name.size();
}

namespace {

// The user of name among the whole records in data, the first of which is
// user first + 1; 0 when none is.
uint16_t findnameat(const char* data, size_t bytes, size_t first, size_t reclen,
                    const std::string& name) {
  // As the logon and the commands take names: blanks collapsed and the
  // ends trimmed, letter case ignored. A record cut short at the end is
  // not a user.
  size_t size = reclen + 2, take = std::min(reclen, NAME_MAX_LEN);
  for (size_t i = 0, n = first + 1; (i + 1) * size <= bytes && n <= MAX_USERS; i++, n++)
    if (recordis(data + i * size, take, name)) return static_cast<uint16_t>(n);
  return 0;
}

}  // namespace

uint16_t findnamein(const std::string& file, size_t reclen, const std::string& name) {
  return findnameat(file.data(), file.size(), 0, reclen, name);
}

namespace {

// The user of a normalised name in the open NAME.DAT, read NAME_CHUNK
// records at a time into one buffer: a lookup among 65,535 users is 32
// reads of 55 KB, where a read of the whole 1.7 MB file into memory of its
// own cost a fresh process (each connection's) as much again in page
// faults as the search itself.
uint16_t findopen(int handle, const std::string& name) {
  constexpr size_t NAME_CHUNK = 2048;
  size_t reclen = reclenof(handle), size = reclen + 2;
  std::string chunk(NAME_CHUNK * size, '\0');
  for (size_t first = 0; first < MAX_USERS; first += NAME_CHUNK) {
    long got = osreadat(handle, static_cast<long>(first * size), chunk.data(), chunk.size());
    if (got <= 0) return 0;
    if (uint16_t n = findnameat(chunk.data(), static_cast<size_t>(got), first, reclen, name))
      return n;
    if (static_cast<size_t>(got) < chunk.size()) return 0;  // the file's end
  }
  return 0;
}

}  // namespace

uint16_t finduser(const Tree& t, const std::string& name) {
  std::string norm;
  const char* why;
  if (!normalname(name, &norm, &why)) return 0;
  FileHandle f(opennames(t, NOPEN_READ));
  if (!f.ok()) return 0;
  uint16_t n = indexfind(t, f.h, norm);
  return n ? n : findopen(f.h, norm);
}

bool validname(const std::string& name) {
  std::string norm;
  const char* why;
  return normalname(name, &norm, &why) && norm == name;
}

uint16_t adduser(const Tree& t, const std::string& name, const Account& fresh, bool* created) {
  *created = false;
  // Held alone from the search to the write, so two nodes adding the same
  // new name at once make one user of it.
  FileHandle f(opennames(t, NOPEN_RDWR | OPEN_CREATE));
  long length = f.ok() ? oslength(f.h) : -1;
  if (length < 0) {
    failf("cannot open %s", namespath(t).c_str());
    return 0;
  }
  size_t reclen = reclenof(f.h);
  // A user the index gives is there; one it does not is looked for in the
  // whole file before a new user is made.
  if (uint16_t n = indexfind(t, f.h, name)) return n;
  if (uint16_t n = findopen(f.h, name)) return n;
  NameStamp before;
  bool stamped = indexstamp(f.h, &before);
  size_t records = static_cast<size_t>(length) / (reclen + 2);  // a record cut short is replaced
  if (records >= MAX_USERS) {
    failf("%s holds %u users, as many as a user number can count", namespath(t).c_str(),
          static_cast<unsigned>(MAX_USERS));
    return 0;
  }
  uint16_t number = static_cast<uint16_t>(records + 1);
  // The account first: a user is in both files or in neither. A name
  // whose account cannot be written is not added; an account written for a
  // name that then cannot be is put back to a new user's values. The
  // number is only taken while its account is unused: one that holds
  // credits or a password is a user's whom a damaged NAME.DAT has lost.
  bool inuse = false;
  if (!changeaccount(t, number, [&](Account& a) {
        inuse = !unusedaccount(a);
        if (!inuse) a = fresh;
        return !inuse;
      })) {
    if (inuse)
      failf(
          "%s holds %zu users, but user #%u's account in %s is in use: NAME.DAT has lost users "
          "(it is cut short or damaged); no new user is added until it is restored from a backup",
          namespath(t).c_str(), records, static_cast<unsigned>(number),
          datapath(t, "USER/ACCOUNT.DAT").c_str());
    return 0;
  }
  char bytes[NAME_RECORD_MAX];
  std::string rec(bytes, namerecord(name.c_str(), static_cast<uint8_t>(reclen), bytes));
  long off = static_cast<long>(records * (reclen + 2));
  if (!ostruncate(f.h, off) || !osappend(f.h, rec.data(), rec.size())) {
    failf("cannot write %s: %s", namespath(t).c_str(), oserrortext(oserror()));
    dropaccount(t, number);
    return 0;
  }
  if (stamped) indexadd(t, f.h, before, number, name);
  *created = true;
  return number;
}

Caller callerfor(const Tree& t, uint16_t number) {
  Caller c;
  c.number = number;
  c.name = usernamefor(t, number);
  Account a;
  getaccount(t, number, &a);  // a file that cannot be read gives a new user's values
  c.credits = a.credits;
  c.level = a.level;
  return c;
}

bool dropkindarg(const std::string& text, uint8_t* kind) {
  for (const DropFormat& f : DROP_FORMATS)
    if (text == f.word) {
      *kind = f.kind;
      return true;
    }
  failf("--drop takes xtrn, door32 or doorsys, not \"%s\"", text.c_str());
  return false;
}

namespace {

// DOOR32.SYS or DOOR.SYS for the caller, from the formats' one table.
bool writesysdrop(const std::string& dir, int node, uint8_t kind, const Caller& c) {
  SysDrop d;
  d.comm_type = c.socket >= 0 ? COMM_TELNET : COMM_LOCAL;
  d.comm_handle = c.socket;
  d.baud = c.socket >= 0 ? 38400 : 0;
  snprintf(d.host_name, sizeof d.host_name, "mindlot-host %s", MINDLOT_VERSION);
  d.user_number = c.number;
  snprintf(d.real_name, sizeof d.real_name, "%.25s", c.name.c_str());
  snprintf(d.alias, sizeof d.alias, "%.25s", c.name.c_str());
  d.security_level = c.level;
  d.minutes_left = static_cast<int32_t>(std::clamp<long>(c.time_secs / 60, 1, DOOR32_MAX_MINUTES));
  d.seconds_left = static_cast<int32_t>(std::clamp<long>(c.time_secs, 60, 65535));
  d.emulation = c.ansi == 'N' ? 0 : 1;
  d.node = node;
  d.rows = std::clamp(c.rows, 0, 127);
  char text[4096];
  size_t n = formatsysdrop(kind, d, text, sizeof text);
  std::string path = dir + dropformat(kind).file;
  FileHandle f(openown(path, OPEN_WRITE | SHARE_DENY_ALL | OPEN_CREATE | OPEN_TRUNC));
  if (n >= sizeof text || !f.ok() || oswrite(f.h, text, n) != static_cast<long>(n)) {
    failf("cannot write %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool writedrop(const Tree& t, int node, const Caller& c) {
  std::string dir = nodedir(t, node);
  osmkdirs(dir.c_str(), DIR_MODE);
  // A drop file of another kind left from an earlier call would be the one
  // the door reads.
  uint8_t kind = c.socket >= 0 ? static_cast<uint8_t>(DROP_DOOR32) : c.drop;
  for (const DropFormat& f : DROP_FORMATS)
    if (f.kind != kind) osremove((dir + f.file).c_str());
  if (dropformat(kind).checked) return writesysdrop(dir, node, kind, c);
  TextFile f;
  std::string path = dir + XTRN_DAT.file;
  if (!textattach(f, openown(path, OPEN_WRITE | SHARE_DENY_ALL | OPEN_CREATE | OPEN_TRUNC), true)) {
    failf("cannot write %s", path.c_str());
    return false;
  }
  std::string sysop = usernamefor(t, 1);
  if (sysop.empty()) sysop = "Sysop";
  SessionData s{};
  snprintf(s.user_name, sizeof s.user_name, "%s", c.name.c_str());
  snprintf(s.line2_text, sizeof s.line2_text, "Mindlot host");
  snprintf(s.sysop_name, sizeof s.sysop_name, "%s", sysop.c_str());
  snprintf(s.chat_name, sizeof s.chat_name, "%s", sysop.c_str());
  // The directories are given relative to the node directory, so the
  // drop file stays valid wherever the tree lies and however long its path.
  snprintf(s.ctrl_dir, sizeof s.ctrl_dir, "..\\ctrl\\");
  snprintf(s.data_dir, sizeof s.data_dir, "..\\data\\");
  s.node_count = static_cast<uint8_t>(t.nodes);
  s.node_num = static_cast<uint8_t>(node);
  s.time_left = static_cast<uint16_t>(std::clamp<long>(c.time_secs, 60, 65535));
  s.term_flags = c.ansi == 'Y' ? (TERM_ANSI | TERM_COLOR) : c.ansi == 'M' ? TERM_ANSI : 0;
  s.rows = static_cast<int8_t>(std::clamp(c.rows, 0, 127));
  s.credits = c.credits;
  s.user_level = static_cast<int8_t>(std::clamp(c.level, 0, 255));
  snprintf(s.line15_text, sizeof s.line15_text, "00/00/00");
  s.line16_char = 'M';
  s.user_number = c.number;  // read back by dropuser
  // remote_port 1, so that the door ends when the caller's terminal goes away.
  s.remote_port = 1;
  s.line22_value = 38400;
  char program[] = "Mindlot";
  char* programs[] = {program};
  s.program_count = 1;  // the door, program DOOR_PROGRAM, is the only one
  s.program_names = programs;
  // The file ends with the programs list: the lines after it are the door's
  // to do without.
  writedroplines(
      XTRN_DAT, s, XTRN_DAT.required + 1 + s.program_count,
      [](void* ctx, const char* line) { textprintf(*static_cast<TextFile*>(ctx), "%s\n", line); },
      &f);
  if (!textclose(f)) {
    failf("cannot write %s", path.c_str());
    return false;
  }
  return true;
}

uint16_t dropuser(const Tree& t, int node) {
  std::string dir = nodedir(t, node);
  Failure err;
  // writedrop leaves one kind of drop file in the node directory: the one
  // the last call was played from, whichever --drop it was.
  for (const DropFormat& f : DROP_FORMATS) {
    std::string path = dir + f.file;
    SysDrop d;
    if (!f.checked || !fileexists(path.c_str())) continue;
    if (!readsysdrop(f.kind, path.c_str(), &d, &err)) return 0;
    return d.user_number > 0 && d.user_number <= 0xFFFF ? static_cast<uint16_t>(d.user_number) : 0;
  }
  std::string path = dir + XTRN_DAT.file;
  SessionData s{};
  uint16_t user = readdropfile(XTRN_DAT, path.c_str(), &s, &err) ? s.user_number : 0;
  dropfree(&s);
  return user;
}

std::string selfdir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return fs::path(buf).parent_path().string();
}

std::string doorbinary(const std::string& override_path) {
  std::string door = override_path.empty() ? selfdir() + "/mindlot" : override_path;
  if (access(door.c_str(), X_OK) != 0) {
    failf("no door program at %s (give one with --door PATH)", door.c_str());
    return "";
  }
  return fs::absolute(door).string();
}

bool postmessage(const Tree& t, bool to_user, unsigned number, const std::string& text) {
  std::string path = to_user ? usermsgpath(t, number) : nodemsgpath(t, number);
  {
    FileHandle f(nopen(path.c_str(), NOPEN_WRITE | OPEN_CREATE | OPEN_APPEND | OPEN_OWN));
    if (!f.ok() || !osappend(f.h, text.data(), text.size())) {
      // Nothing of it is left in the file.
      failf("cannot append to %s: %s", path.c_str(), oserrortext(oserror()));
      return false;
    }
  }
  // The text is in the file before any flag announces it; a flag is set
  // only where a user is on to see it.
  uint16_t flag = to_user ? NF_USER_MSG : NF_NODE_MSG;
  for (int n = 1; n <= t.nodes; n++) {
    if (!to_user && n != static_cast<int>(number)) continue;
    NodeRecord r;
    if (!readrecord(t, n, &r)) continue;
    bool on = r.status == STATUS_IN_USE || r.status == STATUS_HIDDEN;
    if (!on || (to_user && r.user != number) || (r.flags & flag)) continue;
    // The text is in the file already, so a record held by its door for
    // longer than the door's own retries is waited for: a failure here
    // would make the sender send the message again.
    if (!changerecord(
            t, n,
            [&](NodeRecord& rec) {
              rec.flags |= flag;
              return true;
            },
            hostwaits.message_flag_ms)) {
      failf("the message is in %s, but node %d could not be told of it; do not send it again",
            path.c_str(), n);
      return false;
    }
  }
  return true;
}

bool copytree(const std::string& from, const std::string& to) {
  // The copies take their modes from the pack's, narrowed by the umask but
  // never widened by it; the directory made here has its mode exactly.
  std::error_code ec;
  if (!osmkdirs(to.c_str(), DIR_MODE)) {
    failf("cannot create %s: %s", to.c_str(), oserrortext(oserror()));
    return false;
  }
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    failf("cannot copy %s to %s: %s", from.c_str(), to.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}
