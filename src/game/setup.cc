// mindlot setup DIR [--group NAME]: a door directory made from the question
// pack that ships with the door, and the same directory refreshed after an
// upgrade; and the start-up's check that the door may write its directory.
//
// The pack comes from door/ beside the program in the build tree, else from
// the installed share/games/mindlot beside the program's directory (as
// mindlot-host init finds it). Setup writes MINDLOT.CFG and QUE/n.QUE from
// it, each through SETUP.TMP (created exclusively, never through a link,
// with its mode set) renamed into place, and leaves a file that already
// holds the same bytes as it is; all is flushed to the disk once at the end. An existing
// MINDLOT.CFG keeps the sysop's lines and gets the pack's question count. MINDLOT.INI is written
// with every key at its default when it is missing and never touched once it is there; the door's
// own files (the high score, the score list, the games of the day, the callers' recent questions)
// are never rewritten, only given their modes. A directory that holds anything else is left alone
// with a message: setup never spreads a door over a directory of other files.
//
// Modes. Without --group the directory belongs to whoever runs setup,
// which is the host's user: 0755, files 0644, but the files the door
// writes and their lock files 0600. With --group the host's users share it
// through the group: the directory 2775 (new files take the group), the
// files the door writes and their lock files 0660, the pack 0644 in the
// group. Others get no access to the door's files, since anyone who may
// read a lock file may hold its lock (the door refuses a lock file open to
// them). The lock files are made here, empty, so that each node's user can
// open them for writing, which a lock on a network file system needs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/game.h"
#include "session/log.h"
#include "session/session.h"
#include "session/settings.h"
#include "term/output.h"

namespace {

const char kHelp[] =
    "Usage: mindlot setup DIR [--group NAME]\n"
    "\n"
    "Makes DIR a door directory for a host, or refreshes one after an upgrade:\n"
    "copies the question pack (MINDLOT.CFG, QUE/) into it, writes MINDLOT.INI\n"
    "with every setting at its default where there is none, and sets the modes\n"
    "so that the user who runs setup (or, with --group, every user of group\n"
    "NAME) can write the files the door writes. MINDLOT.INI and the door's\n"
    "files (MINDLOT.DAT, SCORES.DAT, DAILY.DAB) are left as they are. A\n"
    "directory that holds other files is left alone.\n"
    "\n"
    "  --group NAME  the group of the host's users that run the door\n";

constexpr const char* kConfigFile = "MINDLOT.CFG";
constexpr const char* kQueDir = "QUE";
constexpr const char* kTempName = "SETUP.TMP";
constexpr size_t kPath = 1024;

struct Setup {
  char dir[kPath];   // as given, without a trailing slash
  char pack[kPath];  // where the pack comes from
  bool group;
  uint32_t gid;
  uint32_t dir_mode, que_mode, pack_mode, ini_mode, data_mode;
  uint32_t count;  // question files in the pack
  int written, unchanged, removed;
  char foreign[256];  // the first name setup did not write, when there is one
};

// The one setup this run makes: what it was asked and what it has done.
Setup setupjob;

// Joins a and b with a slash into out; false (after the message) when the
// path does not fit.
bool join(char* out, const char* a, const char* b) {
  int w = snprintf(out, kPath, "%s/%s", a, b);
  if (w < 0 || static_cast<size_t>(w) >= kPath) {
    printplain("mindlot setup: the path %.60s/%.60s... is too long\n", a, b);
    return false;
  }
  return true;
}

// A whole small file; false when it cannot be read. A missing file reads as
// false with *missing set.
bool readwhole(const char* path, std::unique_ptr<char[]>* text, long* len, bool* missing) {
  WholeFile w;
  uint8_t got = osreadwhole(path, OPEN_READ | SHARE_DENY_NONE, 1 << 20, &w);
  *missing = got == WHOLE_MISSING;
  if (got != WHOLE_READ) return false;
  text->reset(w.take());
  *len = static_cast<long>(w.n);
  return true;
}

// Writes bytes to path through the temporary, renamed into place with mode
// and, with --group, the group; a file that holds the bytes already keeps
// them and only gets its mode.
bool install(const char* path, const char* bytes, long len, uint32_t mode) {
  const char* why = "";
  PathInfo at;
  if (!osstat(path, &at, &why)) {
    printplain("mindlot setup: %s: %s\n", path, why);
    return false;
  }
  if (at.kind != PATH_MISSING && at.kind != PATH_FILE) {
    printplain("mindlot setup: %s is not a regular file; nothing more was changed\n", path);
    return false;
  }
  if (at.kind == PATH_FILE) {
    std::unique_ptr<char[]> old;
    long oldlen = 0;
    bool missing;
    if (readwhole(path, &old, &oldlen, &missing) && oldlen == len &&
        memcmp(old.get(), bytes, static_cast<size_t>(len)) == 0) {
      if ((setupjob.group && !oschgrp(path, setupjob.gid, &why)) ||
          ((at.mode != mode || setupjob.group) && !oschmod(path, mode, &why))) {
        printplain("mindlot setup: cannot set the mode of %s: %s\n", path, why);
        sayowner(path, setupjob.dir);
        return false;
      }
      setupjob.unchanged++;
      return true;
    }
  }
  char temp[kPath];
  if (!join(temp, setupjob.dir, kTempName)) return false;
  // A temporary left by a setup that was stopped (or anything planted in
  // its place) is removed first, never followed, and the file made anew.
  FileHandle f(oscreatetemp(temp, static_cast<uint16_t>(mode), nullptr));
  if (!f.ok()) {
    printplain("mindlot setup: cannot create %s: %s\n", temp, oserrortext(oserror()));
    sayowner(setupjob.dir, setupjob.dir);
    return false;
  }
  // Not flushed one by one: thousands of flushes took minutes on a busy
  // disk. The whole file system is flushed once at the end (ossyncfs), and
  // a setup that a crash stopped is run again, which rewrites every file
  // that is not the pack's.
  bool ok = oswrite(f.h, bytes, static_cast<size_t>(len)) == len;
  f.close();
  if (ok && setupjob.group) ok = oschgrp(temp, setupjob.gid, &why);
  if (ok && setupjob.group) ok = oschmod(temp, mode, &why);  // chgrp drops the setgid bit
  if (!ok || !osrename(temp, path)) {
    osremove(temp);
    printplain("mindlot setup: cannot write %s\n", path);
    return false;
  }
  setupjob.written++;
  return true;
}

// Gives a directory setup keeps its mode and group.
bool modedir(const char* path, uint32_t mode) {
  const char* why = "";
  if ((setupjob.group && !oschgrp(path, setupjob.gid, &why)) || !oschmod(path, mode, &why)) {
    printplain("mindlot setup: cannot set the mode of %s: %s\n", path, why);
    sayowner(path, setupjob.dir);
    return false;
  }
  return true;
}

// A directory that is there as a directory, made with mode when missing.
bool needdir(const char* path, uint32_t mode) {
  const char* why = "";
  PathInfo at;
  if (!osstat(path, &at, &why)) {
    printplain("mindlot setup: %s: %s\n", path, why);
    return false;
  }
  if (at.kind == PATH_MISSING) {
    if (!osmkdir(path, mode, &why)) {
      printplain("mindlot setup: cannot make the directory %s: %s\n", path, why);
      return false;
    }
    return modedir(path, mode);
  }
  if (at.kind != PATH_DIR) {
    printplain("mindlot setup: %s is not a directory%s; nothing was changed\n", path,
               at.kind == PATH_LINK ? " but a symbolic link" : "");
    return false;
  }
  return true;
}

// n.QUE for a number n from 1; 0 for any other name.
uint32_t quenumber(const char* name) {
  Scan c = scantext(name);
  int64_t n;
  if (name[0] == '0' || !c.number(0, 999999, &n, {0, 6, SIGN_NONE}) || strcmp(c.p, ".QUE") != 0)
    return 0;
  return static_cast<uint32_t>(n);
}

bool samename(const char* a, const char* b) {
  return strcmp(a, b) == 0;
}

// The first component of a file that MINDLOT.INI has the door write there
// (the log, a bulletin), relative to the door directory, is the door's:
// the file itself, the log's FILE.1 and FILE.LCK and a bulletin's FILE.TMP,
// or the directory the sysop put them in.
bool namedbysettings(const char* name) {
  auto match = [name](const char* path) {
    if (!path[0] || path[0] == '/') return false;
    size_t n = strlen(name);
    if (strncmp(path, name, n) == 0 && path[n] == '/') return true;
    char with[SETTINGS_PATH_MAX + 8];
    for (const char* tail : {"", ".1", ".TMP", ".LCK"}) {
      snprintf(with, sizeof with, "%s%s", path, tail);
      if (samename(name, with)) return true;
    }
    return false;
  };
  if (match(settings.log)) return true;
  for (uint8_t i = 0; i < settings.bulletin_count; i++)
    if (match(settings.bulletins[i].path)) return true;
  return false;
}

// Whether a name in the door directory is one of the door's own files or
// directories, whatever the settings say.
bool doorsown(const char* name) {
  if (samename(name, kConfigFile) || samename(name, SETTINGS_FILE) || samename(name, kQueDir) ||
      samename(name, kTempName) || samename(name, RECENT_DIR) || samename(name, LEAGUE_DIR))
    return true;
  for (const DoorFileNames* f : DOOR_FILES)
    if (samename(name, f->file) || samename(name, f->lock) || samename(name, f->temp)) return true;
  for (const char* f : DOOR_OTHER_FILES)
    if (samename(name, f)) return true;
  return false;
}

// Whether a name in the door directory is one that setup or the door writes.
bool ours(const char* name) {
  return namedbysettings(name) || doorsown(name);
}

bool lookdoor(const char* name, void*) {
  if (ours(name)) return true;
  snprintf(setupjob.foreign, sizeof setupjob.foreign, "%s", name);
  return false;
}

bool lookque(const char* name, void*) {
  if (quenumber(name)) return true;
  snprintf(setupjob.foreign, sizeof setupjob.foreign, "%s/%s", kQueDir, name);
  return false;
}

// Question files past the pack's count, left by a larger pack.
bool dropextra(const char* name, void* ctx) {
  uint32_t n = quenumber(name);
  if (n > setupjob.count) {
    char path[kPath];
    if (join(path, static_cast<const char*>(ctx), name) && osremove(path)) setupjob.removed++;
  }
  return true;
}

// True when DIR holds only what setup and the door write; else the message.
bool onlyours() {
  const char* why = "";
  setupjob.foreign[0] = 0;
  // The settings there say which further files the door writes; a file
  // that cannot be read names none.
  char ini[kPath];
  Failure err;
  settingsreset();
  if (!join(ini, setupjob.dir, SETTINGS_FILE) || !loadsettings(ini, &err)) settingsreset();
  if (!oslistdir(setupjob.dir, lookdoor, nullptr, &why) && !setupjob.foreign[0]) {
    printplain("mindlot setup: cannot read %s: %s\n", setupjob.dir, why);
    return false;
  }
  char que[kPath];
  if (!setupjob.foreign[0] && join(que, setupjob.dir, kQueDir)) {
    PathInfo at;
    if (osstat(que, &at, &why) && at.kind == PATH_DIR) oslistdir(que, lookque, nullptr, &why);
  }
  if (setupjob.foreign[0]) {
    printplain(
        "mindlot setup: %s holds %s, which neither mindlot setup nor the door wrote; nothing "
        "was changed. Give a new or empty directory, or one that mindlot setup made.\n",
        setupjob.dir, setupjob.foreign);
    return false;
  }
  return true;
}

// Where the pack is: door/ beside this program (the build tree), else the
// installed pack beside the program's directory.
bool findpack() {
  char self[kPath / 2];
  if (!osselfdir(self, sizeof self)) {
    printplain("mindlot setup: cannot tell where this program is, to find the question pack\n");
    return false;
  }
  for (const char* place : {"door", "../" MINDLOT_PACK_DIR}) {
    char cfg[kPath];
    PathInfo at;
    const char* why;
    if (join(setupjob.pack, self, place) && join(cfg, setupjob.pack, kConfigFile) &&
        osstat(cfg, &at, &why) && at.kind == PATH_FILE)
      return true;
  }
  printplain("mindlot setup: no question pack (MINDLOT.CFG and QUE/) in %s/door or %s/../%s\n",
             self, self, MINDLOT_PACK_DIR);
  return false;
}

// The first five lines of a MINDLOT.CFG, each with its line end.
struct CfgLines {
  const char* at[5];
  size_t len[5];
  int count;
};

CfgLines cfglines(const char* text, long len) {
  CfgLines c{};
  long pos = 0;
  while (pos < len && c.count < 5) {
    long end = pos;
    while (end < len && text[end] != '\n') end++;
    c.at[c.count] = text + pos;
    c.len[c.count++] = static_cast<size_t>(end - pos + (end < len ? 1 : 0));
    pos = end + 1;
  }
  return c;
}

// The pack's MINDLOT.CFG over the sysop's, into out (room for both): the
// sysop's lines, with the pack's question count on line 2, since the count
// must match the files. Returns the length.
long mergecfg(const char* pack, long packlen, const char* have, long havelen, char* out) {
  CfgLines p = cfglines(pack, packlen), h = cfglines(have, havelen);
  size_t used = 0;
  for (int i = 0; i < p.count; i++) {
    bool theirs = i != 1 && i < h.count;
    const char* line = theirs ? h.at[i] : p.at[i];
    size_t n = theirs ? h.len[i] : p.len[i];
    memcpy(out + used, line, n);
    used += n;
  }
  return static_cast<long>(used);
}

// MINDLOT.CFG and QUE/1.QUE to QUE/n.QUE.
bool copypack() {
  char from[kPath], to[kPath];
  std::unique_ptr<char[]> cfg, have;
  long len = 0, havelen = 0;
  bool missing;
  if (!join(from, setupjob.pack, kConfigFile) || !readwhole(from, &cfg, &len, &missing)) {
    printplain("mindlot setup: cannot read %s\n", from);
    return false;
  }
  CfgLines lines = cfglines(cfg.get(), len);
  setupjob.count = lines.count >= 2 ? static_cast<uint32_t>(strtoul(lines.at[1], nullptr, 10)) : 0;
  if (setupjob.count == 0) {
    printplain("mindlot setup: %s names no question files\n", from);
    return false;
  }
  if (!join(to, setupjob.dir, kQueDir) || !needdir(to, setupjob.que_mode)) return false;
  for (uint32_t n = 1; n <= setupjob.count; n++) {
    char name[32];
    snprintf(name, sizeof name, "%s/%u.QUE", kQueDir, static_cast<unsigned>(n));
    std::unique_ptr<char[]> q;
    long qlen = 0;
    if (!join(from, setupjob.pack, name) || !readwhole(from, &q, &qlen, &missing)) {
      printplain("mindlot setup: cannot read %s\n", from);
      return false;
    }
    if (!join(to, setupjob.dir, name) || !install(to, q.get(), qlen, setupjob.pack_mode))
      return false;
  }
  if (!join(to, setupjob.dir, kQueDir)) return false;
  const char* why;
  oslistdir(to, dropextra, to, &why);
  // The count goes in last, once every file it names is there.
  if (!join(to, setupjob.dir, kConfigFile)) return false;
  if (!readwhole(to, &have, &havelen, &missing))
    return install(to, cfg.get(), len, setupjob.pack_mode);
  std::unique_ptr<char[]> merged(new char[static_cast<size_t>(len + havelen) + 1]);
  long mlen = mergecfg(cfg.get(), len, have.get(), havelen, merged.get());
  return install(to, merged.get(), mlen, setupjob.pack_mode);
}

// MINDLOT.INI at its defaults when there is none; true with *kept when one
// is there.
bool writesettings(bool* kept) {
  char path[kPath];
  if (!join(path, setupjob.dir, SETTINGS_FILE)) return false;
  PathInfo at;
  const char* why = "";
  if (!osstat(path, &at, &why)) {
    printplain("mindlot setup: %s: %s\n", path, why);
    return false;
  }
  *kept = at.kind != PATH_MISSING;
  if (*kept) return true;
  size_t n = defaultsettingstext(nullptr, 0);
  std::unique_ptr<char[]> text(new char[n + 1]);
  defaultsettingstext(text.get(), n + 1);
  return install(path, text.get(), static_cast<long>(n), setupjob.ini_mode);
}

// Gives one of the door's files the mode that lets the host's users write
// it; a missing lock file is made, empty.
bool modedoorfile(const char* path, bool make) {
  PathInfo at;
  const char* why = "";
  if (!osstat(path, &at, &why)) {
    printplain("mindlot setup: %s: %s\n", path, why);
    return false;
  }
  if (at.kind == PATH_MISSING && !make) return true;
  if (at.kind == PATH_MISSING) {
    FileHandle h(oscreatenew(path, setupjob.data_mode, &why));
    if (!h.ok()) {
      printplain("mindlot setup: cannot create %s: %s\n", path, why);
      sayowner(setupjob.dir, setupjob.dir);
      return false;
    }
  } else if (at.kind != PATH_FILE) {
    printplain("mindlot setup: %s is not a regular file\n", path);
    return false;
  }
  if ((setupjob.group && !oschgrp(path, setupjob.gid, &why)) ||
      !oschmod(path, setupjob.data_mode, &why)) {
    printplain("mindlot setup: cannot set the mode of %s: %s\n", path, why);
    sayowner(path, setupjob.dir);
    return false;
  }
  return true;
}

bool moderecent(const char* name, void* ctx) {
  char path[kPath];
  PathInfo at;
  const char* why;
  if (!join(path, static_cast<const char*>(ctx), name) || !osstat(path, &at, &why)) return false;
  return at.kind != PATH_FILE || modedoorfile(path, false);
}

// The door's files and their locks, and the directory of the recent
// questions with its lists, which the door makes for its owner and group.
bool modedoorfiles() {
  for (const DoorFileNames* f : DOOR_FILES) {
    for (const char* name : {f->file, f->lock}) {
      char path[kPath];
      if (!join(path, setupjob.dir, name) || !modedoorfile(path, name == f->lock)) return false;
    }
  }
  char recent[kPath];
  const char* why = "";
  uint32_t mode = setupjob.group ? 02770 : 0770;
  if (!join(recent, setupjob.dir, RECENT_DIR) || !needdir(recent, mode) || !modedir(recent, mode))
    return false;
  if (!oslistdir(recent, moderecent, recent, &why)) {
    printplain("mindlot setup: cannot give the files of %s their modes\n", recent);
    return false;
  }
  return true;
}

}  // namespace

int setupcommand(int argc, char** argv) {
  memset(&setupjob, 0, sizeof setupjob);
  const char* dir = nullptr;
  const char* group = nullptr;
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      printhelp(kHelp);
      return EXIT_DONE;
    }
    if (strcmp(argv[i], "--group") == 0 && i + 1 < argc && !group) {
      group = argv[++i];
    } else if (argv[i][0] != '-' && !dir) {
      dir = argv[i];
    } else {
      printhelp(kHelp);
      return EXIT_FAILED;
    }
  }
  if (!dir) {
    printhelp(kHelp);
    return EXIT_FAILED;
  }
  size_t n = strlen(dir);
  while (n > 1 && dir[n - 1] == '/') n--;
  if (n >= sizeof setupjob.dir - 32) {
    printplain("mindlot setup: the directory's path is too long\n");
    return EXIT_FAILED;
  }
  snprintf(setupjob.dir, sizeof setupjob.dir, "%.*s", static_cast<int>(n), dir);
  setupjob.group = group != nullptr;
  if (setupjob.group && !osgroup(group, &setupjob.gid)) {
    printplain("mindlot setup: there is no group %s\n", group);
    return EXIT_FAILED;
  }
  setupjob.dir_mode = setupjob.group ? 02775 : 0755;
  setupjob.que_mode = setupjob.group ? 02755 : 0755;
  setupjob.pack_mode = 0644;
  setupjob.ini_mode = setupjob.group ? 0664 : 0644;
  setupjob.data_mode = setupjob.group ? MODE_SHARED : MODE_PRIVATE;
  if (!findpack()) return EXIT_FAILED;

  PathInfo at;
  const char* why = "";
  if (!osstat(setupjob.dir, &at, &why)) {
    printplain("mindlot setup: %s: %s\n", setupjob.dir, why);
    return EXIT_FAILED;
  }
  bool fresh = at.kind == PATH_MISSING;
  if (!fresh && at.kind == PATH_DIR && !onlyours()) return EXIT_FAILED;
  bool kept = false;
  if (!needdir(setupjob.dir, setupjob.dir_mode) || !modedir(setupjob.dir, setupjob.dir_mode) ||
      !copypack() || !writesettings(&kept) || !modedoorfiles())
    return EXIT_FAILED;
  char que[kPath];
  if (!join(que, setupjob.dir, kQueDir) || !modedir(que, setupjob.que_mode)) return EXIT_FAILED;
  if (!ossyncfs(setupjob.dir, &why)) {
    printplain("mindlot setup: cannot flush %s to the disk: %s\n", setupjob.dir, why);
    return EXIT_FAILED;
  }

  printplain("%s %s from %s: %u question files; %d files written, %d unchanged", setupjob.dir,
             fresh ? "set up" : "refreshed", setupjob.pack, static_cast<unsigned>(setupjob.count),
             setupjob.written, setupjob.unchanged);
  if (setupjob.removed)
    printplain(", %d question files past the new count removed", setupjob.removed);
  printplain(".\n%s %s.\n", SETTINGS_FILE,
             kept ? "was there and is left as it is"
                  : "has every setting at its default, the log and SCORES.ANS on");
  if (setupjob.group)
    printplain("Every user of group %s may run the door there.\n", group);
  else if (osuid() == 0)
    printplain(
        "The directory is root's: a host whose door runs as another user needs mindlot setup "
        "run as that user, or --group.\n");
  else
    printplain("The door may run there as this user.\n");
  return EXIT_DONE;
}

namespace {

// Whether the full path lies in dir (a full path too) or below it.
bool within(const char* full, const char* dir) {
  size_t n = strlen(dir);
  while (n > 1 && dir[n - 1] == '/') n--;
  return strncmp(full, dir, n) == 0 && full[n] == '/';
}

// Whose file the full path is, when it is the door's own (in the door
// directory door) or lies in one of the host's directories; nullptr when
// it is neither.
const char* whosefile(const char* full, const char* door) {
  const char* own = nullptr;
  if (within(full, door)) {
    const char* rest = full + strlen(door);
    while (*rest == '/') rest++;
    const char* slash = strchr(rest, '/');
    size_t n = slash ? static_cast<size_t>(slash - rest) : strlen(rest);
    char first[256];
    if (n < sizeof first) {
      memcpy(first, rest, n);
      first[n] = 0;
      for (char* p = first; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
      if (doorsown(first)) own = "one of the door's own files";
    }
  }
  if (own) return own;
  const struct {
    const char* dir;
    const char* whose;
  } kHost[] = {{session.data_dir, "in the host's data directory"},
               {session.ctrl_dir, "in the host's directory of NODE.DAB"},
               {session.node_dir, "in the node's directory"}};
  for (const auto& h : kHost) {
    if (!h.dir[0]) continue;
    char dir[1024];
    osfullpath(h.dir, dir, sizeof dir);
    // A door directory within the host's directory is the door's.
    if (strcmp(dir, door) == 0 || within(door, dir)) continue;
    if (within(full, dir)) return h.whose;
  }
  return nullptr;
}

}  // namespace

bool checksettingfiles() {
  char door[1024];
  bool looked = false;  // the working directory, looked up for the first file named
  for (int i = -1; i < settings.bulletin_count; i++) {
    const char* path = i < 0 ? settings.log : settings.bulletins[i].path;
    if (!path[0]) continue;
    if (!looked && !oscwd(door, sizeof door)) return true;
    looked = true;
    char full[1024];
    osfullpath(path, full, sizeof full);
    const char* whose = whosefile(full, door);
    if (!whose) continue;
    const char* key = i < 0 ? "log" : "bulletin";
    char text[1400];
    snprintf(text, sizeof text,
             "%s: %s = %s names %s, %s: the door would write over it. Name a file of its "
             "own.\r\n",
             SETTINGS_FILE, key, path, full, whose);
    if (i < 0) settings.log[0] = 0;  // no line goes into the file it names
    printplain("%s", text);
    logstartfailure(SETTINGS_FILE, text);
    return false;
  }
  return true;
}
