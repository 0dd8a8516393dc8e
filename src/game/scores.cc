// The score list: the best games, SCORES.DAT in the door's directory beside
// MINDLOT.DAT (which keeps the one high score as it always has), the table
// the door shows after the high score (bulletin.cc writes the same table
// as the host's bulletins).
//
// SCORES.DAT is DOS text, one item a line:
//   month YYYY-MM                                   the month of the entries
//   honour SCORE YYYY-MM-DD HH:MM NODE NAME         best game of an earlier month
//   score SCORE YYYY-MM-DD HH:MM NODE NAME          one game, best first
//   merged TAG                                      the last queued game it holds
// SCORE is signed decimal, NODE 0 to 255, NAME the rest of the line. The
// entries are kept in order, equal scores in the order they were played,
// at most SCORE_LIST_MAX of them. With a monthly reset, the first game of
// a month later than the file's starts the list again, and the best game
// of the old list becomes the line of honour; a month without games keeps
// the honour of the month before it. Lines that are not understood are
// left out when the file is next written. TAG is that of a game in the
// list's queue (below); an earlier door wrote "merged BYTES" there, the
// length of the queue whose games the list held, which is read once.
//
// A game that changes the list replaces the file under SCORES.LCK by the
// protocol in doorfile.cc, so games that end on several nodes at once are
// all counted; a game that does not change it only reads it (keepscore).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game.h"
#include "host/host.h"
#include "session/log.h"
#include "session/settings.h"
#include "term/output.h"

namespace {

constexpr const char* kScoreFile = SCORE_LIST_FILES.file;
constexpr const char* kTempFile = SCORE_LIST_FILES.temp;
constexpr const char* kLockFile = SCORE_LIST_FILES.lock;
constexpr const char* kPendingFile = SCORE_PENDING_FILE;
constexpr const char* kTakenFile = SCORE_TAKEN_FILE;
constexpr const char* kDamagedFile = SCORE_DAMAGED_FILE;

const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

// Reads digits (exactly n of them when n > 0; else up to ten, a minus
// before them allowed) as a number from lo to hi. Ten digits need 64 bits,
// which long is not on a 32-bit ARM.
bool number(Scan& c, int n, int64_t lo, int64_t hi, int64_t* v) {
  return c.number(lo, hi, v, {static_cast<uint8_t>(n), 10, n == 0 ? SIGN_MINUS : SIGN_NONE});
}

// SCORE YYYY-MM-DD HH:MM NODE NAME
bool parseentry(const char* line, ScoreEntry* e) {
  int64_t score, year, month, day, hour, minute, node;
  Scan c = scantext(line);
  if (!number(c, 0, INT32_MIN, INT32_MAX, &score) || !c.lit(' ') || !number(c, 4, 1, 9999, &year) ||
      !c.lit('-') || !number(c, 2, 1, 12, &month) || !c.lit('-') || !number(c, 2, 1, 31, &day) ||
      !c.lit(' ') || !number(c, 2, 0, 23, &hour) || !c.lit(':') || !number(c, 2, 0, 59, &minute) ||
      !c.lit(' ') || !number(c, 0, 0, 255, &node) || !c.lit(' '))
    return false;
  const char* p = c.p;
  if (c.size() >= sizeof e->name) return false;  // an empty name is one too
  e->score = static_cast<int32_t>(score);
  e->year = static_cast<uint16_t>(year);
  e->month = static_cast<uint8_t>(month);
  e->day = static_cast<uint8_t>(day);
  e->hour = static_cast<uint8_t>(hour);
  e->minute = static_cast<uint8_t>(minute);
  e->node = static_cast<uint8_t>(node);
  snprintf(e->name, sizeof e->name, "%s", p);
  return true;
}

void writeentry(TextFile& f, const char* kind, const ScoreEntry& e) {
  textprintf(f, "%s %ld %04u-%02u-%02u %02u:%02u %u %s\n", kind, static_cast<long>(e.score),
             static_cast<unsigned>(e.year), static_cast<unsigned>(e.month),
             static_cast<unsigned>(e.day), static_cast<unsigned>(e.hour),
             static_cast<unsigned>(e.minute), static_cast<unsigned>(e.node), e.name);
}

// One line of the file into the list; false when it is none of the
// list's lines.
bool parseline(const char* line, ScoreList* list) {
  const char* p = line;
  int64_t year, month;
  if (!*p) return true;  // an empty line holds nothing to lose
  if (strncmp(p, "month ", 6) == 0) {
    Scan c = scantext(p + 6);
    if (!number(c, 4, 1, 9999, &year) || !c.lit('-') || !number(c, 2, 1, 12, &month) || !c.done())
      return false;
    list->year = static_cast<uint16_t>(year);
    list->month = static_cast<uint8_t>(month);
  } else if (strncmp(p, "merged ", 7) == 0) {
    // A tag (digits and dots), or an earlier door's count of bytes.
    p += 7;
    size_t n = strspn(p, "0123456789.");
    int64_t bytes;
    if (n == 0 || n >= SCORE_TAG_SIZE || p[n]) return false;
    if (!strchr(p, '.')) {
      Scan c = scantext(p);
      if (!number(c, 0, 0, 2147483647L, &bytes)) return false;
      list->merged_bytes = static_cast<uint32_t>(bytes);
    } else {
      memcpy(list->merged, p, n + 1);
    }
  } else if (strncmp(p, "honour ", 7) == 0) {
    ScoreEntry e;
    if (!parseentry(p + 7, &e)) return false;
    list->honour = e;
    list->has_honour = true;
  } else if (strncmp(p, "score ", 6) == 0) {
    ScoreEntry e;
    if (!parseentry(p + 6, &e)) return false;
    if (list->count == SCORE_LIST_MAX) return true;  // past the longest list
    // A list put out of order by hand is put back in order.
    int at = list->count;
    while (at > 0 && list->entries[at - 1].score < e.score) at--;
    memmove(&list->entries[at + 1], &list->entries[at],
            sizeof(ScoreEntry) * static_cast<size_t>(list->count - at));
    list->entries[at] = e;
    list->count++;
  } else {
    return false;
  }
  return true;
}

// Writes the list in place of SCORES.DAT. A file that held lines of no
// list is kept aside as SCORES.BAD first, with a line in the log, so what
// a damaged list held is not lost unseen.
bool writescores(ScoreList& list) {
  if (list.damaged) {
    if (osrename(kScoreFile, kDamagedFile))
      logline(
          "%s held %u lines that are none of the score list's (damaged or cut short); kept "
          "as %s, and the %u games that could be read written anew",
          kScoreFile, static_cast<unsigned>(list.damaged), kDamagedFile,
          static_cast<unsigned>(list.count));
    list.damaged = 0;
  }
  TextFile f;
  if (!begindoorfile(f, kTempFile)) return false;
  textprintf(f, "month %04u-%02u\n", static_cast<unsigned>(list.year),
             static_cast<unsigned>(list.month));
  if (list.has_honour) writeentry(f, "honour", list.honour);
  for (int i = 0; i < list.count; i++) writeentry(f, "score", list.entries[i]);
  if (list.merged[0]) textprintf(f, "merged %s\n", list.merged);
  return enddoorfile(f, kTempFile, kScoreFile);
}

}  // namespace

const char* monthname(int month) {
  return month >= 1 && month <= 12 ? kMonthNames[month - 1] : "?";
}

bool readscores(ScoreList* list) {
  memset(list, 0, sizeof *list);
  // The whole file in one read: a list of SCORE_LIST_MAX games is a few
  // kilobytes, and a file longer than the buffer (text added by hand) is
  // read on in more.
  static char text[64 * 1024];
  FileHandle f(osopen(kScoreFile, OPEN_READ | SHARE_DENY_NONE));
  if (!f.ok())  // none yet: an empty list (a FIFO or such in its place too)
    return oserror() == DOSERR_FILE_NOT_FOUND || oserror() == DOSERR_PATH_NOT_FOUND ||
           oserror() == DOSERR_NOT_A_FILE;
  // As DOS text: carriage returns dropped, a Ctrl-Z ends it; a line of
  // more than kLineMax bytes is none of ours.
  constexpr size_t kLineMax = 126;
  char line[kLineMax + 1];
  size_t len = 0;
  bool toolong = false;
  for (;;) {
    long got = osread(f.h, text, sizeof text);
    if (got < 0) return false;
    for (long i = 0; i < got; i++) {
      char c = text[i];
      if (c == 0x1A) got = 0;  // the end of the text
      if (c == 0x1A || c == '\r') continue;
      if (c == '\n') {
        line[len] = 0;
        if (toolong || !parseline(line, list)) list->damaged++;
        len = 0;
        toolong = false;
      } else if (len < kLineMax) {
        line[len++] = c;
      } else {
        toolong = true;
      }
      if (got == 0) break;
    }
    if (got < static_cast<long>(sizeof text)) break;
  }
  // A last line without its line feed is one cut short (a full disk, a
  // copy cut off): its name may be cut too, so it is not a game.
  if (len > 0) list->damaged++;
  return true;
}

namespace {

// Puts the game on the list in memory: the monthly reset when it is due,
// then the game in its place among the best keep. Returns the place from
// 0 or SCORE_NOT_LISTED; *changed tells whether the list is now other than
// the file's.
int enterscore(ScoreList* list, const ScoreEntry& e, uint8_t keep, bool monthly, bool* changed) {
  *changed = false;
  if (monthly && list->year != 0 && (list->year != e.year || list->month != e.month)) {
    if (list->count > 0) {
      list->honour = list->entries[0];
      list->has_honour = true;
    }
    list->count = 0;
    *changed = true;
  }
  if (keep > SCORE_LIST_MAX) keep = SCORE_LIST_MAX;
  if (list->count > keep) list->count = keep;
  int at = list->count;
  while (at > 0 && list->entries[at - 1].score < e.score) at--;
  if (at >= keep) return SCORE_NOT_LISTED;
  int moved = list->count - at - (list->count == keep ? 1 : 0);
  memmove(&list->entries[at + 1], &list->entries[at],
          sizeof(ScoreEntry) * static_cast<size_t>(moved));
  list->entries[at] = e;
  if (list->count < keep) list->count++;
  *changed = true;
  return at;
}

}  // namespace

namespace {

bool sameentry(const ScoreEntry& a, const ScoreEntry& b) {
  return a.score == b.score && a.year == b.year && a.month == b.month && a.day == b.day &&
         a.hour == b.hour && a.minute == b.minute && a.node == b.node &&
         strcmp(a.name, b.name) == 0;
}

// The place of the game on the list (the first entry that is it), or
// SCORE_NOT_LISTED.
int placeof(const ScoreList& list, const ScoreEntry& e) {
  for (int i = 0; i < list.count; i++)
    if (sameentry(list.entries[i], e)) return i;
  return SCORE_NOT_LISTED;
}

// SCORES.NEW: the list's queue (see doorfile.cc), the games that may
// change the list, one line each,
//   game TAG SCORE YYYY-MM-DD HH:MM NODE NAME
// each after an empty line (one write each: appends never mix). TAG
// (NODE.PID.MS.COUNT, digits and dots) is the game's own mark, which no
// other game of any node shares: by it a node tells its line, and the list
// how far it holds a queue.
//
// Whichever node holds SCORES.LCK next merges the queue. It takes it aside
// by renaming SCORES.NEW to SCORES.MRG, so that the appends that follow go
// to a new SCORES.NEW (appendqueued makes sure of that), and puts every
// game of SCORES.MRG on the list. SCORES.MRG's exclusive lock tells that
// no append is still under way in it (one that began before the rename):
// had at once, the list is replaced once; otherwise the list is replaced
// while those appends end, and again if they added games. The list's
// "merged" line names the tag of the last game it took in: the list holds
// that game and every one before it in SCORES.MRG, which is then removed.
// So SCORES.NEW only ever holds games that no list holds: a list written
// by hand or by an older door (which drops the "merged" line) meets no
// games of the past there.
// A node killed in between leaves SCORES.MRG, which the next one merges
// first, from the game after the list's "merged" tag on (all of it when
// the tag is not there).
// Games that came in meanwhile are merged by the same node at once, up to
// kMergeRounds times, so the nodes that wait for it learn of theirs when
// it lets go instead of queueing for the lock one after the other.
constexpr int kMergeRounds = 8;
constexpr size_t kQueueLineMax = 160;

// Calls each with every whole line of the open queue file h from byte
// from on (from its start when the file is shorter), without its line
// end, until each returns false. A last line without its end is none yet,
// and one longer than kQueueLineMax none of ours. *end (when given) is
// the offset after the last line end read, *read that of all read; false
// on a read error.
bool eachlineof(int h, long from, bool (*each)(const char* line, void* ctx), void* ctx,
                long* end = nullptr, long* read = nullptr) {
  static char text[32 * 1024];
  char line[kQueueLineMax + 1];
  long size = oslength(h);
  if (size < 0) return false;
  long at = from <= size ? from : 0;
  if (end) *end = at;
  size_t len = 0;
  bool toolong = false;
  for (;;) {
    long got = osreadat(h, at, text, sizeof text);
    if (got < 0) return false;
    if (read) *read = at + got;
    if (got == 0) return true;
    for (long i = 0; i < got; i++) {
      char c = text[i];
      if (c == '\n') {
        if (end) *end = at + i + 1;
        if (len > 0 && line[len - 1] == '\r') len--;
        line[len] = 0;
        if (!toolong && !each(line, ctx)) return true;
        len = 0;
        toolong = false;
      } else if (len < kQueueLineMax) {
        line[len++] = c;
      } else {
        toolong = true;
      }
    }
    at += got;
  }
}

// The queue file at path opened with mode (waiting for its lock, if any),
// or -1; *missing tells whether it is not there (nor a regular file).
int openqueue(const char* path, unsigned mode, bool* missing) {
  int h = osopenwait(path, mode | OPEN_OWN, HIGH_LOCK_WAIT_MS);
  *missing = h < 0 && (oserror() == DOSERR_FILE_NOT_FOUND || oserror() == DOSERR_PATH_NOT_FOUND ||
                       oserror() == DOSERR_NOT_A_FILE);
  return h;
}

// eachlineof the queue file at path, which may be missing.
bool eachline(const char* path, bool (*each)(const char* line, void* ctx), void* ctx) {
  bool missing;
  FileHandle f(openqueue(path, OPEN_READ | OPEN_AS_SPELT | SHARE_DENY_NONE, &missing));
  return missing || (f.ok() && eachlineof(f.h, 0, each, ctx));
}

// A queue's line: its tag into tag (SCORE_TAG_SIZE bytes) and its game
// into *e; false for anything else.
bool parsegame(const char* line, char* tag, ScoreEntry* e) {
  if (strncmp(line, "game ", 5) != 0) return false;
  const char* p = line + 5;
  size_t n = strspn(p, "0123456789.");
  if (n == 0 || n >= SCORE_TAG_SIZE || p[n] != ' ' || !parseentry(p + n + 1, e)) return false;
  memcpy(tag, p, n);
  tag[n] = 0;
  return true;
}

// The games of SCORES.MRG put on a copy of the list as they were
// appended; at the game that the list's "merged" tag names, the copy
// starts again from the list, which holds that game and those before it.
struct Take {
  const ScoreList* list;
  ScoreList* trial;
  uint8_t keep;
  bool monthly;
  bool changed;               // the copy is other than the list
  char last[SCORE_TAG_SIZE];  // the tag of the last game taken in, "" for none
};

bool takegame(const char* line, void* ctx) {
  Take& t = *static_cast<Take*>(ctx);
  ScoreEntry e;
  char tag[SCORE_TAG_SIZE];
  if (!parsegame(line, tag, &e)) return true;
  if (t.list->merged[0] && strcmp(tag, t.list->merged) == 0) {
    *t.trial = *t.list;
    t.changed = false;
    t.last[0] = 0;
    return true;
  }
  bool changed;
  enterscore(t.trial, e, t.keep, t.monthly, &changed);
  if (changed) {
    t.trial->year = e.year;
    t.trial->month = e.month;
    t.changed = true;
  }
  memcpy(t.last, tag, sizeof tag);
  return true;
}

// Takes SCORES.NEW aside as SCORES.MRG; *taken tells whether there was a
// queue that holds anything. False on an error.
bool takequeue(bool* taken) {
  *taken = false;
  bool missing;
  {
    FileHandle q(openqueue(kPendingFile, OPEN_READ | OPEN_AS_SPELT | SHARE_DENY_NONE, &missing));
    if (!q.ok()) return missing;
    long size = oslength(q.h);
    if (size <= 0) return size == 0;
  }
  *taken = osrename(kPendingFile, kTakenFile, true);
  return *taken;
}

// Puts the games of the open SCORES.MRG h from byte from on that the list
// lacks on it; *changed tells whether the list is to be written, *end and
// *read are as eachlineof's. A list of an earlier door counted the bytes
// of the queue it held: those are skipped (when the queue taken aside is
// that long; it was emptied since when not), and the list is written
// without the count.
bool takeaside(int h, long from, ScoreList* list, uint8_t keep, bool monthly, bool* changed,
               long* end, long* read) {
  static ScoreList trial;
  trial = *list;
  Take t = {list, &trial, keep, monthly, false, ""};
  if (from == 0) from = static_cast<long>(list->merged_bytes);
  if (!eachlineof(h, from, takegame, &t, end, read)) return false;
  *changed = list->merged_bytes != 0 || t.changed;
  if (t.last[0]) {
    trial.merged_bytes = 0;
    *list = trial;
    memcpy(list->merged, t.last, sizeof t.last);
  }
  list->merged_bytes = 0;
  return true;
}

// Merges SCORES.MRG into the list and removes it. When appends are still
// under way in it (its exclusive lock is not to be had at once), the list
// is written (if its games change it) while they end, then once more if
// they added games.
bool mergeaside(ScoreList* list, uint8_t keep, bool monthly, bool* wrote) {
  // Read and write where the permissions allow, as a network file
  // system's exclusive lock needs; reading serves a local one.
  bool missing;
  FileHandle f(openqueue(kTakenFile, OPEN_RDWR | OPEN_AS_SPELT | SHARE_DENY_NONE, &missing));
  if (!f.ok() && oserror() == DOSERR_ACCESS_DENIED)
    f.h = openqueue(kTakenFile, OPEN_READ | OPEN_AS_SPELT | SHARE_DENY_NONE, &missing);
  if (!f.ok()) return false;
  long from = 0, end, read;
  bool changed = false, locked = false;
  for (;;) {
    bool more;
    if (!takeaside(f.h, from, list, keep, monthly, &more, &end, &read)) return false;
    changed = changed || more;
    if (locked) break;
    locked = platform.sharewait(f.h, true, 0);
    if (!locked) {
      if (oserror() != DOSERR_SHARING) return false;
      if (changed && !writescores(*list)) return false;
      *wrote = *wrote || changed;
      changed = false;
      if (!platform.sharewait(f.h, true, HIGH_LOCK_WAIT_MS)) return false;
      locked = true;
    }
    long size = oslength(f.h);
    if (size < 0) return false;
    if (size == read) break;
    from = end;
  }
  if (changed && !writescores(*list)) return false;
  *wrote = *wrote || changed;
  return osremove(kTakenFile);
}

// Appends the game to SCORES.NEW under a shared lock; its tag line's start
// ("game TAG ") in tag.
bool appendpending(const ScoreEntry& e, char* tag, size_t tagsize) {
  static uint32_t games;
  snprintf(tag, tagsize, "game %u.%lu.%ld.%u ", static_cast<unsigned>(e.node),
           static_cast<unsigned long>(osprocessid()), static_cast<long>(nowms()),
           static_cast<unsigned>(++games));
  char line[224];
  // The line end first: a line that a node killed in its write left
  // unfinished is ended, and stays a line of its own that reads as none.
  int n = snprintf(line, sizeof line, "\r\n%s%ld %04u-%02u-%02u %02u:%02u %u %s\r\n", tag,
                   static_cast<long>(e.score), static_cast<unsigned>(e.year),
                   static_cast<unsigned>(e.month), static_cast<unsigned>(e.day),
                   static_cast<unsigned>(e.hour), static_cast<unsigned>(e.minute),
                   static_cast<unsigned>(e.node), e.name);
  if (n <= 0 || n >= static_cast<int>(sizeof line)) return false;
  return appendqueued(kPendingFile, line, static_cast<size_t>(n));
}

// With SCORES.LCK held: first the queue that a node killed in its merge
// left aside, then the queue taken aside and merged, round after round
// while games come in. The host's bulletins follow the list once, at the
// end, under the same lock, so games ending together leave the bulletins
// of the latest list.
bool merge(ScoreList* list, uint8_t keep, bool monthly) {
  if (!readscores(list)) return false;
  bool wrote = false, ok = true;
  for (int round = 0; ok && round < kMergeRounds; round++) {
    bool taken = false;
    if (round == 0) {
      FileHandle left(osopen(kTakenFile, OPEN_READ | OPEN_AS_SPELT | OPEN_OWN | SHARE_DENY_NONE));
      taken = left.ok();
    }
    if (!taken && !takequeue(&taken)) return false;
    if (!taken) break;
    ok = mergeaside(list, keep, monthly, &wrote);
  }
  if (wrote) writebulletins(list);
  return ok;
}

// Whether the waiting game's line is in a queue file.
struct Look {
  const char* tag;  // "game TAG "
  bool found;
};

bool lookfor(const char* line, void* ctx) {
  Look& l = *static_cast<Look*>(ctx);
  l.found = strncmp(line, l.tag, strlen(l.tag)) == 0;
  return !l.found;
}

}  // namespace

// A game that leaves the list as it is (it does not make the list, and no
// monthly reset is due) reads the file once, without the lock, and writes
// nothing: the list only ever gets better games or starts again at a new
// month, so a game that the list read does not take, no later list takes
// either. A game that may change it appends itself to SCORES.NEW and sees
// it merged into the list by whichever node next holds SCORES.LCK: when
// the lock is free, by itself; when another node holds it, by that node or
// the one after, once it lets go, which every node waiting for that then
// learns at once (a shared wait) rather than one after the other. So many
// games ending together take a few replacements of the list, not one
// each.
int keepscore(const ScoreEntry& e, uint8_t keep, bool monthly, ScoreList* shown) {
  ScoreList& list = *shown;
  if (!readscores(&list)) return SCORE_ERROR;
  {
    static ScoreList tried;
    bool changed;
    tried = list;
    enterscore(&tried, e, keep, monthly, &changed);
    if (!changed) {
      if (list.count > keep) list.count = keep;
      return SCORE_NOT_LISTED;
    }
  }
  char tag[SCORE_TAG_SIZE + 8];
  if (!appendpending(e, tag, sizeof tag)) return SCORE_ERROR;
  // Another node merges: once it lets go, the game is on the list, or
  // still in SCORES.NEW (it came after that node took the queue aside), or
  // in SCORES.MRG (another node merges it now, or one was killed in its
  // merge, which this one then finishes).
  struct Wait {
    ScoreList* list;
    const char* tag;
  } wait = {&list, tag};
  int h = takedoorlockunless(
      kLockFile,
      [](void* ctx) {
        // Asked with no lock held, while another node may be merging: the
        // queue is read first, then the one taken aside, then the list,
        // so a game found in neither has left SCORES.MRG, which is removed
        // only once the list holds it, before the list is read.
        Wait& w = *static_cast<Wait*>(ctx);
        Look l = {w.tag, false};
        if (!eachline(kPendingFile, lookfor, &l)) return -1;
        if (!l.found && !eachline(kTakenFile, lookfor, &l)) return -1;
        if (l.found) return 0;
        return readscores(w.list) ? 1 : -1;
      },
      &wait);
  if (h == LOCK_DONE) {
    if (list.count > keep) list.count = keep;
    return placeof(list, e);
  }
  FileHandle lock(h);
  if (!lock.ok()) return SCORE_ERROR;
  return merge(&list, keep, monthly) ? placeof(list, e) : SCORE_ERROR;
}

void showscores(const ScoreList& list, uint8_t keep, bool monthly, int mark) {
  if (monthly && list.year != 0)
    printcoded("%sBest games of %s %u\r\n\r\n", SCORE_TITLE, monthname(list.month),
               static_cast<unsigned>(list.year));
  else
    printcoded("%sBest games of Mindlot\r\n\r\n", SCORE_TITLE);
  if (list.count == 0) {
    printcoded("%sNo games on the list yet.\r\n", SCORE_EMPTY);
  } else {
    printcoded("%s No.  %-25s  Score  Date        Node\r\n", SCORE_TITLE, "Name");
  }
  for (int i = 0; i < list.count && i < keep; i++) {
    const ScoreEntry& e = list.entries[i];
    bool own = i == mark;
    char name[sizeof e.name];
    foreignname(e.name, name, sizeof name);
    printcoded("%s%3d.  %s%-25s %6ld  %04u-%02u-%02u  %4u%s\r\n", own ? SCORE_OWN : SCORE_PLACE,
               i + 1, own ? "" : SCORE_NAME, name, static_cast<long>(e.score),
               static_cast<unsigned>(e.year), static_cast<unsigned>(e.month),
               static_cast<unsigned>(e.day), static_cast<unsigned>(e.node),
               own ? " \001r<- you" : "");
  }
  if (list.has_honour) {
    const ScoreEntry& h = list.honour;
    char name[sizeof h.name];
    printcoded("\r\n%sChampion of %s %u %s: %s%s with %ld\r\n", SCORE_TITLE, monthname(h.month),
               static_cast<unsigned>(h.year), SCORE_COLON, SCORE_NAME,
               foreignname(h.name, name, sizeof name), static_cast<long>(h.score));
  }
}
