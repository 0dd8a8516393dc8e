// The door's start-up check of what its game will write: its directory,
// the lock files of its shared files, the files it reads back and the
// queues it appends to. Whatever the door could not use stops the start
// before the title, where a game played to its end would otherwise lose its
// score at the last step. The message (diagnose) says what is wrong, whose
// the file is and its mode, the user the door runs as, and the command that
// mends it; it goes to the caller, the log and standard error.
//
// The look costs a stat a file: a file that is not there yet is made by the
// game in a directory it may write, and needs nothing more.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "game/game.h"
#include "session/log.h"
#include "term/output.h"

namespace {

// What the game does with a path.
enum : uint8_t {
  USE_DIR,     // creates, replaces and removes files in it
  USE_LOCK,    // opens it to hold its lock: only the host's users may open it
  USE_READ,    // reads it back (it is replaced whole through a temporary file)
  USE_APPEND,  // appends lines to it
};

// The command (and who runs it) that gives this user what use needs of
// path, whose owner, group and mode are at's; dir is the door directory.
void mend(const char* path, const PathInfo& at, uint8_t use, bool others, const char* user,
          const char* group, const char* dir, char* out, size_t size) {
  bool own = at.uid == osuid();
  const char* as = own ? "" : "as root: ";
  uint32_t need = use == USE_DIR ? 07 : use == USE_READ ? 04 : 06;
  if (others) {
    snprintf(out, size, "%schmod o= %s", as, path);
  } else if (own) {
    snprintf(out, size, "chmod u+%s %s", use == USE_DIR ? "rwx" : "rw", path);
  } else if (osingroup(at.gid)) {
    snprintf(out, size, "%schmod g+%s %s (or mindlot setup %s --group %s, for every file)", as,
             use == USE_DIR ? "rwx" : "rw", path, dir, group);
  } else if (at.gid != 0 && ((at.mode >> 3) & need) == need) {
    snprintf(out, size,
             "as root: usermod -aG %s %s, then start the host again so that it runs the door in "
             "that group",
             group, user);
  } else {
    snprintf(out, size,
             "as root: chown -R %s: %s (or, for the users of a group, mindlot setup %s --group "
             "GROUP as root)",
             user, dir, dir);
  }
}

// False after the message when the game could not use path as use says;
// true when it could, or path is not there yet (nor, for the directory,
// can that be).
bool diagnose(const char* path, uint8_t use) {
  PathInfo at{};
  const char* why = "";
  if (!osstat(path, &at, &why) || at.kind == PATH_MISSING) return true;
  if (use != USE_DIR && at.kind != PATH_FILE) return true;  // the game's own repair or message
  // As the platform's lock file refuses it: open to other users, or of an
  // owner and group the host's users are not.
  bool others = use == USE_LOCK &&
                ((at.mode & 07) != 0 || !(at.uid == osuid() || at.uid == 0 || osingroup(at.gid)));
  bool usable = use == USE_DIR ? osdirwritable(path, &why) : osmayopen(path, use != USE_READ);
  if (usable && !others) return true;
  char dir[512], full[600], user[64], owner[64], group[64];
  if (!oscwd(dir, sizeof dir)) snprintf(dir, sizeof dir, "(the current directory)");
  if (use == USE_DIR)
    snprintf(full, sizeof full, "%s", dir);
  else
    snprintf(full, sizeof full, "%s/%s", dir, path);
  osusername(osuid(), user, sizeof user);
  osusername(at.uid, owner, sizeof owner);
  osgroupname(at.gid, group, sizeof group);
  char problem[900];
  if (use == USE_DIR)
    snprintf(problem, sizeof problem,
             "The door directory %s cannot be written (%s): the door keeps its high score there, "
             "so no game can start.",
             full, why);
  else
    snprintf(problem, sizeof problem, "The door cannot use %s: %s, so no game can start.", full,
             others            ? "other users of this machine may open it, and so hold its lock "
                                 "and stop every node"
             : use == USE_READ ? "it cannot read it"
             : use == USE_LOCK ? "it cannot open it to take its lock"
                               : "it cannot write to it");
  char command[1800];
  mend(full, at, use, others, user, group, dir, command, sizeof command);
  char text[3000];
  snprintf(text, sizeof text,
           "%s It is %s's, group %s, mode %04o; the door runs as %s. To mend it, %s\r\n", problem,
           owner, group, static_cast<unsigned>(at.mode & 07777), user, command);
  printplain("%s", text);
  logstartfailure(path, text);
  return false;
}

}  // namespace

void sayowner(const char* path, const char* dir) {
  PathInfo at{};
  const char* why = "";
  if (!osstat(path, &at, &why) || at.kind == PATH_MISSING || at.uid == osuid()) return;
  char user[64], owner[64], group[64], command[1800];
  osusername(osuid(), user, sizeof user);
  osusername(at.uid, owner, sizeof owner);
  osgroupname(at.gid, group, sizeof group);
  mend(path, at, USE_DIR, false, user, group, dir, command, sizeof command);
  printplain("mindlot setup: %s is %s's, group %s, mode %04o; setup runs as %s. To mend it, %s\n",
             path, owner, group, static_cast<unsigned>(at.mode & 07777), user, command);
}

bool checkdoordir() {
  if (!diagnose(".", USE_DIR)) return false;
  for (const DoorFileNames* f : DOOR_FILES)
    if (!diagnose(f->lock, USE_LOCK) || !diagnose(f->file, USE_READ)) return false;
  for (const char* queue : {SCORE_PENDING_FILE, HIGH_SCORE_BIDS_FILE})
    if (!diagnose(queue, USE_APPEND)) return false;
  return true;
}
