// The high score shared by all nodes: MINDLOT.DAT in the door's directory,
// one record of three DOS text lines (the holder's name, the date and time
// the record was set, the score), and the lock that makes its update safe.
//
// The protocol between nodes. A node that finishes a game first reads the
// record without any lock. When the record is there and this game's score
// does not beat it, the node shows it and takes no lock at all: only a
// higher score ever replaces the record, and always whole, so no node can
// make it one that this score beats. A crowd of games ending together then
// only reads; only the ones that may set a record queue for MINDLOT.LCK.
// Those take the lock, read the record again (none yet: this game's is
// written), and when this game's score is strictly greater replace
// MINDLOT.DAT through MINDLOT.TMP and read it back, by the lock-and-replace
// steps of doorfile.cc that the score list and the games of the day share.
#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "host/host.h"

namespace {

constexpr const char* kRecordFile = HIGH_SCORE_FILES.file;
constexpr const char* kTempFile = HIGH_SCORE_FILES.temp;
constexpr const char* kLockFile = HIGH_SCORE_FILES.lock;

// Writes the record to the temporary file and renames it over MINDLOT.DAT.
bool writerecord(const char* name, int32_t score, const DateTime& when) {
  TextFile f;
  if (!begindoorfile(f, kTempFile)) return false;
  textprintf(f, "%s\n", name);
  textprintf(f, "%02d-%02d-%02d %02d:%02d:%02d\n", when.month, when.day, when.year - 1900,
             when.hour, when.minute, when.second);
  textprintf(f, "%ld\n", static_cast<long>(score));
  return enddoorfile(f, kTempFile, kRecordFile);
}

// What readrecord found.
enum : int { RECORD_ERROR = -1, RECORD_NONE = 0, RECORD_READ = 1 };

// Reads the three lines by the game's rule on its text files (a missing
// line repeats what game_line last held), in one open and one read.
int readrecord(HighScore* r) {
  TextFile f;
  if (!textopen(f, kRecordFile)) {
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

}  // namespace

bool readhighscore(HighScore* r) {
  return readrecord(r) == RECORD_READ;
}

bool keephighscore(const char* name, int32_t score, const DateTime& when, HighScore* shown,
                   bool* set) {
  bool dummy;
  if (!set) set = &dummy;
  *set = false;
  if (readrecord(shown) == RECORD_READ && score <= shown->score) return true;
  FileHandle lock(takedoorlock(kLockFile));
  if (!lock.ok()) return false;
  int r = readrecord(shown);
  if (r == RECORD_NONE) {
    if (!writerecord(name, score, when)) return false;
    *set = true;
    r = readrecord(shown);
  }
  if (r != RECORD_READ) return false;
  if (score > shown->score) {
    *set = writerecord(name, score, when);
    return *set && readrecord(shown) == RECORD_READ;
  }
  return true;
}
