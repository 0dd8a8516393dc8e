// The index of NAME.DAT's names, data/USER/NAME.IDX: how a logon and a
// paid play find a user by name without reading NAME.DAT from the start.
// NAME.DAT stays the file of record. The index only says where to look:
// each user it gives is read back from NAME.DAT and taken only when the
// record there is that name, and a name it does not give is looked for in
// NAME.DAT itself (a new user's logon, once), so an index out of step can
// cost time but never give a wrong user or miss one.
//
// NAME.IDX, little-endian:
//   bytes 0-63, the header:
//     0  8  "MLNAMES2"
//     8  8  NAME.DAT's inode,
//    16  8  the modification time (ns) of its bytes and
//    24  8  its length, when the index was last in step with it
//    32  4  its record length (25 or 30)
//    40  8  the index's key, drawn at random when it is made
//    60  4  check: FNV-1a of bytes 0 to 59
//   then NAME_SLOTS slots of 4 bytes: 2 the user number (0: free), 2 a
//   tag (the high half of the name's hash, never 0 in a taken slot).
// A name's users lie from slot hash mod NAME_SLOTS on, up to the first
// free slot; the hash is FNV-1a of the key and then the name in its normal
// form in capital letters. NAME_SLOTS is twice as many as there can be
// users, so a look reads one run of slots and, for the slots of that tag,
// the user's record. Only a name's first user is in the index (the one a
// look wants), and names that would share a run cannot be chosen without
// the key: a NAME.DAT of one name many times over, or of names picked to
// collide, costs a look no more than any other.
//
// The index is in step when its header names NAME.DAT as it is (inode,
// modification time, length, record length). A look finds it out of step
// after NAME.DAT was changed by anything but a new user of this tool (the
// sysop's editor, other host software, a crash between the two files'
// writes) and makes it anew from NAME.DAT: written to NAME.IDT, flushed
// and renamed over it, under the lock file NAME.IDL (a look that finds the
// lock held reads NAME.DAT as before and leaves the index to the holder).
// A new user, added while NAME.DAT is held alone, is put in an index that
// was in step before the name was appended: its slot first, then the
// header naming NAME.DAT with the new record. A look holds NAME.DAT's
// share lock throughout, so no new user is added while it reads.
#include <sys/random.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/host.h"
#include "hosttool.h"
#include "platform/platform.h"

namespace {

constexpr char kMagic[8] = {'M', 'L', 'N', 'A', 'M', 'E', 'S', '2'};
constexpr size_t HEADER = 64;
constexpr uint32_t NAME_SLOTS = 131072;  // twice MAX_USERS, rounded up to a power of two
constexpr size_t SLOT = 4;
constexpr uint32_t SLOTS_PER_READ = 32;

static_assert(NAME_SLOTS >= 2 * MAX_USERS);

std::string indexpath(const Tree& t, const char* ext) {
  return datapath(t, (std::string("USER/NAME.") + ext).c_str());
}

// What the header records of NAME.DAT.
using Stamp = NameStamp;

bool same(const Stamp& a, const Stamp& b) {
  return a.inode == b.inode && a.mtime_ns == b.mtime_ns && a.length == b.length &&
         a.reclen == b.reclen;
}

bool stampof(int names, Stamp* s) {
  FileId id;
  long length = oslength(names);
  if (length < 0 || !osfileid(names, &id)) return false;
  uint8_t reclen = namereclen(names);
  *s = {id.inode, id.mtime_ns, static_cast<uint64_t>(length),
        static_cast<uint32_t>(reclen ? reclen : NAME_MAX_LEN)};
  return true;
}

void packheader(const Stamp& s, uint64_t key, uint8_t b[HEADER]) {
  memset(b, 0, HEADER);
  memcpy(b, kMagic, sizeof kMagic);
  putle(b + 8, s.inode, 8);
  putle(b + 16, static_cast<uint64_t>(s.mtime_ns), 8);
  putle(b + 24, s.length, 8);
  putle(b + 32, s.reclen, 4);
  putle(b + 40, key, 8);
  putle(b + 60, fnv1a(b, 60), 4);
}

bool unpackheader(const uint8_t b[HEADER], Stamp* s, uint64_t* key) {
  if (memcmp(b, kMagic, sizeof kMagic) != 0 || getle(b + 60, 4) != fnv1a(b, 60)) return false;
  s->inode = getle(b + 8, 8);
  s->mtime_ns = static_cast<int64_t>(getle(b + 16, 8));
  s->length = getle(b + 24, 8);
  s->reclen = static_cast<uint32_t>(getle(b + 32, 4));
  *key = getle(b + 40, 8);
  return true;
}

std::string upperof(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

uint32_t hashof(const std::string& name, uint64_t key) {
  uint8_t k[8];
  putle(k, key, 8);
  std::string upper = upperof(name);
  return fnv1a(upper.data(), upper.size(), fnv1a(k, sizeof k));
}

uint16_t tagof(uint32_t hash) {
  uint16_t tag = static_cast<uint16_t>(hash >> 16);
  return tag ? tag : 1;
}

long slotoffset(uint32_t i) {
  return static_cast<long>(HEADER + i * SLOT);
}

// The index opened with its header read; false when there is none that
// reads as one.
bool openindex(const Tree& t, unsigned access, FileHandle* f, Stamp* s, uint64_t* key) {
  f->h = osopen(indexpath(t, "IDX").c_str(), access | SHARE_DENY_NONE);
  uint8_t b[HEADER];
  return f->ok() && oslength(f->h) == slotoffset(NAME_SLOTS) &&
         osreadat(f->h, 0, b, sizeof b) == static_cast<long>(HEADER) && unpackheader(b, s, key);
}

// The index made anew from the open NAME.DAT, whose stamp is s; false when
// it could not be (the lock held by another look, a file not written).
bool rebuild(const Tree& t, int names, const Stamp& s) {
  std::string lockpath = indexpath(t, "IDL");
  FileHandle lock(oslockfile(lockpath.c_str(),
                             static_cast<uint16_t>(oscreatemode(lockpath.c_str())), 0, nullptr));
  if (!lock.ok()) return false;
  uint64_t key;
  if (getrandom(&key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) return false;
  std::vector<uint8_t> out(HEADER + NAME_SLOTS * SLOT, 0);
  std::unordered_set<std::string> seen;  // a name's later users are never looked for
  size_t size = s.reclen + 2u, take = s.reclen < NAME_MAX_LEN ? s.reclen : NAME_MAX_LEN;
  constexpr size_t CHUNK = 2048;  // records read at once
  std::string chunk(CHUNK * size, '\0');
  for (size_t first = 0; first < MAX_USERS; first += CHUNK) {
    long got = osreadat(names, static_cast<long>(first * size), chunk.data(), chunk.size());
    if (got < 0) return false;
    size_t records = static_cast<size_t>(got) / size;
    for (size_t r = 0; r < records && first + r < MAX_USERS; r++) {
      const char* rec = chunk.data() + r * size;
      size_t n = 0;
      while (n < take && rec[n] != '\x03') n++;
      std::string name;
      const char* why;
      if (!normalname(std::string(rec, n), &name, &why)) continue;  // no name to reach
      if (!seen.insert(upperof(name)).second) continue;
      uint32_t h = hashof(name, key), i = h & (NAME_SLOTS - 1);
      while (getle(&out[HEADER + i * SLOT], 2) != 0) i = (i + 1) & (NAME_SLOTS - 1);
      putle(&out[HEADER + i * SLOT], first + r + 1, 2);
      putle(&out[HEADER + i * SLOT + 2], tagof(h), 2);
    }
    if (static_cast<size_t>(got) < chunk.size()) break;
  }
  packheader(s, key, out.data());
  std::string tmp = indexpath(t, "IDT");
  return osreplacewhole(indexpath(t, "IDX").c_str(), tmp.c_str(),
                        static_cast<uint16_t>(oscreatemode(tmp.c_str())), out.data(), out.size());
}

// Calls each(number) for the users of name's slots in the index (its tag
// alone) until each returns true; false on a read error.
template <typename Each>
bool eachslot(int index, uint64_t key, const std::string& name, uint32_t* free_slot, Each each) {
  uint32_t h = hashof(name, key), i = h & (NAME_SLOTS - 1);
  uint16_t tag = tagof(h);
  uint8_t b[SLOTS_PER_READ * SLOT];
  for (uint32_t looked = 0; looked < NAME_SLOTS;) {
    uint32_t take = NAME_SLOTS - i < SLOTS_PER_READ ? NAME_SLOTS - i : SLOTS_PER_READ;
    long got = osreadat(index, slotoffset(i), b, take * SLOT);
    if (got != static_cast<long>(take * SLOT)) return false;
    for (uint32_t k = 0; k < take; k++, looked++) {
      uint16_t number = static_cast<uint16_t>(getle(b + k * SLOT, 2));
      if (number == 0) {
        if (free_slot) *free_slot = i + k;
        return true;
      }
      if (getle(b + k * SLOT + 2, 2) == tag && each(number)) return true;
    }
    i = (i + take) & (NAME_SLOTS - 1);
  }
  return false;
}

}  // namespace

uint16_t indexfind(const Tree& t, int names, const std::string& name) {
  Stamp now, then;
  uint64_t key;
  if (!stampof(names, &now)) return 0;
  FileHandle index;
  if (!openindex(t, OPEN_READ, &index, &then, &key) || !same(then, now)) {
    index.close();
    if (!rebuild(t, names, now) || !openindex(t, OPEN_READ, &index, &then, &key) ||
        !same(then, now))
      return 0;
  }
  // The first user of the name: the least number whose record is it.
  uint16_t found = 0;
  size_t size = now.reclen + 2u, take = now.reclen < NAME_MAX_LEN ? now.reclen : NAME_MAX_LEN;
  eachslot(index.h, key, name, nullptr, [&](uint16_t number) {
    char rec[NAME_RECORD_MAX];
    long at = static_cast<long>((number - 1u) * size);
    if ((found == 0 || number < found) &&
        osreadat(names, at, rec, take) == static_cast<long>(take) && recordis(rec, take, name))
      found = number;
    return false;
  });
  return found;
}

bool indexstamp(int names, NameStamp* before) {
  return stampof(names, before);
}

void indexadd(const Tree& t, int names, const NameStamp& before, uint16_t number,
              const std::string& name) {
  Stamp then, now;
  uint64_t key;
  FileHandle index;
  if (!openindex(t, OPEN_RDWR, &index, &then, &key) || !same(then, before) || !stampof(names, &now))
    return;
  uint32_t free_slot = NAME_SLOTS;
  if (!eachslot(index.h, key, name, &free_slot, [](uint16_t) { return false; }) ||
      free_slot == NAME_SLOTS)
    return;
  uint8_t slot[SLOT], header[HEADER];
  putle(slot, number, 2);
  putle(slot + 2, tagof(hashof(name, key)), 2);
  packheader(now, key, header);
  // The slot first: an index whose header still names the file before the
  // new user is out of step, and made anew by the next look.
  if (oswriteat(index.h, slotoffset(free_slot), slot, SLOT) == static_cast<long>(SLOT))
    oswriteat(index.h, 0, header, HEADER);
}
