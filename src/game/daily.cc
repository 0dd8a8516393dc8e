// The games of the day: DAILY.DAB in the door's directory, what the daily
// limits on games and bonus questions count, per caller and per day.
//
// A caller is the user number and the name together (in any letter case),
// so a user number that the host gives to a new user after the old one was
// deleted starts from nothing. Counting a game costs the same whatever the
// number of the day's callers: the file is a hash table of the day's
// callers, and a count reads the one header and the few slots where the
// caller's record lies, and writes one slot in place.
//
// DAILY.DAB, little-endian, in blocks of 64 bytes (so that no block
// crosses a 512-byte sector and each is written in one piece):
//   block 0, the header:
//     0  8  "MLDAILY1"
//     8  4  slots: the number of slots, a power of two (DAILY_SLOTS_MIN up)
//    12  4  generation: the number of the day being counted
//    16  4  day: its local date as YYYYMMDD
//    20  4  used: slots of this generation
//    60  4  check: FNV-1a of bytes 0 to 59
//   block 1 + i, slot i:
//     0  4  generation: the day the slot counts for
//     4  2  user number
//     6  2  games
//     8  2  bonuses
//    10  1  length of the name (0 to 25)
//    11 25  the name, as the caller's drop file gave it
//    60  4  check: FNV-1a of bytes 0 to 59
// Bytes not listed are zero. A caller's record lies in the first slot of
// the day's generation at or after slot hash(number, NAME) mod slots that
// holds that caller, and before the first slot that is free: one of
// another generation, or one whose check fails (never written, or damaged
// in a crash). Slots are only ever taken during their day, so that is
// where a new caller's record goes too. The day turns when a count's date
// differs from the header's (midnight, or a clock set back or forth): the
// header then takes the next generation, and every slot is free at once.
// More than half the slots taken of one day doubles the table, written
// aside and renamed.
//
// Crashes: a write of one block either happens or does not, and the header
// is written before the slot that depends on it, so a node killed at any
// point leaves the counts at most one game short (a lost "used" only makes
// the table grow later). A damaged slot reads as free; a header that does
// not read as ours is a damaged file, replaced by an empty table.
//
// The former DAILY.DAT (DOS text: "day YYYY-MM-DD", then one "user NUMBER
// GAMES BONUSES NAME" per caller of that day) is read once, when there is
// no DAILY.DAB yet: a file of today gives the new table its counts, and it
// is removed once the table is in place.
//
// Every step is under DAILY.LCK, taken as doorfile.cc says; the table is
// made and doubled through DAILY.TMP by the steps there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "game/game.h"
#include "host/host.h"
#include "session/session.h"

namespace {

constexpr const char* kTableFile = DAILY_FILES.file;
constexpr const char* kOldFile = DAILY_FORMER_FILE;
constexpr const char* kTempFile = DAILY_FILES.temp;
constexpr const char* kLockFile = DAILY_FILES.lock;
constexpr char kMagic[8] = {'M', 'L', 'D', 'A', 'I', 'L', 'Y', '1'};
constexpr long BLOCK = 64;
constexpr uint32_t DAILY_SLOTS_MIN = 1024;
constexpr uint32_t DAILY_SLOTS_MAX = uint32_t{1} << 24;
constexpr size_t NAME_LEN = 25;
constexpr uint32_t SLOTS_PER_READ = 16;  // slots read at once while looking

struct Header {
  uint32_t slots, generation, day, used;
};

// One caller's counts.
struct Slot {
  uint32_t generation;
  uint16_t user_number;
  uint16_t counts[2];  // by DailyKind
  char name[NAME_LEN + 1];
};

uint32_t fnv(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
uint32_t get16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
  return get16(p) | get16(p + 2) << 16;
}

void seal(uint8_t b[BLOCK]) {
  put32(b + 60, fnv(b, 60));
}
bool sealed(const uint8_t b[BLOCK]) {
  return get32(b + 60) == fnv(b, 60);
}

void packheader(const Header& h, uint8_t b[BLOCK]) {
  memset(b, 0, BLOCK);
  memcpy(b, kMagic, sizeof kMagic);
  put32(b + 8, h.slots);
  put32(b + 12, h.generation);
  put32(b + 16, h.day);
  put32(b + 20, h.used);
  seal(b);
}

bool unpackheader(const uint8_t b[BLOCK], Header* h) {
  if (memcmp(b, kMagic, sizeof kMagic) != 0 || !sealed(b)) return false;
  h->slots = get32(b + 8);
  h->generation = get32(b + 12);
  h->day = get32(b + 16);
  h->used = get32(b + 20);
  return h->slots >= DAILY_SLOTS_MIN && h->slots <= DAILY_SLOTS_MAX &&
         (h->slots & (h->slots - 1)) == 0;
}

void packslot(const Slot& s, uint8_t b[BLOCK]) {
  memset(b, 0, BLOCK);
  put32(b, s.generation);
  put16(b + 4, s.user_number);
  put16(b + 6, s.counts[DAILY_GAMES]);
  put16(b + 8, s.counts[DAILY_BONUSES]);
  size_t n = strnlen(s.name, NAME_LEN);
  b[10] = static_cast<uint8_t>(n);
  memcpy(b + 11, s.name, n);
  seal(b);
}

// False for a slot that is free whatever its generation: never written or
// damaged.
bool unpackslot(const uint8_t b[BLOCK], Slot* s) {
  if (!sealed(b) || b[10] > NAME_LEN) return false;
  s->generation = get32(b);
  s->user_number = static_cast<uint16_t>(get16(b + 4));
  s->counts[DAILY_GAMES] = static_cast<uint16_t>(get16(b + 6));
  s->counts[DAILY_BONUSES] = static_cast<uint16_t>(get16(b + 8));
  memcpy(s->name, b + 11, b[10]);
  s->name[b[10]] = 0;
  return true;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The slot a caller's search starts at.
uint32_t home(uint16_t number, const char* name, uint32_t slots) {
  uint8_t key[2 + NAME_LEN];
  put16(key, number);
  size_t n = 0;
  while (n < NAME_LEN && name[n]) {
    key[2 + n] = static_cast<uint8_t>(upper(name[n]));
    n++;
  }
  return fnv(key, 2 + n) & (slots - 1);
}

long slotoffset(uint32_t i) {
  return (static_cast<long>(i) + 1) * BLOCK;
}

// Looks for the caller in the table on handle: *at is the caller's slot,
// or the free one where the caller's record goes; *found says which, and
// *s holds the record found. False on a read error, or when no slot is
// free (a table that cannot have been written by us).
bool findslot(int handle, const Header& h, uint16_t number, const char* name, uint32_t* at, Slot* s,
              bool* found) {
  uint8_t b[SLOTS_PER_READ * BLOCK];
  uint32_t i = home(number, name, h.slots);
  for (uint32_t looked = 0; looked < h.slots;) {
    // Up to the end of the table at most, then on from its start.
    uint32_t take = h.slots - i < SLOTS_PER_READ ? h.slots - i : SLOTS_PER_READ;
    long got = osreadat(handle, slotoffset(i), b, take * BLOCK);
    if (got < 0) return false;
    if (got < static_cast<long>(take * BLOCK))
      memset(b + got, 0, take * BLOCK - static_cast<size_t>(got));  // past the end: never written
    for (uint32_t k = 0; k < take && looked < h.slots; k++, looked++) {
      if (!unpackslot(b + k * BLOCK, s) || s->generation != h.generation) {
        *at = i + k;
        *found = false;
        return true;
      }
      if (s->user_number == number && samecaller(s->name, name)) {
        *at = i + k;
        *found = true;
        return true;
      }
    }
    i = (i + take) & (h.slots - 1);
  }
  return false;
}

bool writeblock(int handle, long offset, const uint8_t b[BLOCK]) {
  return oswriteat(handle, offset, b, BLOCK) == BLOCK;
}

bool writeheader(int handle, const Header& h) {
  uint8_t b[BLOCK];
  packheader(h, b);
  return writeblock(handle, 0, b);
}

// Writes a table of slots holding the records (of the header's
// generation) to DAILY.TMP and renames it over DAILY.DAB. A caller given
// twice keeps the first record. The places are worked out in memory (which
// record, from 1, each slot holds) and each record is written once.
bool writetable(const Header& from, uint32_t slots, const Slot* records, size_t count) {
  uint32_t* placed = static_cast<uint32_t*>(calloc(slots, sizeof(uint32_t)));
  if (!placed) return false;
  TextFile out;
  bool ok = begindoorfile(out, kTempFile) && ostruncate(out.h, slotoffset(slots));
  Header h = from;
  h.slots = slots;
  h.used = 0;
  for (size_t r = 0; ok && r < count && h.used < slots - 1; r++) {
    const Slot& s = records[r];
    uint32_t i = home(s.user_number, s.name, slots);
    bool twice = false;
    for (; placed[i] && !twice; i = (i + 1) & (slots - 1)) {
      const Slot& there = records[placed[i] - 1];
      twice = there.user_number == s.user_number && samecaller(there.name, s.name);
    }
    if (twice) continue;
    placed[i] = static_cast<uint32_t>(r + 1);
    uint8_t b[BLOCK];
    packslot(s, b);
    ok = writeblock(out.h, slotoffset(i), b);
    h.used++;
  }
  free(placed);
  ok = ok && writeheader(out.h, h);
  if (!ok) {
    if (out.h >= 0) dropdoorfile(out, kTempFile);
    return false;
  }
  return enddoorfile(out, kTempFile, kTableFile);
}

uint32_t slotsfor(size_t records) {
  uint32_t slots = DAILY_SLOTS_MIN;
  while (slots < DAILY_SLOTS_MAX && slots / 2 <= records) slots *= 2;
  return slots;
}

// Appends a record to a malloc'd array of *count with room for *cap.
bool addrecord(Slot** records, size_t* count, size_t* cap, const Slot& s) {
  if (*count == *cap) {
    size_t more = *cap ? *cap * 2 : 256;
    Slot* bigger = static_cast<Slot*>(realloc(*records, sizeof(Slot) * more));
    if (!bigger) return false;
    *records = bigger;
    *cap = more;
  }
  (*records)[(*count)++] = s;
  return true;
}

// The day's records of the table on handle, read in one pass; false when
// they cannot be read. *records is malloc'd (the caller frees it).
bool dayrecords(int handle, const Header& h, Slot** records, size_t* count) {
  *records = nullptr;
  *count = 0;
  size_t cap = 0;
  uint8_t b[SLOTS_PER_READ * BLOCK];
  for (uint32_t i = 0; i < h.slots; i += SLOTS_PER_READ) {
    long got = osreadat(handle, slotoffset(i), b, sizeof b);
    if (got < 0) return false;
    for (long k = 0; k + BLOCK <= got; k += BLOCK) {
      Slot s;
      if (unpackslot(b + k, &s) && s.generation == h.generation &&
          !addrecord(records, count, &cap, s))
        return false;
    }
  }
  return true;
}

// --- the former DAILY.DAT -------------------------------------------------

// Reads an unsigned decimal number of at most 5 digits at *p and the
// single space after it.
bool field(const char** p, uint32_t max, uint32_t* v) {
  const char* s = *p;
  uint32_t n = 0;
  int digits = 0;
  while (*s >= '0' && *s <= '9' && digits < 6)
    n = n * 10 + static_cast<uint32_t>(*s++ - '0'), digits++;
  if (digits == 0 || digits > 5 || n > max || *s != ' ') return false;
  *v = n;
  *p = s + 1;
  return true;
}

// Parses a user line without its line end; false for anything else.
bool parseuser(const char* line, Slot* u) {
  if (strncmp(line, "user ", 5) != 0) return false;
  const char* p = line + 5;
  uint32_t number, games, bonuses;
  if (!field(&p, 65535, &number) || !field(&p, 65535, &games) || !field(&p, 65535, &bonuses))
    return false;
  size_t len = strlen(p);
  if (len >= sizeof u->name) return false;  // an empty name is one too
  u->user_number = static_cast<uint16_t>(number);
  u->counts[DAILY_GAMES] = static_cast<uint16_t>(games);
  u->counts[DAILY_BONUSES] = static_cast<uint16_t>(bonuses);
  snprintf(u->name, sizeof u->name, "%s", p);
  return true;
}

// The callers of today in the former file, for a new table of generation
// 1; *count of them (malloc'd; the caller frees it). False when the file
// is there and cannot be read.
bool oldrecords(uint32_t today, Slot** records, size_t* count) {
  *records = nullptr;
  *count = 0;
  if (!fileexists(kOldFile)) return true;
  TextFile in;
  if (!textopen(in, kOldFile)) return false;
  char line[128], day[32];
  snprintf(day, sizeof day, "day %04u-%02u-%02u", static_cast<unsigned>(today / 10000),
           static_cast<unsigned>(today / 100 % 100), static_cast<unsigned>(today % 100));
  // Another day's counts are not read at all.
  if (!doorreadline(in, line, sizeof line) || strcmp(line, day) != 0) return true;
  size_t cap = 0;
  while (doorreadline(in, line, sizeof line)) {
    Slot u{};
    if (!parseuser(line, &u)) continue;
    u.generation = 1;
    if (!addrecord(records, count, &cap, u)) return false;
  }
  return true;
}

// Makes DAILY.DAB for today: from the former file's counts when it is
// there, else empty.
bool newtable(uint32_t today) {
  Slot* records;
  size_t count;
  Header h{0, 1, today, 0};
  bool ok = oldrecords(today, &records, &count) && writetable(h, slotsfor(count), records, count);
  free(records);
  if (ok && fileexists(kOldFile)) osremove(kOldFile);
  return ok;
}

// The table opened for reading and writing with its header read; made
// first when it is missing or its header is damaged.
int opentable(uint32_t today, Header* h) {
  for (int tries = 0; tries < 2; tries++) {
    FileHandle f(osopen(kTableFile, OPEN_RDWR | OPEN_OWN | SHARE_DENY_NONE));
    if (f.ok()) {
      uint8_t b[BLOCK];
      long got = osreadat(f.h, 0, b, sizeof b);
      if (got < 0) return -1;
      if (got == BLOCK && unpackheader(b, h)) {
        int handle = f.h;
        f.h = -1;
        return handle;
      }
      // Not a table of ours: what it held cannot be read, so the counts
      // start again.
      f.close();
      Header empty{0, 1, today, 0};
      if (!writetable(empty, DAILY_SLOTS_MIN, nullptr, 0)) return -1;
      continue;
    }
    // A link or the like in its place is replaced by the new table, never
    // written through.
    if (oserror() != DOSERR_FILE_NOT_FOUND && oserror() != DOSERR_PATH_NOT_FOUND &&
        oserror() != DOSERR_NOT_A_FILE)
      return -1;
    if (!newtable(today)) return -1;
  }
  return -1;
}

// The table doubled, with today's records alone.
bool growtable(int handle, const Header& h) {
  if (h.slots >= DAILY_SLOTS_MAX) return true;  // as it is, still with room
  Slot* records;
  size_t count;
  bool ok =
      dayrecords(handle, h, &records, &count) && writetable(h, slotsfor(count), records, count);
  free(records);
  return ok;
}

}  // namespace

int countdaily(DailyKind kind, uint16_t limit, uint16_t user_number, const char* user_name,
               const DateTime& now, uint16_t* used) {
  FileHandle lock(takedoorlock(kLockFile));
  if (!lock.ok()) return DAILY_ERROR;
  uint32_t today = static_cast<uint32_t>(now.year * 10000 + now.month * 100 + now.day);
  Header h;
  FileHandle table(opentable(today, &h));
  if (!table.ok()) return DAILY_ERROR;
  if (h.day != today) {
    // A new day: every slot of the old one is free from here on.
    h.day = today;
    h.generation++;
    h.used = 0;
    if (!writeheader(table.h, h)) return DAILY_ERROR;
  }
  char name[NAME_LEN + 1];
  snprintf(name, sizeof name, "%s", user_name);
  uint32_t at;
  Slot s;
  bool found;
  if (!findslot(table.h, h, user_number, name, &at, &s, &found)) return DAILY_ERROR;
  if (!found) {
    if (limit == 0) {
      *used = 0;
      return DAILY_REFUSED;
    }
    s = Slot{};
    s.generation = h.generation;
    s.user_number = user_number;
    snprintf(s.name, sizeof s.name, "%s", name);
  } else if (s.counts[kind] >= limit) {
    *used = s.counts[kind];
    return DAILY_REFUSED;
  }
  s.counts[kind]++;
  uint8_t b[BLOCK];
  packslot(s, b);
  if (!writeblock(table.h, slotoffset(at), b)) return DAILY_ERROR;
  *used = s.counts[kind];
  if (!found) {
    h.used++;
    // The count is made; a table that could not be written or doubled
    // now is still a table, and the next count tries again.
    writeheader(table.h, h);
    if (h.used > h.slots / 2) growtable(table.h, h);
  }
  return DAILY_COUNTED;
}

void untilmidnight(const DateTime& now, char* text, size_t size) {
  int secs = 24 * 3600 - (now.hour * 3600 + now.minute * 60 + now.second);
  // The local calendar knows the days on which the clocks change, an hour
  // shorter or longer than the others.
  std::tm at{}, midnight{};
  at.tm_year = now.year - 1900;
  at.tm_mon = now.month - 1;
  at.tm_mday = now.day;
  at.tm_hour = now.hour;
  at.tm_min = now.minute;
  at.tm_sec = now.second;
  at.tm_isdst = -1;
  midnight = at;
  midnight.tm_mday++;
  midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
  midnight.tm_isdst = -1;
  std::time_t from = std::mktime(&at), to = std::mktime(&midnight);
  if (from != -1 && to != -1 && to > from && to - from <= 25 * 3600)
    secs = static_cast<int>(to - from);
  int minutes = (secs + 59) / 60;
  int h = minutes / 60, m = minutes % 60;
  if (h > 0 && m > 0)
    snprintf(text, size, "%dh %02dm", h, m);
  else if (h > 0)
    snprintf(text, size, "%dh", h);
  else
    snprintf(text, size, "%dm", m);
}
