// A caller's recent questions: the question files each user was asked last,
// across games and nodes, so that `recent = N` in MINDLOT.INI keeps the
// last N out of the caller's next games.
//
// One file per user keeps the cost of a game the same however many users a
// host has: RECENT\<user number>.DAT in the door's directory, DOS text:
//   name NAME        the user the list is of
//   NUMBER           a question file's number, one a line, oldest first
// A list whose name is not the caller's (in any letter case) belongs to an
// earlier user of the same number and is started again. Lines that are not
// understood are left out when the list is next written. The list holds the
// last RECENT_MAX files at most, so the file stays under 230 KB.
//
// Each list is read and replaced under its own lock file, RECENT\<n>.LCK,
// by the protocol in doorfile.cc: the node holds it from the read to the
// write, so two nodes that start a game for the same user at once draw
// their questions one after the other, each seeing the other's.
#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "host/host.h"
#include "session/session.h"

namespace {

constexpr const char* kRecentDir = RECENT_DIR;

void recentpath(char* out, size_t size, uint16_t user_number, const char* ext) {
  snprintf(out, size, "%s\\%u.%s", kRecentDir, static_cast<unsigned>(user_number), ext);
}

}  // namespace

bool recentopen(RecentList& r, uint16_t user_number, const char* user_name) {
  r.count = 0;
  r.user_number = user_number;
  snprintf(r.user_name, sizeof r.user_name, "%s", user_name);
  char path[64];
  if (!osmakedir(kRecentDir)) return false;
  recentpath(path, sizeof path, user_number, "LCK");
  r.lock.close();
  r.lock.h = takedoorlock(path);
  if (!r.lock.ok()) return false;
  recentpath(path, sizeof path, user_number, "DAT");
  if (!fileexists(path)) return true;
  TextFile in;
  if (!textattach(in, osopen(path, OPEN_READ | SHARE_COMPAT), false)) {
    r.lock.close();
    return false;
  }
  char line[40];
  if (!doorreadline(in, line, sizeof line) || strncmp(line, "name ", 5) != 0 ||
      !samecaller(line + 5, user_name))
    return true;
  while (doorreadline(in, line, sizeof line)) {
    // A line of one to six digits alone.
    Scan c = scantext(line);
    int64_t n;
    if (!c.number(1, QUE_DRAWABLE, &n, {0, 6, SIGN_NONE}) || !c.done()) continue;
    // The door writes RECENT_MAX at most; what a longer file holds beyond
    // them is none of its writing.
    if (r.count == RECENT_MAX) break;
    r.file[r.count++] = static_cast<uint16_t>(n);
  }
  return true;
}

bool recentwrite(RecentList& r, const uint16_t* files, uint16_t n, uint16_t keep) {
  if (!r.lock.ok()) return false;
  if (keep > RECENT_MAX) keep = RECENT_MAX;
  // The new files go last; the oldest go first once there are more than keep.
  uint32_t total = static_cast<uint32_t>(r.count) + n;
  uint32_t drop = total > keep ? total - keep : 0;
  uint32_t from_old = drop < r.count ? drop : r.count;
  memmove(r.file, r.file + from_old, (r.count - from_old) * sizeof r.file[0]);
  r.count = static_cast<uint16_t>(r.count - from_old);
  for (uint32_t i = drop - from_old; i < n; i++) r.file[r.count++] = files[i];
  char tmp[64];
  recentpath(tmp, sizeof tmp, r.user_number, "TMP");
  if (!begindoorfile(r.out, tmp)) {
    r.lock.close();
    return false;
  }
  textprintf(r.out, "name %s\n", r.user_name);
  for (uint16_t i = 0; i < r.count; i++)
    textprintf(r.out, "%u\n", static_cast<unsigned>(r.file[i]));
  // A flush that cannot begin is made by recentdone.
  flushdoorfile(r.out);
  return true;
}

bool recentdone(RecentList& r) {
  if (!r.lock.ok() || r.out.h < 0) return false;
  char path[64], tmp[64];
  recentpath(path, sizeof path, r.user_number, "DAT");
  recentpath(tmp, sizeof tmp, r.user_number, "TMP");
  bool ok = enddoorfile(r.out, tmp, path);
  r.lock.close();
  return ok;
}

bool recentsave(RecentList& r, const uint16_t* files, uint16_t n, uint16_t keep) {
  return recentwrite(r, files, n, keep) && recentdone(r);
}
