// The games of the day: DAILY.DAB in the door's directory, what the daily
// limits on games and bonus questions count, per caller and per day.
//
// A caller is the user number and the name together (in any letter case),
// so a user number that the host gives to a new user after the old one was
// deleted starts from nothing. Counting a game costs the same whatever the
// number of the day's callers: the file is a hash table of the day's
// callers, and a count reads the one header and the few slots where the
// caller's record lies, and writes one slot in place. The table grows a
// step at a time too: no count ever copies more than a few slots.
//
// DAILY.DAB, little-endian, in blocks of 64 bytes (so that no block
// crosses a 512-byte sector and each is written in one piece):
//   block 0, the header:
//     0  8  "MLDAILY2"
//     8  4  slots: the table's number of slots, a power of two
//           (DAILY_SLOTS_MIN up)
//    12  4  generation: the number of the day being counted
//    16  4  day: its local date as YYYYMMDD
//    20  4  used: slots of this generation in the table
//    24  4  base: the table's slot i is block 1 + base + i
//    28  4  larger: 0, or twice slots while the table grows into a
//           larger one (its slot i at block 1 + base + slots + i)
//    32  4  larger's used: slots of this generation in the larger table
//    36  4  moved: the table's slots from 0 up already moved to the larger
//    60  4  check: FNV-1a of bytes 0 to 59
//   block 1 + base + i (or of the larger table), a slot:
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
//
// More than half the slots taken of one day starts the larger table, past
// the end of the one in use. From then on a count looks in the larger
// table first and in the smaller one after, and writes its record only to
// the larger one; the smaller one is not written again. Each count also
// moves the next DAILY_MOVE_SLOTS slots of the smaller table into the
// larger (each caller not there yet), so the larger table is filled, at
// most three quarters of it in use, before a quarter as many counts as the
// smaller one has slots; then the header makes it the table. A day that
// turns while the table grows starts in the larger one, empty.
//
// Crashes: a write of one block either happens or does not, and the header
// is written before the slot that depends on it, so a node killed at any
// point leaves the counts at most one game short (a lost "used" only makes
// the table grow later). A slot moved but not yet counted as moved in the
// header is moved again only when the larger table does not have that
// caller already, so a count made in between stays. A damaged slot reads
// as free; a header that does not read as ours is a damaged file,
// replaced by an empty table.
//
// The table of earlier versions ("MLDAILY1", its header without base,
// larger and moved) is this one at base 0, not growing; its header is
// written in this form when it next changes. The former DAILY.DAT (DOS text:
// "day YYYY-MM-DD", then one "user NUMBER GAMES BONUSES NAME" per caller
// of that day) is read once, when there is no DAILY.DAB yet: a file of
// today gives the new table its counts, and it is removed once the table
// is in place.
//
// Every step is under DAILY.LCK, taken as doorfile.cc says; a new table
// is made through DAILY.TMP by the steps there.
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
constexpr char kMagic[8] = {'M', 'L', 'D', 'A', 'I', 'L', 'Y', '2'};
constexpr char kFormerMagic[8] = {'M', 'L', 'D', 'A', 'I', 'L', 'Y', '1'};
constexpr long BLOCK = 64;
constexpr uint32_t DAILY_SLOTS_MIN = 1024;
constexpr uint32_t DAILY_SLOTS_MAX = uint32_t{1} << 24;
constexpr size_t NAME_LEN = 25;
constexpr uint32_t SLOTS_PER_READ = 16;   // slots read at once while looking
constexpr uint32_t DAILY_MOVE_SLOTS = 4;  // slots moved to the larger table per count

struct Header {
  uint32_t slots, generation, day, used;
  uint32_t base, larger, larger_used, moved;
};

// Where a table's slots lie: slot i at block 1 + base + i.
struct Table {
  uint32_t base, slots;
};

Table current(const Header& h) {
  return {h.base, h.slots};
}
Table largerof(const Header& h) {
  return {h.base + h.slots, h.larger};
}

// One caller's counts.
struct Slot {
  uint32_t generation;
  uint16_t user_number;
  uint16_t counts[2];  // by DailyKind
  char name[NAME_LEN + 1];
};

uint32_t fnv(const uint8_t* p, size_t n) {
  return fnv1a(p, n);
}
void put16(uint8_t* p, uint32_t v) {
  putle(p, v, 2);
}
void put32(uint8_t* p, uint32_t v) {
  putle(p, v, 4);
}
uint32_t get16(const uint8_t* p) {
  return static_cast<uint32_t>(getle(p, 2));
}
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(getle(p, 4));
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
  put32(b + 24, h.base);
  put32(b + 28, h.larger);
  put32(b + 32, h.larger_used);
  put32(b + 36, h.moved);
  seal(b);
}

// A header of this version or of the earlier one (whose bytes 24 to 59
// are zero: base 0, not growing).
bool unpackheader(const uint8_t b[BLOCK], Header* h) {
  bool former = memcmp(b, kFormerMagic, sizeof kFormerMagic) == 0;
  if ((!former && memcmp(b, kMagic, sizeof kMagic) != 0) || !sealed(b)) return false;
  h->slots = get32(b + 8);
  h->generation = get32(b + 12);
  h->day = get32(b + 16);
  h->used = get32(b + 20);
  h->base = former ? 0 : get32(b + 24);
  h->larger = former ? 0 : get32(b + 28);
  h->larger_used = former ? 0 : get32(b + 32);
  h->moved = former ? 0 : get32(b + 36);
  return h->slots >= DAILY_SLOTS_MIN && h->slots <= DAILY_SLOTS_MAX &&
         (h->slots & (h->slots - 1)) == 0 && h->base < h->slots &&
         (h->larger == 0 || (h->larger == 2 * h->slots && h->larger <= DAILY_SLOTS_MAX)) &&
         h->moved <= h->slots;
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

long slotoffset(const Table& t, uint32_t i) {
  return (static_cast<long>(t.base) + i + 1) * BLOCK;
}

// Reads n slots of t from slot i; those past the end of the file read as
// never written. False on a read error.
bool readslots(int handle, const Table& t, uint32_t i, uint8_t* b, uint32_t n) {
  long got = osreadat(handle, slotoffset(t, i), b, n * BLOCK);
  if (got < 0) return false;
  if (got < static_cast<long>(n * BLOCK)) memset(b + got, 0, n * BLOCK - static_cast<size_t>(got));
  return true;
}

// Looks for the caller in table t on handle: *at is the caller's slot,
// or the free one where the caller's record goes; *found says which, and
// *s holds the record found. False on a read error, or when no slot is
// free (a table that cannot have been written by us).
bool findslot(int handle, const Table& t, uint32_t generation, uint16_t number, const char* name,
              uint32_t* at, Slot* s, bool* found) {
  uint8_t b[SLOTS_PER_READ * BLOCK];
  uint32_t i = home(number, name, t.slots);
  for (uint32_t looked = 0; looked < t.slots;) {
    // Up to the end of the table at most, then on from its start.
    uint32_t take = t.slots - i < SLOTS_PER_READ ? t.slots - i : SLOTS_PER_READ;
    if (!readslots(handle, t, i, b, take)) return false;
    for (uint32_t k = 0; k < take && looked < t.slots; k++, looked++) {
      if (!unpackslot(b + k * BLOCK, s) || s->generation != generation) {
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
    i = (i + take) & (t.slots - 1);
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
  Header h = from;
  h.slots = slots;
  h.used = h.base = h.larger = h.larger_used = h.moved = 0;
  bool ok = begindoorfile(out, kTempFile) && ostruncate(out.h, slotoffset(current(h), slots));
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
    ok = writeblock(out.h, slotoffset(current(h), i), b);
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

// --- the former DAILY.DAT -------------------------------------------------

// Reads an unsigned decimal number of at most 5 digits and the single
// space after it.
bool field(Scan& c, uint32_t max, uint32_t* v) {
  int64_t n;
  if (!c.number(0, max, &n, {0, 5, SIGN_NONE}) || !c.lit(' ')) return false;
  *v = static_cast<uint32_t>(n);
  return true;
}

// Parses a user line without its line end; false for anything else.
bool parseuser(const char* line, Slot* u) {
  if (strncmp(line, "user ", 5) != 0) return false;
  Scan c = scantext(line + 5);
  uint32_t number, games, bonuses;
  if (!field(c, 65535, &number) || !field(c, 65535, &games) || !field(c, 65535, &bonuses))
    return false;
  const char* p = c.p;
  if (c.size() >= sizeof u->name) return false;  // an empty name is one too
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
  Header h{0, 1, today, 0, 0, 0, 0, 0};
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
      Header empty{0, 1, today, 0, 0, 0, 0, 0};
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

// Moves the next DAILY_MOVE_SLOTS slots of the growing table into the
// larger one, each of the day's callers that the larger does not hold yet,
// and once all are there makes the larger one the table. The header is
// left for the caller to write. False on a read or write error.
bool movestep(int handle, Header* h) {
  uint8_t b[DAILY_MOVE_SLOTS * BLOCK];
  if (!readslots(handle, current(*h), h->moved, b, DAILY_MOVE_SLOTS)) return false;
  Table to = largerof(*h);
  for (uint32_t k = 0; k < DAILY_MOVE_SLOTS; k++) {
    Slot s, there;
    if (!unpackslot(b + k * BLOCK, &s) || s.generation != h->generation) continue;
    uint32_t at;
    bool found;
    if (!findslot(handle, to, h->generation, s.user_number, s.name, &at, &there, &found))
      return false;
    if (found) continue;  // moved before, or counted there since
    if (!writeblock(handle, slotoffset(to, at), b + k * BLOCK)) return false;
    h->larger_used++;
  }
  h->moved += DAILY_MOVE_SLOTS;
  if (h->moved >= h->slots) {
    h->base += h->slots;
    h->slots = h->larger;
    h->used = h->larger_used;
    h->larger = h->larger_used = h->moved = 0;
  }
  return true;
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
    // A new day: every slot of the old one is free from here on, and a
    // table that was growing is left for the larger one.
    if (h.larger) {
      h.base += h.slots;
      h.slots = h.larger;
    }
    h.day = today;
    h.generation++;
    h.used = h.larger = h.larger_used = h.moved = 0;
    if (!writeheader(table.h, h)) return DAILY_ERROR;
  }
  char name[NAME_LEN + 1];
  snprintf(name, sizeof name, "%s", user_name);
  // While the table grows, the larger one is looked in first: a caller
  // there was moved or counted since, and the record goes there.
  Table to = h.larger ? largerof(h) : current(h);
  uint32_t at;
  Slot s;
  bool found, there;
  if (!findslot(table.h, to, h.generation, user_number, name, &at, &s, &there)) return DAILY_ERROR;
  found = there;
  if (!there && h.larger) {
    uint32_t was;
    if (!findslot(table.h, current(h), h.generation, user_number, name, &was, &s, &found))
      return DAILY_ERROR;
  }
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
  if (!writeblock(table.h, slotoffset(to, at), b)) return DAILY_ERROR;
  *used = s.counts[kind];
  // The count is made; a header that could not be written now, or a step
  // of the growth not taken, leaves a table still, and the next count
  // takes it again.
  Header before = h;
  if (!there) (h.larger ? h.larger_used : h.used)++;
  if (h.larger) {
    if (!movestep(table.h, &h)) return DAILY_COUNTED;
  } else if (h.used > h.slots / 2 && h.slots < DAILY_SLOTS_MAX) {
    h.larger = 2 * h.slots;
    h.larger_used = h.moved = 0;
  }
  if (memcmp(&before, &h, sizeof h) != 0) writeheader(table.h, h);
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
