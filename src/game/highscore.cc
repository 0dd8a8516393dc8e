// The high score shared by all nodes: MINDLOT.DAT in the door's directory,
// one record of three DOS text lines (the holder's name, the date and time
// the record was set, the score), and the lock that makes its update safe.
//
// The protocol between nodes. A node that finishes a game first reads the
// record without any lock. When the record is there and this game's score
// does not beat it, the node shows it and takes no lock at all: only a
// higher score ever replaces the record, and always whole, so no node can
// make it one that this score beats. A crowd of games ending together then
// only reads; only the ones that may set a record want MINDLOT.LCK.
// Those take the lock, read the record again (none yet: this game's is
// written), and when this game's score is strictly greater replace
// MINDLOT.DAT through MINDLOT.TMP and read it back, by the lock-and-replace
// steps of doorfile.cc that the score list and the games of the day share.
//
// When no record is on file yet (the first games on a new host), a whole
// crowd may want to set one. So a game that may set it bids in the record's
// queue, MINDLOT.NEW, and takes the lock unless the node that had it has
// set its record or a better one meanwhile (takedoorlockunless, in
// doorfile.cc); the node with the lock sets the best of all bids at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game.h"
#include "host/host.h"

namespace {

constexpr const char* kRecordFile = HIGH_SCORE_FILES.file;
constexpr const char* kTempFile = HIGH_SCORE_FILES.temp;
constexpr const char* kLockFile = HIGH_SCORE_FILES.lock;
constexpr const char* kBidFile = HIGH_SCORE_BIDS_FILE;

// The record's date and time as its second line has them: MM-DD-YY
// HH:MM:SS, the year counted from 1900.
void recorddate(const DateTime& when, char* out, size_t size) {
  snprintf(out, size, "%02d-%02d-%02d %02d:%02d:%02d", when.month, when.day, when.year - 1900,
           when.hour, when.minute, when.second);
}

}  // namespace

void showndate(const char* date, char* out, size_t size) {
  // MM-DD- then the year's digits; anything else is shown as it is.
  size_t n = 0;
  while (date[n] >= '0' && date[n] <= '9' && n < 6) n++;
  bool shape = n == 2 && date[2] == '-' && date[3] >= '0' && date[3] <= '9' && date[4] >= '0' &&
               date[4] <= '9' && date[5] == '-';
  size_t digits = 0;
  long years = 0;
  while (shape && digits < 4 && date[6 + digits] >= '0' && date[6 + digits] <= '9')
    years = years * 10 + (date[6 + digits++] - '0');
  if (!shape || digits == 0 || digits == 4) {
    snprintf(out, size, "%s", date);
    return;
  }
  snprintf(out, size, "%.6s%04ld%s", date, 1900 + years, date + 6 + digits);
}

namespace {

// Writes the record to the temporary file and renames it over MINDLOT.DAT.
bool writerecord(const HighScore& r) {
  TextFile f;
  if (!begindoorfile(f, kTempFile)) return false;
  textprintf(f, "%s\n", r.name);
  textprintf(f, "%s\n", r.date);
  textprintf(f, "%ld\n", static_cast<long>(r.score));
  return enddoorfile(f, kTempFile, kRecordFile);
}

// Two texts alike but for the line end that a line read from the record
// keeps.
bool sameline(const char* a, const char* b) {
  size_t na = strcspn(a, "\n"), nb = strcspn(b, "\n");
  return na == nb && memcmp(a, b, na) == 0;
}

bool samerecord(const HighScore& a, const HighScore& b) {
  return a.score == b.score && sameline(a.name, b.name) && sameline(a.date, b.date);
}

// What readrecord found.
enum : int { RECORD_ERROR = -1, RECORD_NONE = 0, RECORD_READ = 1 };

// Reads the three lines by the game's rule on its text files (a missing
// line repeats what game_line last held), in one open and one read. The
// reads before the lock take the record only by the name the door writes
// (OPEN_AS_SPELT): one by another spelling (a tree copied from DOS) is then
// found under the lock, where a missing record is looked for in the
// directory once, instead of by every game of a crowd.
int readrecord(HighScore* r, unsigned how = OPEN_READ) {
  TextFile f;
  if (!textopen(f, kRecordFile, how)) {
    int e = oserror();
    return e == DOSERR_FILE_NOT_FOUND || e == DOSERR_PATH_NOT_FOUND || e == DOSERR_NOT_A_FILE
               ? RECORD_NONE
               : RECORD_ERROR;
  }
  gameread(f);
  snprintf(r->name, sizeof r->name, "%.80s", game.game_line);
  gameread(f);
  snprintf(r->date, sizeof r->date, "%.80s", game.game_line);
  r->score = gamenumber(f);
  return RECORD_READ;
}

// MINDLOT.NEW, the record's queue (see doorfile.cc): the games that may
// set a record, one line each,
//   bid SCORE MM-DD-YY HH:MM:SS NAME
// each after an empty line, so that a line a node killed in its write
// left unfinished is ended and reads as none.
bool appendbid(const HighScore& r) {
  char line[200];
  int n = snprintf(line, sizeof line, "\r\nbid %ld %s %s\r\n", static_cast<long>(r.score), r.date,
                   r.name);
  return n > 0 && n < static_cast<int>(sizeof line) &&
         appendqueued(kBidFile, line, static_cast<size_t>(n));
}

// True when all n bytes at p are digits or sep.
bool digitsor(const char* p, size_t n, char sep) {
  for (size_t i = 0; i < n; i++)
    if (!(p[i] >= '0' && p[i] <= '9') && p[i] != sep) return false;
  return n > 0;
}

// One bid line; false for anything else, and for anything that would not
// read back as the record's three lines: a date of other than digits, a
// name with a control byte (a Ctrl-Z would end the file) or too long for
// its line.
bool parsebid(const char* p, HighScore* r) {
  if (strncmp(p, "bid ", 4) != 0) return false;
  // The score as the C library's strtol reads it: white space, a sign,
  // then digits, here in 32 bits.
  Scan c = scantext(p + 4);
  c.spaces();
  int64_t score;
  if (!c.number(INT32_MIN, INT32_MAX, &score, {0, 0, SIGN_ANY}) || !c.lit(' ')) return false;
  const char* date = c.p;
  const char* time = strchr(date, ' ');
  const char* name = time ? strchr(time + 1, ' ') : nullptr;
  if (!name || !digitsor(date, static_cast<size_t>(time - date), '-') ||
      !digitsor(time + 1, static_cast<size_t>(name - time - 1), ':'))
    return false;
  size_t datelen = static_cast<size_t>(name - date), namelen = strlen(++name);
  // A line of the record is read as at most 80 bytes with its line end.
  if (datelen > 20 || namelen == 0 || namelen >= 80) return false;
  for (size_t i = 0; i < namelen; i++)
    if (static_cast<unsigned char>(name[i]) < 0x20 || name[i] == 0x7F) return false;
  memcpy(r->date, date, datelen);
  r->date[datelen] = 0;
  memcpy(r->name, name, namelen + 1);
  r->score = static_cast<int32_t>(score);
  return true;
}

// Takes every bid in MINDLOT.NEW into *best, in the order they came: one
// that beats it (there is none yet when !*have) becomes it. *read is the
// queue's length as read; false on a read error.
bool takebids(HighScore* best, bool* have, long* read) {
  *read = 0;
  int h = osopen(kBidFile, OPEN_READ | OPEN_OWN | SHARE_DENY_NONE);
  if (h < 0)
    return oserror() == DOSERR_FILE_NOT_FOUND || oserror() == DOSERR_PATH_NOT_FOUND ||
           oserror() == DOSERR_NOT_A_FILE;
  *read = oslength(h);
  TextFile f;
  if (*read < 0 || !textattach(f, h, false)) {
    osclose(h);
    return false;
  }
  char line[200];
  HighScore bid;
  while (doorreadline(f, line, sizeof line))
    if (parsebid(line, &bid) && (!*have || bid.score > best->score)) {
      *best = bid;
      *have = true;
    }
  return true;
}

}  // namespace

bool readhighscore(HighScore* r) {
  return readrecord(r) == RECORD_READ;
}

bool keephighscore(const char* name, int32_t score, const DateTime& when, HighScore* shown,
                   bool* set) {
  bool dummy;
  if (!set) set = &dummy;
  *set = false;
  int r = readrecord(shown, OPEN_AS_SPELT);
  if (r == RECORD_READ && score <= shown->score) return true;
  HighScore mine;
  snprintf(mine.name, sizeof mine.name, "%s", name);
  recorddate(when, mine.date, sizeof mine.date);
  mine.score = score;
  if (!appendbid(mine)) return false;
  // The node that let go took in every bid it found: this one's, or one
  // made after it read them, which waits for the next.
  struct Wait {
    HighScore* shown;
    int32_t score;
  } wait = {shown, score};
  int h = takedoorlockunless(
      kLockFile,
      [](void* ctx) {
        Wait& w = *static_cast<Wait*>(ctx);
        return readrecord(w.shown, OPEN_AS_SPELT) == RECORD_READ && w.score <= w.shown->score ? 1
                                                                                              : 0;
      },
      &wait);
  if (h == LOCK_DONE) {
    *set = samerecord(*shown, mine);
    return true;
  }
  FileHandle lock(h);
  if (!lock.ok()) return false;
  r = readrecord(shown);
  if (r == RECORD_ERROR) return false;
  HighScore best{};
  bool have = r == RECORD_READ;
  if (have) best = *shown;
  long read;
  if (!takebids(&best, &have, &read)) return false;
  // Its own bid is there, but for a queue that someone removed.
  if (!have || score > best.score) best = mine;
  if (r != RECORD_READ || !samerecord(best, *shown)) {
    if (!writerecord(best) || readrecord(shown) != RECORD_READ) return false;
  }
  // Bids that the record now holds or beats are spent.
  emptyqueued(kBidFile, read);
  *set = samerecord(*shown, mine);
  return true;
}
