// The high score shared by all nodes: MINDLOT.DAT in the door's directory,
// one record of three DOS text lines (the holder's name, the date and time
// the record was set, the score), and the lock that makes its update safe.
//
// The protocol between nodes. Every node that finishes a game with a score
// that may beat the record does the whole read-compare-replace while it
// holds MINDLOT.LCK, a file of its own beside the record:
//   0. Read the record without the lock. When it is there and this game's
//      score does not beat it, show it and take no lock at all: only a
//      higher score ever replaces the record, and always whole, so no node
//      can make it one that this score beats. A crowd of games ending
//      together then only reads; only the ones that may set a record queue
//      for the lock.
//   1. Open MINDLOT.LCK exclusive (created when missing), waiting for it
//      while another node holds it, at most HIGH_LOCK_WAIT_MS (10 seconds),
//      then give up with the game's error message (see takedoorlock). A
//      node never waits for the caller while it holds the lock, so a longer
//      wait only happens when the file system is stuck.
//   2. No MINDLOT.DAT yet: write this game's record (step 4).
//   3. Read the record; the score is the third line.
//   4. This game's score is strictly greater: write the new record to
//      MINDLOT.TMP, flush it to the disk, close it and rename it over
//      MINDLOT.DAT, then read the record back.
//   5. Close MINDLOT.LCK, which releases it.
// The rename replaces the whole file at once, so a reader, with or without
// the lock, opens either the old record or the new one and never half of
// one; a write that fails leaves the old record in place. The lock sits on
// a file that is never renamed or deleted: a lock on MINDLOT.DAT itself
// would be held on the old file once the rename has replaced it, and a node
// waiting for it would wake up with a handle on a record that is gone.
// Only lock holders write MINDLOT.TMP, so one name for it is enough; one
// left behind by a crash is emptied by the next writer.
//
// The lock is the platform's exclusive share mode, a whole-file lock that
// belongs to the open handle: it is released when the handle is closed and
// when the process ends in any way, so a node that dies leaves no stale lock.
// The handle is opened for reading only, so nodes that run as other users
// can take the lock as long as they may read the file.
#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "host/host.h"

namespace {

constexpr const char* kRecordFile = "MINDLOT.DAT";
constexpr const char* kTempFile = "MINDLOT.TMP";
constexpr const char* kLockFile = "MINDLOT.LCK";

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

// Reads the three lines by the game's rule on its text files: a missing
// line repeats what game_line last held.
bool readrecord(HighScore* r) {
  TextFile f;
  if (!textattach(f, osopen(kRecordFile, OPEN_READ | SHARE_COMPAT), false)) return false;
  gameread(f);
  snprintf(r->name, sizeof r->name, "%.80s", game.game_line);
  gameread(f);
  snprintf(r->date, sizeof r->date, "%.80s", game.game_line);
  r->score = gamenumber(f);
  return true;
}

}  // namespace

bool keephighscore(const char* name, int32_t score, const DateTime& when, HighScore* shown) {
  if (fileexists(kRecordFile) && readrecord(shown) && score <= shown->score) return true;
  FileHandle lock(takedoorlock(kLockFile));
  if (!lock.ok()) return false;
  if (!fileexists(kRecordFile) && !writerecord(name, score, when)) return false;
  if (!readrecord(shown)) return false;
  if (score > shown->score) return writerecord(name, score, when) && readrecord(shown);
  return true;
}
