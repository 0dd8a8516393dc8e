// The league across BBSes on this system: the door's part (the daily
// challenge, the games it keeps for the league, the league table after the
// score list) and `mindlot league`, which the host's events run to trade
// packets and tables with the hub through the sysop's FTN mailer. The door
// never opens a connection: the mailer carries the files.
//
// The files, in LEAGUE/ of the door directory (directories 0770, files
// 0660, so the mailer may share a group with the door):
//   GAMES.DAT    the games to be sent, one `game` line each (league.h's
//                form), appended by the door under GAMES.LCK
//   PLAYED.DAT   `day YYYY-MM-DD`, then `user NUMBER NAME` for each caller
//                who has played the day's challenge (under GAMES.LCK)
//   BATCH.N      the games of packet N while it is being made
//   STATE.DAT    `next N` (the member's next packet), `pack CRC` (this
//                system's pack), `challenge on|off`
//   TABLE.DAT    the latest league table (on the hub: its own, its state)
//   OUT/         the spool, unless league_spool names another directory
//                (one the mailer may read and delete from): packets
//                N.MLP waiting for the mailer; on the hub one directory
//                per member with its table LEAGUE.MLT and ATTACHED (the
//                number of the table last attached)
//   BAD/         packets and tables refused, kept for the sysop
//   LEAGUE.LOG   one line for each thing done or refused
//   LEAGUE.LCK   held by `mindlot league` for its whole run
//
// Nothing is lost or counted twice when a run is killed at any point:
//   1. Under GAMES.LCK, GAMES.DAT is renamed BATCH.N (N = STATE's next),
//      unless a BATCH.N is left from a run that was killed.
//   2. Packet N is made from BATCH.N alone, written aside and renamed
//      into OUT/, and attached: the same bytes each time it is made again.
//   3. STATE.DAT says next N+1 (written aside and renamed); then BATCH.N
//      is removed. A BATCH.N found when next is past N was sent.
// The hub takes each member's packets once and in order by their numbers,
// so a packet that the mailer delivers twice (a session cut after the
// transfer, before its acknowledgement) or a run that sends one again is
// refused as a copy, never merged twice.
//
// Which system sent a file: the mailer authenticates each session with the
// link's session password and, with the inbox given on the link's node
// line in binkd.conf, puts the files of that link, and only its files, in
// that directory. The league reads member M's packets from the inbox
// named M (league.h's inboxname) below the secure inbound and nowhere
// else, so a packet's claimed address is checked against the system the
// mailer authenticated; the unsecure inbound is never read.
#include "league/league.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/game.h"
#include "host/host.h"
#include "session/session.h"
#include "session/settings.h"
#include "term/output.h"

namespace {

constexpr const char* kGames = "LEAGUE/GAMES.DAT";
constexpr const char* kGamesLock = "LEAGUE/GAMES.LCK";
constexpr const char* kPlayed = "LEAGUE/PLAYED.DAT";
constexpr const char* kPlayedTmp = "LEAGUE/PLAYED.TMP";
constexpr const char* kState = "LEAGUE/STATE.DAT";
constexpr const char* kStateTmp = "LEAGUE/STATE.TMP";
constexpr const char* kTable = "LEAGUE/TABLE.DAT";
constexpr const char* kTableTmp = "LEAGUE/TABLE.TMP";
constexpr const char* kLog = "LEAGUE/LEAGUE.LOG";
constexpr const char* kRunLock = "LEAGUE/LEAGUE.LCK";
constexpr unsigned kDirMode = 0770;
constexpr unsigned kFileMode = 0660;
// How long a run waits for the mailer's busy flag of a node, in seconds:
// the mailer holds it for a whole session. The door after a game waits
// for none: what it cannot attach the next run does.
constexpr int kBusyWaitCommand = 30;

// The door's part of one game.
struct LeagueDoor {
  bool counts;     // the game goes to the league
  bool challenge;  // it is the caller's daily challenge
  LeagueDraw draw;
};
LeagueDoor door;

// What one run of the command knows.
struct LeagueRun {
  FtnAddr self, hub;
  std::vector<FtnAddr> members;  // on the hub
  bool quiet;
  bool indoor;    // the door's export after a game: nothing to the caller's screen
  int busy_wait;  // seconds
  char cwd[1024];
  char spool[1024];  // league_spool, or LEAGUE/OUT of the door directory
};
LeagueRun run;

// --- small file helpers -------------------------------------------------------

// One line to LEAGUE.LOG with the date, and to standard output unless quiet.
void leaguelog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void leaguelog(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  DateTime now;
  clockdate(&now);
  char line[600];
  int n = snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d %s\n", now.year, now.month,
                   now.day, now.hour, now.minute, now.second, text);
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  FileHandle f(osopenappend(kLog, kFileMode, nullptr));
  if (f.ok()) oswrite(f.h, line, len);
  if (!run.quiet) printplain("%s\r\n", text);
}

// A whole file into memory, at most LEAGUE_FILE_MAX bytes; false when it
// cannot be read or is larger.
bool readwhole(const char* path, std::unique_ptr<char[]>* bytes, size_t* n) {
  FileHandle f(osopen(path, OPEN_READ | SHARE_DENY_NONE));
  if (!f.ok()) return false;
  long len = oslength(f.h);
  if (len < 0 || static_cast<size_t>(len) > LEAGUE_FILE_MAX) return false;
  bytes->reset(new char[static_cast<size_t>(len) + 1]);
  long got = len > 0 ? osread(f.h, bytes->get(), static_cast<size_t>(len)) : 0;
  if (got != len) return false;
  (*bytes)[static_cast<size_t>(len)] = 0;
  *n = static_cast<size_t>(len);
  return true;
}

// Replaces path with the bytes: written to tmp (created anew, never
// through a link), flushed to the disk and renamed over path.
bool writeaside(const char* path, const char* tmp, const char* bytes, size_t n) {
  osremove(tmp);  // left by a run that was killed; only the run lock's holder writes it
  FileHandle f(oscreatenew(tmp, kFileMode, nullptr));
  if (!f.ok()) return false;
  bool ok = (n == 0 || oswrite(f.h, bytes, n) == static_cast<long>(n)) && ossync(f.h);
  f.close();
  if (ok && osrename(tmp, path)) return true;
  osremove(tmp);
  return false;
}

bool writeaside(const char* path, const char* tmp, const LeagueBuf& b) {
  if (b.failed && oscrcproblem()[0]) leaguelog("%s", oscrcproblem());
  return !b.failed && writeaside(path, tmp, b.bytes.get(), b.len);
}

// Moves a refused file from the mailer's inbound to BAD/, under a name
// that says where it came from; copied when the two are on different file
// systems.
void keepaside(const char* path, const char* box, const char* name) {
  char to[1024];
  snprintf(to, sizeof to, "LEAGUE/BAD/%s-%s", box, name);
  for (int i = 1; fileexists(to) && i < 1000; i++)
    snprintf(to, sizeof to, "LEAGUE/BAD/%s-%s.%d", box, name, i);
  if (osrename(path, to)) return;
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  char tmp[1040];
  snprintf(tmp, sizeof tmp, "%s.TMP", to);
  if (readwhole(path, &bytes, &n) && writeaside(to, tmp, bytes.get(), n)) osremove(path);
}

// Makes a directory of the league's (or of the mailer's outbound) with
// kDirMode; one that is there is fine. False with *why otherwise.
bool makedir(const char* path, const char** why = nullptr) {
  PathInfo info;
  const char* whyhere = nullptr;
  if (!osstat(path, &info, &whyhere)) {
    if (why) *why = whyhere;
    return false;
  }
  if (info.kind == PATH_DIR) return true;
  if (info.kind != PATH_MISSING) {
    if (why) *why = "something else is in its place";
    return false;
  }
  // Below a directory of the mailer's group (set-group-ID), as README's
  // set-up makes the spool, the new one keeps that group for its files,
  // or the mailer could not read them.
  uint32_t mode = kDirMode;
  char parent[1100];
  int w = snprintf(parent, sizeof parent, "%s", path);
  char* slash = w > 0 && static_cast<size_t>(w) < sizeof parent ? strrchr(parent, '/') : nullptr;
  if (slash && slash != parent) {
    *slash = 0;
    PathInfo up;
    if (osstat(parent, &up, nullptr) && up.kind == PATH_DIR && (up.mode & 02000)) mode |= 02000;
  }
  return osmkdir(path, mode, why);
}

void dirs() {
  makedir(LEAGUE_DIR);
  makedir("LEAGUE/OUT");
  makedir("LEAGUE/BAD");
}

// --- STATE.DAT ---------------------------------------------------------------

struct LeagueState {
  uint32_t next;  // the member's next packet
  uint32_t pack;
  bool challenge;
};

LeagueState readstate() {
  LeagueState s{1, 0, false};
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  if (!readwhole(kState, &bytes, &n)) return s;
  unsigned long v;
  char word[8];
  for (char* line = bytes.get(); line && *line;) {
    char* nl = strchr(line, '\n');
    if (nl) *nl = 0;
    if (sscanf(line, "next %lu", &v) == 1 && v >= 1) s.next = static_cast<uint32_t>(v);
    if (sscanf(line, "pack %lx", &v) == 1) s.pack = static_cast<uint32_t>(v);
    if (sscanf(line, "challenge %3s", word) == 1) s.challenge = strcmp(word, "on") == 0;
    line = nl ? nl + 1 : nullptr;
  }
  return s;
}

bool writestate(const LeagueState& s) {
  char text[128];
  int n = snprintf(text, sizeof text, "next %lu\npack %08lX\nchallenge %s\n",
                   static_cast<unsigned long>(s.next), static_cast<unsigned long>(s.pack),
                   s.challenge ? "on" : "off");
  return writeaside(kState, kStateTmp, text, static_cast<size_t>(n));
}

// --- the pack ----------------------------------------------------------------

// The CRC-32 of MINDLOT.CFG and every question file in order, each
// preceded by its number: the same on two systems exactly when their
// packs ask the same questions with the same settings.
bool packcrc(uint32_t* crc) {
  if (!readconfig()) return false;
  uint32_t c = 0;
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  if (!readwhole("MINDLOT.CFG", &bytes, &n)) return false;
  if (!leaguecrc(&c, bytes.get(), n)) {
    leaguelog("%s: no pack checksum", oscrcproblem());
    return false;
  }
  for (unsigned i = 1; i <= game.cfg.file_count; i++) {
    char path[32];
    snprintf(path, sizeof path, "QUE/%u.QUE", i);
    if (!readwhole(path, &bytes, &n)) {
      leaguelog("Question file %s cannot be read: no pack checksum", path);
      return false;
    }
    char num[16];
    int w = snprintf(num, sizeof num, "%u\n", i);
    if (!leaguecrc(&c, num, static_cast<size_t>(w)) || !leaguecrc(&c, bytes.get(), n)) {
      leaguelog("%s: no pack checksum", oscrcproblem());
      return false;
    }
  }
  *crc = c;
  return true;
}

// --- the mailer's outbound ---------------------------------------------------

// The mailer's busy flag of one node, held for as long as the object
// lives. Every program that changes a node's flow files holds the flag
// while it does (binkd takes it for a whole session with that node):
// created with O_EXCL, so of two that try at once one gets it; a flag
// that is there means the node is busy, and we wait, a second at a time,
// up to run.busy_wait seconds. We never remove a flag that is not ours:
// one left by a crash is the mailer's to clear (binkd's kill-old-bsy).
// The flag holds our process id, as the mailers' flags do.
struct BusyFlag {
  char path[1024] = "";
  bool held = false;
  ~BusyFlag() {
    if (held) osremove(path);
  }
  bool take(const char* bsy) {
    snprintf(path, sizeof path, "%s", bsy);
    for (int waited = 0;; waited++) {
      const char* why = nullptr;
      int h = oscreatenew(path, kFileMode, &why);
      if (h >= 0) {
        FileHandle f(h);
        char pid[32];
        int n = snprintf(pid, sizeof pid, "%ld\n", osgetpid());
        oswrite(f.h, pid, static_cast<size_t>(n));
        held = true;
        return true;
      }
      // Anything in the flag's place is the flag of someone else.
      PathInfo info;
      if (!osstat(path, &info, &why) || info.kind == PATH_MISSING || waited >= run.busy_wait)
        return false;
      sleepms(1000);
    }
  }
};

// Attaches the file at path (absolute) to node `to` in the mailer's
// outbound, to be deleted once sent (the ^ prefix), unless a line that is
// still to be sent names it already. Under the node's busy flag the flow
// file is read, and the new line appended in one write of the whole line
// to a handle opened O_APPEND: the mailer reads flow files only under the
// same flag, and a flow file that another program left without a final
// line end gets one first, so no line is ever joined to another.
bool attach(const FtnAddr& to, const char* path) {
  char dir[1024], pntdir[1024], flo[1024], bsy[1024], who[40];
  formatftn(to, who, sizeof who);
  if (!bsonames(settings.league_outbound, run.self.zone, to, dir, pntdir, flo, bsy, sizeof dir)) {
    leaguelog("The outbound's path for %s is too long", who);
    return false;
  }
  const char* why = "";
  if (!makedir(dir, &why) || !makedir(pntdir, &why)) {
    leaguelog("Outbound directory %s cannot be made (%s)", pntdir, why);
    return false;
  }
  BusyFlag flag;
  if (!flag.take(bsy)) {
    leaguelog("%s is busy (%s): attached with the next run", who, bsy);
    return false;
  }
  std::unique_ptr<char[]> text;
  size_t n = 0;
  bool have = fileexists(flo) && readwhole(flo, &text, &n);
  if (have && flownames(text.get(), n, path)) return true;
  char line[1100];
  int w = snprintf(line, sizeof line, "%s^%s\n", have && n > 0 && text[n - 1] != '\n' ? "\n" : "",
                   path);
  FileHandle f(osopenappend(flo, kFileMode, &why));
  bool ok = f.ok() && w > 0 && static_cast<size_t>(w) < sizeof line &&
            oswrite(f.h, line, static_cast<size_t>(w)) == w && ossync(f.h);
  if (!ok) leaguelog("Flow file %s cannot be written (%s)", flo, f.ok() ? "write failed" : why);
  return ok;
}

// --- listing an inbox --------------------------------------------------------

bool endswithcase(const char* name, const char* ext) {
  // The name, or the name with the mailer's .N added for a second file of
  // the same name.
  const char* dot = nullptr;
  for (const char* p = name; *p; p++)
    if (*p == '.') {
      size_t len = strlen(ext);
      bool same = true;
      for (size_t i = 0; i < len && same; i++) {
        char x = p[i], y = ext[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        same = x == y;
      }
      if (same && (p[len] == 0 || p[len] == '.')) dot = p;
    }
  return dot != nullptr;
}

struct Listing {
  const char* ext;
  std::vector<std::string> names;
};

bool listone(const char* name, void* ctx) {
  Listing* l = static_cast<Listing*>(ctx);
  if (endswithcase(name, l->ext)) l->names.push_back(name);
  return true;
}

std::vector<std::string> listbox(const char* dir, const char* ext) {
  Listing l{ext, {}};
  oslistdir(dir, listone, &l, nullptr);
  std::sort(l.names.begin(), l.names.end());
  // Regular files only: a link or a directory of that name is no file the
  // mailer received.
  std::vector<std::string> files;
  for (const std::string& name : l.names) {
    PathInfo info;
    std::string path = std::string(dir) + "/" + name;
    if (osstat(path.c_str(), &info, nullptr) && info.kind == PATH_FILE) files.push_back(name);
  }
  return files;
}

void boxpath(const FtnAddr& a, char* out, size_t size, char* box, size_t boxsize) {
  inboxname(a, box, boxsize);
  snprintf(out, size, "%s/%s", settings.league_inbound, box);
}

// --- the settings a run needs ------------------------------------------------

// A message about the settings: to the sysop running the command, or to
// the league's log from the door, whose caller has no use for it.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
  char text[400];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (run.indoor)
    leaguelog("%s", text);
  else
    printplain("%s\r\n", text);
}

bool needed(const char* value, const char* key) {
  if (value[0]) return true;
  say("%s: %s must be set for the league", SETTINGS_FILE, key);
  return false;
}

bool address(const char* text, FtnAddr* a) {
  return parseftn(text, strlen(text), a);
}

bool startrun(bool hubside) {
  if (!settings.league[0]) {
    say("The league is off: league in %s is not set", SETTINGS_FILE);
    return false;
  }
  if (!needed(settings.league_address, "league_address") ||
      !needed(settings.league_hub, "league_hub") || !needed(settings.league_bbs, "league_bbs") ||
      !needed(settings.league_inbound, "league_inbound"))
    return false;
  address(settings.league_address, &run.self);
  address(settings.league_hub, &run.hub);
  bool ishub = sameftn(run.self, run.hub);
  if (hubside && !ishub) {
    say("%s: this system (league_address) is not the hub (league_hub)", SETTINGS_FILE);
    return false;
  }
  if (hubside && !needed(settings.league_members, "league_members")) return false;
  if ((hubside || !ishub) && !needed(settings.league_outbound, "league_outbound")) return false;
  run.members.clear();
  const char* p = settings.league_members;
  while (*p) {
    size_t len = strcspn(p, ", \t");
    FtnAddr a;
    if (len > 0 && parseftn(p, len, &a) && !sameftn(a, run.self)) run.members.push_back(a);
    p += len;
    if (*p) p++;
  }
  if (!oscwd(run.cwd, sizeof run.cwd)) return false;
  dirs();
  int w = settings.league_spool[0]
              ? snprintf(run.spool, sizeof run.spool, "%s", settings.league_spool)
              : snprintf(run.spool, sizeof run.spool, "%s/LEAGUE/OUT", run.cwd);
  const char* why = "the path is too long";
  if (w < 0 || static_cast<size_t>(w) >= sizeof run.spool || !makedir(run.spool, &why)) {
    say("The league's spool %s cannot be made (%s)", run.spool, why);
    return false;
  }
  return true;
}

// --- the member's export ------------------------------------------------------

// Step 1: the games to be sent as packet `seq` into BATCH.seq.
bool takebatch(uint32_t seq, char* batch, size_t size) {
  snprintf(batch, size, "LEAGUE/BATCH.%lu", static_cast<unsigned long>(seq));
  if (fileexists(batch)) return true;
  FileHandle lock(takedoorlock(kGamesLock));
  if (!lock.ok()) return false;
  if (!fileexists(kGames)) return true;
  return osrename(kGames, batch);
}

// Reads a batch's game lines; lines that are not games are left out.
bool readbatch(const char* batch, std::vector<LeagueGame>* games) {
  games->clear();
  if (!fileexists(batch)) return true;
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  if (!readwhole(batch, &bytes, &n)) return false;
  for (size_t at = 0; at < n;) {
    size_t end = at;
    while (end < n && bytes[end] != '\n') end++;
    LeagueGame g;
    if (end - at > 5 && memcmp(bytes.get() + at, "game ", 5) == 0 &&
        parsegame(bytes.get() + at + 5, end - at - 5, &g))
      games->push_back(g);
    at = end + 1;
  }
  return true;
}

void removeoldbatches(uint32_t next) {
  struct Old {
    uint32_t next;
  } old{next};
  auto each = [](const char* name, void* ctx) {
    unsigned long seq;
    char tail;
    if (sscanf(name, "BATCH.%lu%c", &seq, &tail) == 1 && seq < static_cast<Old*>(ctx)->next) {
      char path[64];
      snprintf(path, sizeof path, "LEAGUE/%s", name);
      osremove(path);
    }
    return true;
  };
  oslistdir("LEAGUE", each, &old, nullptr);
}

int exportgames() {
  LeagueState st = readstate();
  removeoldbatches(st.next);
  char batch[64];
  if (!takebatch(st.next, batch, sizeof batch)) {
    leaguelog("The games to send cannot be taken from %s", kGames);
    return EXIT_FAILED;
  }
  LeaguePacket p{};
  if (!readbatch(batch, &p.games)) {
    leaguelog("%s cannot be read", batch);
    return EXIT_FAILED;
  }
  if (p.games.empty()) {
    osremove(batch);
    leaguelog("No new games to send");
    return EXIT_DONE;
  }
  snprintf(p.league, sizeof p.league, "%s", settings.league);
  p.from = run.self;
  p.to = run.hub;
  p.seq = st.next;
  snprintf(p.bbs, sizeof p.bbs, "%s", settings.league_bbs);
  uint32_t pack = 0;
  if (packcrc(&pack)) st.pack = pack;
  p.pack = st.pack;
  LeagueBuf b;
  writepacket(p, b);
  char abs[1100], tmp[1100];
  snprintf(abs, sizeof abs, "%s/%08lX.MLP", run.spool, static_cast<unsigned long>(p.seq));
  snprintf(tmp, sizeof tmp, "%s/%08lX.TMP", run.spool, static_cast<unsigned long>(p.seq));
  if (!writeaside(abs, tmp, b)) {
    leaguelog("Packet %s cannot be written", abs);
    return EXIT_FAILED;
  }
  if (!attach(run.hub, abs)) return EXIT_FAILED;
  st.next = p.seq + 1;
  if (!writestate(st)) {
    leaguelog("%s cannot be written", kState);
    return EXIT_FAILED;
  }
  osremove(batch);
  leaguelog("Packet %lu with %u game%s attached for the hub %s", static_cast<unsigned long>(p.seq),
            static_cast<unsigned>(p.games.size()), p.games.size() == 1 ? "" : "s",
            settings.league_hub);
  return EXIT_DONE;
}

// --- the member's import -------------------------------------------------------

bool readtablefile(const char* path, LeagueTable* t, char* err, size_t errsize) {
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  if (!readwhole(path, &bytes, &n)) {
    snprintf(err, errsize, "cannot be read");
    return false;
  }
  return readtable(bytes.get(), n, t, err, errsize);
}

// Sets the challenge on or off by the table's pack; a line when it changes.
void judgepack(const LeagueTable& t, LeagueState& st) {
  uint32_t pack = 0;
  if (packcrc(&pack)) st.pack = pack;
  bool on = st.pack == t.pack;
  if (settings.league_daily && on != st.challenge) {
    if (on)
      leaguelog("The question pack is the hub's (%08lX): the daily challenge is on",
                static_cast<unsigned long>(pack));
    else
      leaguelog("The question pack (%08lX) is not the hub's (%08lX): the daily challenge is off",
                static_cast<unsigned long>(st.pack), static_cast<unsigned long>(t.pack));
  }
  st.challenge = on;
}

int importtables() {
  char dir[1024], box[40];
  boxpath(run.hub, dir, sizeof dir, box, sizeof box);
  LeagueTable have{};
  char err[200];
  bool had = fileexists(kTable) && readtablefile(kTable, &have, err, sizeof err);
  LeagueState st = readstate();
  bool changed = false;
  for (const std::string& name : listbox(dir, ".MLT")) {
    char path[1400];
    snprintf(path, sizeof path, "%s/%s", dir, name.c_str());
    LeagueTable t;
    if (!readtablefile(path, &t, err, sizeof err)) {
      leaguelog("Table %s refused: %s", path, err);
      keepaside(path, box, name.c_str());
      continue;
    }
    if (strcmp(t.league, settings.league) != 0 || !sameftn(t.hub, run.hub)) {
      leaguelog("Table %s refused: of another league or from another hub", path);
      keepaside(path, box, name.c_str());
      continue;
    }
    if (had && t.seq <= have.seq) {
      leaguelog("Table %s (number %lu) is older than the one kept (%lu)", path,
                static_cast<unsigned long>(t.seq), static_cast<unsigned long>(have.seq));
      osremove(path);
      continue;
    }
    std::unique_ptr<char[]> bytes;
    size_t n = 0;
    if (!readwhole(path, &bytes, &n) || !writeaside(kTable, kTableTmp, bytes.get(), n)) {
      leaguelog("%s cannot be written", kTable);
      return EXIT_FAILED;
    }
    osremove(path);
    have = std::move(t);
    had = changed = true;
    leaguelog("League table %lu of %04d-%02d-%02d %02d:%02d kept",
              static_cast<unsigned long>(have.seq), have.made.year, have.made.month, have.made.day,
              have.made.hour, have.made.minute);
  }
  if (had) judgepack(have, st);
  if (!writestate(st)) return EXIT_FAILED;
  if (!changed) leaguelog("No new league table");
  // The host's bulletins show the league's table too.
  if (changed) updatebulletins();
  return EXIT_DONE;
}

// --- the hub -------------------------------------------------------------------

struct Arrival {
  LeaguePacket p;
  std::string path, name;
};

// Judges and merges one member's packets in the order of their numbers.
bool takepackets(LeagueTable& t, const FtnAddr& from, std::vector<std::string>* merged) {
  char dir[1024], box[40], who[40];
  boxpath(from, dir, sizeof dir, box, sizeof box);
  formatftn(from, who, sizeof who);
  std::vector<Arrival> in;
  for (const std::string& name : listbox(dir, ".MLP")) {
    Arrival a;
    a.name = name;
    a.path = std::string(dir) + "/" + name;
    std::unique_ptr<char[]> bytes;
    size_t n = 0;
    char err[200];
    if (!readwhole(a.path.c_str(), &bytes, &n)) {
      snprintf(err, sizeof err, "cannot be read");
    } else if (readpacket(bytes.get(), n, &a.p, err, sizeof err)) {
      in.push_back(std::move(a));
      continue;
    }
    leaguelog("Packet %s from %s refused: %s", a.path.c_str(), who, err);
    keepaside(a.path.c_str(), box, name.c_str());
  }
  std::stable_sort(in.begin(), in.end(),
                   [](const Arrival& a, const Arrival& b) { return a.p.seq < b.p.seq; });
  bool any = false;
  for (Arrival& a : in) {
    LeagueVerdict v = judgepacket(t, a.p, from);
    char claims[40];
    formatftn(a.p.from, claims, sizeof claims);
    if (v == PACKET_MERGE) {
      mergepacket(t, a.p);
      merged->push_back(a.path);
      any = true;
      leaguelog("Packet %lu from %s (%s) merged: %u game%s", static_cast<unsigned long>(a.p.seq),
                who, a.p.bbs, static_cast<unsigned>(a.p.games.size()),
                a.p.games.size() == 1 ? "" : "s");
    } else if (v == PACKET_WAIT) {
      const LeagueBbs* b = findbbs(t, from);
      leaguelog("Packet %lu from %s waits for packet %lu", static_cast<unsigned long>(a.p.seq), who,
                static_cast<unsigned long>(b ? b->seq + 1 : 1));
    } else {
      leaguelog("Packet %s (number %lu, from %s, claims %s) %s", a.path.c_str(),
                static_cast<unsigned long>(a.p.seq), who, claims, verdictname(v));
      keepaside(a.path.c_str(), box, a.name.c_str());
    }
  }
  return any;
}

// Packets in the secure inbound itself: from some link with a password,
// but which one the league cannot tell, so none is merged.
void refusestrays() {
  for (const std::string& name : listbox(settings.league_inbound, ".MLP")) {
    char path[1400];
    snprintf(path, sizeof path, "%s/%s", settings.league_inbound, name.c_str());
    leaguelog("Packet %s refused: not in a member's inbox, so its sender is not known", path);
    keepaside(path, "inbound", name.c_str());
  }
}

// The hub's own games, as a packet from itself that no mailer carries.
bool takeown(LeagueTable& t, char* batch, size_t size) {
  LeagueBbs& own = addbbs(t, run.self, settings.league_bbs);
  uint32_t seq = own.seq + 1;
  removeoldbatches(seq);
  if (!takebatch(seq, batch, size)) return false;
  LeaguePacket p{};
  if (!readbatch(batch, &p.games) || p.games.empty()) return false;
  snprintf(p.league, sizeof p.league, "%s", t.league);
  p.from = run.self;
  p.to = run.hub;
  p.seq = seq;
  snprintf(p.bbs, sizeof p.bbs, "%s", settings.league_bbs);
  p.pack = t.pack;
  mergepacket(t, p);
  leaguelog("This system's %u game%s merged", static_cast<unsigned>(p.games.size()),
            p.games.size() == 1 ? "" : "s");
  return true;
}

// Puts the table in each member's spool and attaches it, unless the
// member has this table attached already (ATTACHED); the file is replaced
// under the busy flag, so a member that was offline gets the latest table
// alone, not every one it missed.
void sendtable(const LeagueTable& t, const LeagueBuf& b) {
  for (const FtnAddr& m : run.members) {
    char box[40], spool[1100], file[1200], tmp[1200], mark[1200], who[40];
    inboxname(m, box, sizeof box);
    formatftn(m, who, sizeof who);
    snprintf(spool, sizeof spool, "%s/%s", run.spool, box);
    snprintf(file, sizeof file, "%s/LEAGUE.MLT", spool);
    snprintf(tmp, sizeof tmp, "%s/LEAGUE.TMP", spool);
    snprintf(mark, sizeof mark, "%s/ATTACHED", spool);
    makedir(spool);
    std::unique_ptr<char[]> seen;
    size_t n = 0;
    if (readwhole(mark, &seen, &n) && strtoul(seen.get(), nullptr, 10) == t.seq) continue;
    char dir[1024], pntdir[1024], flo[1024], bsy[1024];
    if (!bsonames(settings.league_outbound, run.self.zone, m, dir, pntdir, flo, bsy, sizeof dir) ||
        !makedir(dir) || !makedir(pntdir))
      continue;
    {
      // The mailer may be sending the old table this moment: replaced only
      // while its session with that member is not running.
      BusyFlag flag;
      if (!flag.take(bsy)) {
        leaguelog("%s is busy: its table goes with the next run", who);
        continue;
      }
      if (!writeaside(file, tmp, b)) {
        leaguelog("%s cannot be written", file);
        continue;
      }
    }
    if (!attach(m, file)) continue;
    char num[16];
    int w = snprintf(num, sizeof num, "%lu\n", static_cast<unsigned long>(t.seq));
    char marktmp[1210];
    snprintf(marktmp, sizeof marktmp, "%s.TMP", mark);
    writeaside(mark, marktmp, num, static_cast<size_t>(w));
    leaguelog("Table %lu attached for %s", static_cast<unsigned long>(t.seq), who);
  }
}

int hubrun() {
  LeagueTable t{};
  char err[200];
  if (fileexists(kTable) && !readtablefile(kTable, &t, err, sizeof err)) {
    leaguelog("%s: %s; the hub stops until it is mended", kTable, err);
    return EXIT_FAILED;
  }
  bool fresh = !fileexists(kTable);
  snprintf(t.league, sizeof t.league, "%s", settings.league);
  t.hub = run.self;
  t.hub.domain[0] = 0;
  t.top = settings.league_top;
  uint32_t pack = 0;
  if (packcrc(&pack)) t.pack = pack;
  // The best games the table keeps follow league_top.
  if (t.best.size() > t.top) t.best.resize(t.top);
  // A member not heard from yet stands in the table by its address.
  for (const FtnAddr& m : run.members) {
    char who[40];
    formatftn(m, who, sizeof who);
    addbbs(t, m, who);
  }
  char batch[64];
  bool changed = takeown(t, batch, sizeof batch);
  std::vector<std::string> merged;
  refusestrays();
  for (const FtnAddr& m : run.members) changed = takepackets(t, m, &merged) || changed;
  if (changed || fresh) {
    t.seq++;
    clockdate(&t.made);
    ranktable(t);
  }
  LeagueBuf b;
  writetable(t, b);
  if ((changed || fresh) && !writeaside(kTable, kTableTmp, b)) {
    leaguelog("%s cannot be written: nothing merged", kTable);
    return EXIT_FAILED;
  }
  // Merged and kept: the packets are done with.
  for (const std::string& path : merged) osremove(path.c_str());
  osremove(batch);
  if (changed) {
    leaguelog("League table %lu made", static_cast<unsigned long>(t.seq));
    updatebulletins();
  }
  LeagueState st = readstate();
  st.pack = t.pack;
  st.challenge = true;
  writestate(st);
  sendtable(t, b);
  return EXIT_DONE;
}

// --- the door's table -----------------------------------------------------------

void shownames(const LeagueTable& t, const char* caller, bool own) {
  printcoded("\001h\001m%s: best games of the league\r\n\r\n", t.league);
  if (t.best.empty()) {
    printcoded("\001h\001wNo games in the league yet.\r\n");
  } else {
    printcoded("\001h\001m No.  %-25s  Score  BBS\r\n", "Name");
  }
  uint8_t top = settings.league_top < t.top ? settings.league_top : t.top;
  for (size_t i = 0; i < t.best.size() && i < top; i++) {
    const LeagueEntry& e = t.best[i];
    const LeagueBbs* b = findbbs(t, e.addr);
    bool mine = own && sameftn(e.addr, run.self) && samecaller(e.game.name, caller);
    printcoded("%s%3u.  %s%-25s %6ld  %.40s\r\n", mine ? "\001h\001y" : "\001h\001g",
               static_cast<unsigned>(i + 1), mine ? "" : "\001w", e.game.name,
               static_cast<long>(e.game.score), b && b->name[0] ? b->name : "?");
  }
  if (own) {
    const LeaguePlayer* p = nullptr;
    uint32_t place = playerplace(t, run.self, caller, &p);
    if (p)
      printcoded(
          "\r\n\001h\001cYour best in the league: \001w%ld\001c, place \001w%lu\001c of %lu.\r\n",
          static_cast<long>(p->best), static_cast<unsigned long>(place),
          static_cast<unsigned long>(t.players.size()));
    else
      printcoded("\r\n\001h\001cYour games reach the league table once the hub has them.\r\n");
  }
  if (!t.bbses.empty()) {
    printcoded("\r\n\001h\001m BBS standings  %-33s Games  Points\r\n", "");
    for (size_t i = 0; i < t.bbses.size() && i < top; i++) {
      const LeagueBbs& b = t.bbses[i];
      char who[40];
      formatftn(b.addr, who, sizeof who);
      printcoded("\001h\001g%3u.  \001w%-40.40s %6lu %7lld\r\n", static_cast<unsigned>(i + 1),
                 b.name[0] ? b.name : who, static_cast<unsigned long>(b.games),
                 static_cast<long long>(b.points));
    }
  }
  printcoded("\001n\001c\r\nTable %lu of %04d-%02d-%02d %02d:%02d\r\n",
             static_cast<unsigned long>(t.seq), t.made.year, t.made.month, t.made.day, t.made.hour,
             t.made.minute);
}

// Whether the caller already played today's challenge; counts the caller
// in PLAYED.DAT when not. Under GAMES.LCK.
int firstoftoday(const DateTime& now) {
  FileHandle lock(takedoorlock(kGamesLock));
  if (!lock.ok()) return -1;
  char today[32];
  int tl = snprintf(today, sizeof today, "day %04d-%02d-%02d\n", now.year, now.month, now.day);
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  bool same = fileexists(kPlayed) && readwhole(kPlayed, &bytes, &n) &&
              n >= static_cast<size_t>(tl) &&
              memcmp(bytes.get(), today, static_cast<size_t>(tl)) == 0;
  char me[64];
  snprintf(me, sizeof me, "user %u %s", static_cast<unsigned>(session.user_number),
           session.user_name);
  if (same) {
    for (char* line = bytes.get() + tl; line < bytes.get() + n;) {
      char* nl =
          static_cast<char*>(memchr(line, '\n', static_cast<size_t>(bytes.get() + n - line)));
      if (!nl) break;
      *nl = 0;
      if (samecaller(line, me)) return 0;
      line = nl + 1;
    }
  }
  if (!same) {
    // The first challenge of a new day starts the file again; one line is
    // then appended for each caller.
    if (!writeaside(kPlayed, kPlayedTmp, today, static_cast<size_t>(tl))) return -1;
  }
  char line[80];
  int w = snprintf(line, sizeof line, "%s\n", me);
  FileHandle f(osopenappend(kPlayed, kFileMode, nullptr));
  if (!f.ok() || oswrite(f.h, line, static_cast<size_t>(w)) != w) return -1;
  return 1;
}

// The daily draw's check: a file whose seventh line names one drawn before
// it is drawn again, as the door's own draw keeps it out.
bool apartfrom(uint16_t file, const uint16_t* drawn, int n) {
  uint16_t related[40];
  int count = readrelated(file, related, 40);
  for (int i = 0; i < count; i++)
    for (int j = 0; j < n; j++)
      if (related[i] == drawn[j]) return false;
  return true;
}

}  // namespace

void leaguereset() {
  door = LeagueDoor{};
  run = LeagueRun{};
  run.busy_wait = kBusyWaitCommand;
}

void leaguebegin() {
  door = LeagueDoor{};
  if (!settings.league[0] || !settings.league_address[0]) return;
  address(settings.league_address, &run.self);
  // A sysop sees the question files' names: never a league game.
  if (issysop()) return;
  if (!settings.league_daily) {
    door.counts = true;
    return;
  }
  makedir("LEAGUE");
  LeagueState st = readstate();
  if (!st.challenge) {
    door.counts = true;  // off for this system: every game counts as without it
    return;
  }
  DateTime now;
  clockdate(&now);
  int first = firstoftoday(now);
  if (first < 0) return;
  if (first == 0) {
    printcoded(
        "\001n\001cYou have played today's \001h\001w%s\001n\001c challenge: this game is "
        "practice.\r\n\r\n",
        settings.league);
    return;
  }
  door.counts = door.challenge = true;
  leaguedraw(settings.league, now.year, now.month, now.day, game.cfg.file_count,
             game.cfg.max_points, game.cfg.max_bonus, &door.draw, apartfrom);
  printcoded(
      "\001h\001yToday's \001w%s\001y challenge: the same questions on every BBS of the "
      "league.\r\n\r\n",
      settings.league);
}

bool leaguequestion(int i, int32_t* value, uint16_t* file) {
  if (!door.challenge || i < 0 || i > 10) return false;
  *value = static_cast<int32_t>(door.draw.value[i]);
  *file = door.draw.file[i];
  return true;
}

void leaguerecord(int32_t score, const DateTime& now) {
  if (!door.counts) return;
  makedir("LEAGUE");
  LeagueGame g{};
  g.score = score;
  g.year = static_cast<uint16_t>(now.year);
  g.month = static_cast<uint8_t>(now.month);
  g.day = static_cast<uint8_t>(now.day);
  g.hour = static_cast<uint8_t>(now.hour);
  g.minute = static_cast<uint8_t>(now.minute);
  g.node = session.node_num;
  g.challenge = door.challenge;
  snprintf(g.name, sizeof g.name, "%s", session.user_name);
  if (!leaguename(g.name, strlen(g.name), sizeof g.name)) return;
  char text[128], line[140];
  formatgame(g, text, sizeof text);
  int w = snprintf(line, sizeof line, "game %s\n", text);
  {
    FileHandle lock(takedoorlock(kGamesLock));
    if (!lock.ok()) return;
    FileHandle f(osopenappend(kGames, kFileMode, nullptr));
    if (!f.ok() || oswrite(f.h, line, static_cast<size_t>(w)) != w || !ossync(f.h)) return;
  }
  door.counts = false;
  if (!settings.league_after_game) return;
  // The export after a game: only when no run holds the league, and
  // without waiting for a busy mailer; the caller is waiting.
  FileHandle runlock(osopen(kRunLock, OPEN_READ | OPEN_CREATE | OPEN_OWN | SHARE_DENY_ALL));
  if (!runlock.ok()) return;
  run.quiet = true;
  run.indoor = true;
  run.busy_wait = 0;
  if (startrun(false) && !sameftn(run.self, run.hub)) exportgames();
}

void showleague(bool own) {
  if (!settings.league[0]) return;
  address(settings.league_address, &run.self);
  LeagueTable t;
  char err[200];
  if (!fileexists(kTable)) {
    printcoded("\001h\001m%s\001n\001c: no league table has come from the hub yet.\r\n",
               settings.league);
    return;
  }
  if (!readtablefile(kTable, &t, err, sizeof err)) {
    printcoded("Error reading file -> %s\r\n%s: %s\r\n", kTable, kTable, err);
    return;
  }
  shownames(t, session.user_name, own);
}

bool readleaguetable(LeagueTable* t) {
  char err[200];
  return fileexists(kTable) && readtablefile(kTable, t, err, sizeof err);
}

int leaguecommand(int argc, char** argv) {
  const char* what = argc > 2 ? argv[2] : "";
  bool quiet = argc > 3 && strcmp(argv[3], "--quiet") == 0;
  bool known = strcmp(what, "export") == 0 || strcmp(what, "import") == 0 ||
               strcmp(what, "hub") == 0 || strcmp(what, "run") == 0;
  if (!known || argc > 4 || (argc == 4 && !quiet)) {
    printplain("Usage: MINDLOT league export|import|hub|run [--quiet]\r\n");
    return EXIT_FAILED;
  }
  char err[300];
  if (!loadsettings(SETTINGS_FILE, err, sizeof err)) {
    printplain("%s\r\n", err);
    return EXIT_FAILED;
  }
  run.quiet = quiet;
  bool hub = strcmp(what, "hub") == 0;
  if (!startrun(hub)) return EXIT_FAILED;
  bool ishub = sameftn(run.self, run.hub);
  if (strcmp(what, "run") == 0) hub = ishub;
  FileHandle lock(osopenwait(kRunLock, OPEN_READ | OPEN_CREATE | OPEN_OWN | SHARE_DENY_ALL, 60000));
  if (!lock.ok()) {
    printplain("%s is held by another run of the league\r\n", kRunLock);
    return EXIT_FAILED;
  }
  if (hub) {
    if (!needed(settings.league_members, "league_members")) return EXIT_FAILED;
    return hubrun();
  }
  if (ishub) {
    printplain("This system is the hub: its games go with `mindlot league hub`\r\n");
    return EXIT_FAILED;
  }
  int code = EXIT_DONE;
  if (strcmp(what, "export") == 0 || strcmp(what, "run") == 0) code = exportgames();
  if (strcmp(what, "import") == 0 || strcmp(what, "run") == 0) {
    int c = importtables();
    if (c != EXIT_DONE) code = c;
  }
  return code;
}
