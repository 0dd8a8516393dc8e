// The door's own files that every node reads and replaces: the high score,
// the games of the day and the score list. Each has a lock file of its own
// and is replaced whole through a temporary file:
//   1. The node opens the lock file exclusive (created when missing),
//      waiting while another node holds it, HIGH_LOCK_WAIT_MS (10 seconds)
//      at most; then it gives up, and the caller gets the file's error
//      message. The wait is a blocking lock that the platform hands over
//      the moment the holder lets go, so nodes that finish together follow
//      each other at once. No node waits for its caller while it holds a
//      lock, so a longer wait means a stuck file system. The wait is made in
//      steps of HIGH_LOCK_LOOK_MS, between which the node looks at its
//      caller's connection (a hang-up signal ends a step at once). A caller
//      who has hung up keeps the node only HIGH_LOCK_GONE_MS longer, then
//      the door ends as at a prompt: long enough for a lock that another
//      node holds for one update (two games ending together, the caller
//      dropping the line after the last answer), so the game just played is
//      still counted, and short of the whole wait.
//   2. It reads the file, writes the new contents to the temporary file,
//      flushes it to the disk, closes it and renames it over the file. The
//      temporary file is made anew by the platform, never opened through
//      what stands in its place: one left by a crash holds nothing anyone
//      needs, and a FIFO or a symbolic link there is removed (with a line
//      in the log), not written through.
//   3. It closes the lock file, which releases it.
// Only lock holders write the temporary file, so one name for it is
// enough. The rename replaces the whole file at once: a reader with or
// without the lock opens the old contents or the new, never half of them,
// and a node killed in the middle of step 2 leaves the old file as it was.
// The lock sits on a file that is never renamed or deleted, since a lock
// on the data file itself would stay with the old file once the rename
// has replaced it.
//
// The lock is the platform's lock file: a whole-file lock that belongs to
// the open handle and goes with it when the handle is closed or the process
// ends in any way, so a node that dies leaves no stale lock. The platform
// opens the lock file for writing too where its permissions allow, as a
// network file system's exclusive lock needs. Since any user who may read
// a file may lock it, the lock files are made MODE_SHARED (the door's user
// and group), and one that others may open is refused with a line that says
// so; a FIFO or the like in its place is made anew, with a line in the log.
//
// A change that whichever node holds the lock may make for all (a queue's
// lines, below) is waited for with takedoorlockunless: a node that finds
// the lock taken waits for it to be free as a holder of its shared lock,
// which every such node is given together the moment the holder lets go,
// and looks whether its change has been made; only if not does it try
// again, up to HIGH_LOCK_ROUNDS times, then queues. So a crowd takes the
// lock a few times, not once each, one after another.
//
// Queues. A file that many games ending together may all want to change
// (the score list, the high score) has a queue beside it: each such game
// appends one line there, without the file's lock, and whichever node
// holds the lock next takes in every line it finds, in one replacement,
// then empties the queue. Appenders hold a shared lock on the queue while
// they write, and the node that empties it does so only under an exclusive
// lock it merely tries for, and only when the queue is still as long as
// what it read: so an append under way, or one made after the read, is
// never cut off, and waits for the next node. A queue may instead be
// taken aside whole (the score list's): renamed, so that the next append
// makes a new one, and read to its end once its exclusive lock shows that
// the appends under way in it are over. An appender's lock is on the open
// file, not the name: one that finds, once it holds the lock, that the
// name is now another file's (it opened the old one before the rename)
// appends there instead. The inode of a file held open is never another's.
// A queue is only ever the door's own, by the name it gives it, so a
// missing one is made without a look through the directory for another
// spelling.
#include <cstring>

#include "game/game.h"
#include "host/host.h"
#include "session/log.h"
#include "session/session.h"
#include "term/input.h"

namespace {

// The wait for a lock file, exclusive or shared: up to HIGH_LOCK_WAIT_MS,
// looking every HIGH_LOCK_LOOK_MS whether the caller has gone, who then
// waits HIGH_LOCK_GONE_MS at most.
int waitdoorlock(const char* lockfile, bool exclusive, bool* waited = nullptr) {
  uint32_t left = HIGH_LOCK_WAIT_MS, step = 0;
  bool gone = false;
  for (;;) {
    uint8_t stale;
    int h = exclusive ? oslockfile(lockfile, MODE_SHARED, step, &stale)
                      : oslockfileshared(lockfile, MODE_SHARED, step, &stale);
    notestale(lockfile, stale);
    if (waited) *waited = step > 0;
    if (h >= 0) return h;
    if (oserror() != DOSERR_SHARING) {
      saywhy(lockfile);
      return -1;
    }
    left -= step;
    if (!gone && session.remote_port != 0) {
      conidle(0);  // takes in a hang-up the console has yet to see
      gone = conlost();
      if (gone && left > HIGH_LOCK_GONE_MS) left = HIGH_LOCK_GONE_MS;
    }
    if (left == 0) {
      checkcarrier();  // a caller who has gone ends the door as at a prompt
      return -1;
    }
    step = left < HIGH_LOCK_LOOK_MS ? left : HIGH_LOCK_LOOK_MS;
  }
}

}  // namespace

int trydoorlock(const char* lockfile) {
  uint8_t stale;
  int h = oslockfile(lockfile, MODE_SHARED, 0, &stale);
  notestale(lockfile, stale);
  if (h < 0 && oserror() != DOSERR_SHARING) saywhy(lockfile);
  return h;
}

int takedoorlock(const char* lockfile) {
  return waitdoorlock(lockfile, true);
}

bool waitdoorlockfree(const char* lockfile, bool* waited) {
  FileHandle h(waitdoorlock(lockfile, false, waited));
  return h.ok();
}

int takedoorlockunless(const char* lockfile, int (*done)(void*), void* ctx) {
  for (int round = 0; round < HIGH_LOCK_ROUNDS; round++) {
    int h = trydoorlock(lockfile);
    if (h >= 0 || oserror() != DOSERR_SHARING) return h < 0 ? LOCK_FAILED : h;
    bool waited;
    if (!waitdoorlockfree(lockfile, &waited)) return LOCK_FAILED;
    int d = done(ctx);
    if (d != 0) return d > 0 ? LOCK_DONE : LOCK_FAILED;
    // Had at once: what kept the lock from it was other nodes looking, as
    // it does, not a holder at work. Trying again would only meet them
    // again, so it queues.
    if (!waited) break;
  }
  int h = takedoorlock(lockfile);
  return h < 0 ? LOCK_FAILED : h;
}

bool appendqueued(const char* queue, const char* line, size_t n) {
  // The write goes to the file that the shared lock is on: a queue taken
  // aside between the lock file's open and its lock is the old one, and
  // the append is made again to the one that now has the name.
  for (int round = 0; round < HIGH_LOCK_ROUNDS; round++) {
    uint8_t stale;
    FileHandle shared(
        osopenwait(queue, OPEN_READ | OPEN_CREATE | OPEN_AS_SPELT | OPEN_OWN | SHARE_DENY_WRITE,
                   HIGH_LOCK_WAIT_MS, &stale));
    notestale(queue, stale);
    // Made by another node, then taken aside, between this one's looks.
    if (!shared.ok() && oserror() == DOSERR_FILE_NOT_FOUND) continue;
    if (!shared.ok()) return false;
    FileHandle f(
        osopen(queue, OPEN_WRITE | OPEN_APPEND | OPEN_AS_SPELT | OPEN_OWN | SHARE_DENY_NONE));
    // Made by another node, then taken aside; or a link planted since.
    if (!f.ok() && (oserror() == DOSERR_FILE_NOT_FOUND || oserror() == DOSERR_NOT_A_FILE)) continue;
    FileId locked, open;
    if (!f.ok() || !osfileid(shared.h, &locked) || !osfileid(f.h, &open)) return false;
    if (locked.inode == open.inode) return oswrite(f.h, line, n) == static_cast<long>(n);
  }
  return false;
}

bool emptyqueued(const char* queue, long read) {
  FileHandle alone(osopen(queue, OPEN_RDWR | OPEN_OWN | SHARE_DENY_ALL));
  return alone.ok() && oslength(alone.h) == read && ostruncate(alone.h, 0);
}

bool begindoorfile(TextFile& f, const char* tmpfile, uint16_t perms) {
  uint8_t stale;
  int h = oscreatetemp(tmpfile, perms, &stale);
  notestale(tmpfile, stale);
  return textattach(f, h, true);
}

bool flushdoorfile(TextFile& f) {
  return textflush(f) && osflushbegin(f.h);
}

bool enddoorfile(TextFile& f, const char* tmpfile, const char* path, bool* flushed) {
  bool written = textflush(f);
  return osplacetemp(textdetach(f), written, tmpfile, path, flushed);
}

void dropdoorfile(TextFile& f, const char* tmpfile) {
  osdroptemp(textdetach(f), tmpfile);
}

bool doorreadline(TextFile& f, char* line, size_t size) {
  if (!textgets(f, line, size)) return false;
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  return true;
}
