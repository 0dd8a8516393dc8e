// The score list: the best games, SCORES.DAT in the door's directory beside
// MINDLOT.DAT (which keeps the one high score as it always has), the table
// the door shows after the high score (bulletin.cc writes the same table
// as the host's bulletins).
//
// SCORES.DAT is DOS text, one item a line:
//   month YYYY-MM                                   the month of the entries
//   honour SCORE YYYY-MM-DD HH:MM NODE NAME         best game of an earlier month
//   score SCORE YYYY-MM-DD HH:MM NODE NAME          one game, best first
// SCORE is signed decimal, NODE 0 to 255, NAME the rest of the line. The
// entries are kept in order, equal scores in the order they were played,
// at most SCORE_LIST_MAX of them. With a monthly reset, the first game of
// a month later than the file's starts the list again, and the best game
// of the old list becomes the line of honour; a month without games keeps
// the honour of the month before it. Lines that are not understood are
// left out when the file is next written.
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
#include "session/settings.h"
#include "term/output.h"

namespace {

constexpr const char* kScoreFile = SCORE_LIST_FILES.file;
constexpr const char* kTempFile = SCORE_LIST_FILES.temp;
constexpr const char* kLockFile = SCORE_LIST_FILES.lock;
constexpr const char* kPendingFile = SCORE_PENDING_FILE;

const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

// Reads digits (exactly n of them when n > 0) at *p as a number from lo to hi.
// Ten digits need 64 bits, which long is not on a 32-bit ARM.
bool number(const char** p, int n, int64_t lo, int64_t hi, int64_t* v) {
  const char* s = *p;
  bool neg = n == 0 && *s == '-';
  if (neg) s++;
  int64_t x = 0;
  int digits = 0;
  while (*s >= '0' && *s <= '9' && digits < 11) x = x * 10 + (*s++ - '0'), digits++;
  if (digits == 0 || digits > 10 || (n > 0 && digits != n)) return false;
  if (neg) x = -x;
  if (x < lo || x > hi) return false;
  *v = x;
  *p = s;
  return true;
}

bool lit(const char** p, char c) {
  if (**p != c) return false;
  (*p)++;
  return true;
}

// SCORE YYYY-MM-DD HH:MM NODE NAME
bool parseentry(const char* p, ScoreEntry* e) {
  int64_t score, year, month, day, hour, minute, node;
  if (!number(&p, 0, INT32_MIN, INT32_MAX, &score) || !lit(&p, ' ') ||
      !number(&p, 4, 1, 9999, &year) || !lit(&p, '-') || !number(&p, 2, 1, 12, &month) ||
      !lit(&p, '-') || !number(&p, 2, 1, 31, &day) || !lit(&p, ' ') ||
      !number(&p, 2, 0, 23, &hour) || !lit(&p, ':') || !number(&p, 2, 0, 59, &minute) ||
      !lit(&p, ' ') || !number(&p, 0, 0, 255, &node) || !lit(&p, ' '))
    return false;
  size_t len = strlen(p);
  if (len >= sizeof e->name) return false;  // an empty name is one too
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

void parseline(const char* line, ScoreList* list) {
  const char* p = line;
  int64_t year, month;
  if (strncmp(p, "month ", 6) == 0) {
    p += 6;
    if (number(&p, 4, 1, 9999, &year) && lit(&p, '-') && number(&p, 2, 1, 12, &month) && !*p) {
      list->year = static_cast<uint16_t>(year);
      list->month = static_cast<uint8_t>(month);
    }
  } else if (strncmp(p, "merged ", 7) == 0) {
    p += 7;
    int64_t n;
    if (number(&p, 0, 0, 2147483647L, &n) && !*p) list->merged = static_cast<uint32_t>(n);
  } else if (strncmp(p, "honour ", 7) == 0) {
    list->has_honour = parseentry(p + 7, &list->honour) || list->has_honour;
  } else if (strncmp(p, "score ", 6) == 0 && list->count < SCORE_LIST_MAX) {
    ScoreEntry e;
    if (!parseentry(p + 6, &e)) return;
    // A list put out of order by hand is put back in order.
    int at = list->count;
    while (at > 0 && list->entries[at - 1].score < e.score) at--;
    memmove(&list->entries[at + 1], &list->entries[at],
            sizeof(ScoreEntry) * static_cast<size_t>(list->count - at));
    list->entries[at] = e;
    list->count++;
  }
}

bool writescores(const ScoreList& list) {
  TextFile f;
  if (!begindoorfile(f, kTempFile)) return false;
  textprintf(f, "month %04u-%02u\n", static_cast<unsigned>(list.year),
             static_cast<unsigned>(list.month));
  if (list.has_honour) writeentry(f, "honour", list.honour);
  for (int i = 0; i < list.count; i++) writeentry(f, "score", list.entries[i]);
  if (list.merged) textprintf(f, "merged %lu\n", static_cast<unsigned long>(list.merged));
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
  // more than LINE_MAX bytes is none of ours.
  constexpr size_t LINE_MAX = 126;
  char line[LINE_MAX + 1];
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
        if (!toolong) parseline(line, list);
        len = 0;
        toolong = false;
      } else if (len < LINE_MAX) {
        line[len++] = c;
      } else {
        toolong = true;
      }
      if (got == 0) break;
    }
    if (got < static_cast<long>(sizeof text)) break;
  }
  if (len > 0 && !toolong) {  // a last line without its line feed
    line[len] = 0;
    parseline(line, list);
  }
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
// each after an empty line (one write each: appends never mix), read by
// whichever node holds SCORES.LCK next, which puts every game it finds
// there on the list at once and records in the list (its "merged" line)
// how far it read. TAG tells a node its own line.
struct Pending {
  long from;  // the file offset of text[0]
  long len;   // bytes read there
  char text[32 * 1024];
};

// Reads SCORES.NEW from list->merged on (from its start when it is
// shorter: emptied since, and list->merged is set so); false on a read
// error. What does not fit is read by the next merge.
bool readpending(Pending* p, ScoreList* list) {
  p->from = p->len = 0;
  p->text[0] = 0;
  FileHandle f(osopen(kPendingFile, OPEN_READ | SHARE_DENY_NONE));
  if (!f.ok())
    return oserror() == DOSERR_FILE_NOT_FOUND || oserror() == DOSERR_PATH_NOT_FOUND ||
           oserror() == DOSERR_NOT_A_FILE;
  long size = oslength(f.h);
  if (size < 0) return false;
  if (static_cast<int64_t>(list->merged) > size) list->merged = 0;
  long got = osreadat(f.h, list->merged, p->text, sizeof p->text - 1);
  if (got < 0) return false;
  p->from = list->merged;
  p->len = got;
  p->text[got] = 0;
  return true;
}

// Puts the games read from SCORES.NEW on the list, in the order they were
// appended, and moves list->merged past them; true when the list is to be
// written again.
bool mergepending(ScoreList* list, const Pending& p, uint8_t keep, bool monthly) {
  long at = 0;
  for (;;) {
    const char* end = static_cast<const char*>(memchr(p.text + at, '\n', p.len - at));
    if (!end) break;  // the rest is not a whole line yet
    char line[160];
    size_t n = static_cast<size_t>(end - (p.text + at));
    if (n > 0 && p.text[at + n - 1] == '\r') n--;
    if (n < sizeof line) {
      memcpy(line, p.text + at, n);
      line[n] = 0;
      // game TAG ENTRY
      const char* q = line;
      ScoreEntry e;
      if (strncmp(q, "game ", 5) == 0 && (q = strchr(q + 5, ' ')) && parseentry(q + 1, &e)) {
        bool changed;
        enterscore(list, e, keep, monthly, &changed);
        if (changed) {
          list->year = e.year;
          list->month = e.month;
        }
      }
    }
    at = end + 1 - p.text;
  }
  list->merged = static_cast<uint32_t>(p.from + at);
  return at > 0;
}

// Appends the game to SCORES.NEW under a shared lock; its tag in tag.
bool appendpending(const ScoreEntry& e, char* tag, size_t tagsize) {
  static uint32_t games;
  snprintf(tag, tagsize, "game %u.%ld.%u ", static_cast<unsigned>(e.node),
           static_cast<long>(nowms()), static_cast<unsigned>(++games));
  char line[192];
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

// With SCORES.LCK held: every pending game put on the list, the list
// replaced, and SCORES.NEW emptied when no append is under way, after
// which the list is written once more without its merged count (a node
// killed in between leaves a count past the file's end, which reads as 0).
// So the file is empty but for the moments of a merge, and a list written
// by hand or by an older door meets no games of the past there.
bool merge(ScoreList* list, uint8_t keep, bool monthly) {
  static Pending p;
  if (!readscores(list) || !readpending(&p, list)) return false;
  if (!mergepending(list, p, keep, monthly)) return true;
  if (!writescores(*list)) return false;
  // The list changed: the host's bulletins follow it under the same lock,
  // so games ending together leave the bulletins of the latest list.
  writebulletins(list);
  if (list->merged > 0 && static_cast<int64_t>(list->merged) == p.from + p.len &&
      emptyqueued(kPendingFile, static_cast<long>(list->merged))) {
    list->merged = 0;
    writescores(*list);
  }
  return true;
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
// games ending together take one or two replacements of the list, not one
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
  char tag[64];
  if (!appendpending(e, tag, sizeof tag)) return SCORE_ERROR;
  // Another node merges: once it lets go, the game is on the list, or
  // appended after that node read SCORES.NEW.
  struct Wait {
    ScoreList* list;
    const char* tag;
  } wait = {&list, tag};
  int h = takedoorlockunless(
      kLockFile,
      [](void* ctx) {
        Wait& w = *static_cast<Wait*>(ctx);
        static Pending p;
        if (!readscores(w.list) || !readpending(&p, w.list)) return -1;
        // No longer waiting to be merged: on the list, or not taken by it.
        return !strstr(p.text, w.tag) && p.len < static_cast<long>(sizeof p.text) - 1 ? 1 : 0;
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
