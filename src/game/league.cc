// The league across BBSes, the door's part: the daily challenge, the games
// it keeps for the league, the league table after the score list; and the
// league's files in LEAGUE/ of the door directory, which the door and the
// exchange (src/exchange/, `mindlot league`) share. The door never opens a
// connection: the sysop's FTN mailer carries the files.
//
// The files (directories 0770, files 0660, so the mailer may share a group
// with the door):
//   GAMES.DAT    the games to be sent, one `game` line each (league.h's
//                form), appended by the door under GAMES.LCK
//   PLAYED.DAT   `day YYYY-MM-DD` (the league day, UTC), then `user NUMBER
//                NAME` for each caller who has played that day's challenge
//                (under GAMES.LCK)
//   BATCH.N      the games of packet N while it is being made
//   STATE.DAT    `next N` (the member's next packet), `pack CRC` (this
//                system's pack), `challenge on|off`, `resent N` (the table
//                whose missing packets the member sent again last), `tell`
//                (the next export sends a packet even without games)
//   SENT/        the member's packets N.MLP as signed, kept to be sent
//                again until the hub has them and LEAGUE_KEEP after
//   SECRET.KEY   this system's secret key (0600), `mindlot league keys`
//   TABLE.DAT    the latest league table as this system gets it
//   HUB.DAT      on the hub, its state: the table of every caller
//   OUT/         the spool, unless league_spool names another directory
//   BAD/         packets and tables refused, kept for the sysop
//   LEAGUE.LOG   one line for each thing done or refused
//   LEAGUE.LCK   held by `mindlot league` for its whole run
#include "league/league.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/game.h"
#include "host/host.h"
#include "session/session.h"
#include "session/settings.h"
#include "term/output.h"

LeagueHooks leaguehooks;

namespace {

// The door's part of one game.
struct LeagueDoor {
  bool counts;     // the game goes to the league
  bool challenge;  // it is the caller's daily challenge
  LeagueDraw draw;
  DateTime day;  // the league day of the challenge's draw
  FtnAddr self;  // this system (league_address)
};
LeagueDoor leaguedoor;

}  // namespace

bool leaguereadfile(const char* path, std::unique_ptr<char[]>* bytes, size_t* n, size_t max) {
  WholeFile w;
  long limit = max > static_cast<size_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(max);
  if (osreadwhole(path, OPEN_READ | SHARE_DENY_NONE, limit, &w) != WHOLE_READ) return false;
  *n = w.n;
  bytes->reset(w.take());
  return true;
}

bool leaguereplace(const char* path, const char* tmp, const char* bytes, size_t n) {
  // A temporary left by a run that was killed is removed: only the lock's
  // holder writes it.
  return osreplacewhole(path, tmp, LEAGUE_FILE_MODE, bytes, n);
}

bool leaguemkdir(const char* path, const char** why) {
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
  // Below a directory of the mailer's group (set-group-ID), as the set-up
  // makes the spool, the new one keeps that group for its files, or the
  // mailer could not read them.
  uint32_t mode = LEAGUE_DIR_MODE;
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

LeagueState readleaguestate() {
  LeagueState s{1, 0, false, 0, false};
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  if (!leaguereadfile(LEAGUE_STATE_FILE, &bytes, &n)) return s;
  unsigned long v;
  char word[8];
  for (char* line = bytes.get(); line && *line;) {
    char* nl = strchr(line, '\n');
    if (nl) *nl = 0;
    if (sscanf(line, "next %lu", &v) == 1 && v >= 1) s.next = static_cast<uint32_t>(v);
    if (sscanf(line, "pack %lx", &v) == 1) s.pack = static_cast<uint32_t>(v);
    if (sscanf(line, "challenge %3s", word) == 1) s.challenge = strcmp(word, "on") == 0;
    if (sscanf(line, "resent %lu", &v) == 1) s.resent = static_cast<uint32_t>(v);
    if (strcmp(line, "tell") == 0) s.tell = true;
    line = nl ? nl + 1 : nullptr;
  }
  return s;
}

bool writeleaguestate(const LeagueState& s) {
  char text[128];
  int n = snprintf(text, sizeof text, "next %lu\npack %08lX\nchallenge %s\nresent %lu\n%s",
                   static_cast<unsigned long>(s.next), static_cast<unsigned long>(s.pack),
                   s.challenge ? "on" : "off", static_cast<unsigned long>(s.resent),
                   s.tell ? "tell\n" : "");
  return leaguereplace(LEAGUE_STATE_FILE, LEAGUE_STATE_TMP, text, static_cast<size_t>(n));
}

bool readtablefile(const char* path, LeagueTable* t, Failure* err, const char* keep) {
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  if (!leaguereadfile(path, &bytes, &n, LEAGUE_TABLE_MAX)) return err->say("cannot be read");
  return readtable(bytes.get(), n, t, err, keep);
}

namespace {

// The best games of a season (the BBS of each from bbses) and the BBSes'
// standings, top of each; the caller's own game marked when own. Names
// from other systems (callers' and BBSes') are other callers' text.
void showseason(const std::vector<LeagueEntry>& best, const std::vector<LeagueBbs>& bbses,
                uint8_t top, const char* caller, bool own) {
  char name[LEAGUE_USER_SIZE], bbs[LEAGUE_BBS_SIZE];
  if (best.empty()) {
    printcoded("\001h\001wNo games in the league yet.\r\n");
  } else {
    printcoded("\001h\001m No.  %-25s  Score  BBS\r\n", "Name");
  }
  for (size_t i = 0; i < best.size() && i < top; i++) {
    const LeagueEntry& e = best[i];
    const LeagueBbs* b = nullptr;
    for (const LeagueBbs& x : bbses)
      if (sameftn(x.addr, e.addr)) b = &x;
    bool mine = own && sameftn(e.addr, leaguedoor.self) && samecaller(e.game.name, caller);
    printcoded("%s%3u.  %s%-25s %6ld  %.40s\r\n", mine ? "\001h\001y" : "\001h\001g",
               static_cast<unsigned>(i + 1), mine ? "" : "\001w",
               foreignname(e.game.name, name, sizeof name), static_cast<long>(e.game.score),
               b && b->name[0] ? foreignname(b->name, bbs, sizeof bbs) : "?");
  }
}

void showstandings(const std::vector<LeagueBbs>& bbses, uint8_t top) {
  char bbs[LEAGUE_BBS_SIZE];
  if (bbses.empty()) return;
  printcoded("\r\n\001h\001m BBS standings  %-33s Games  Points\r\n", "");
  for (size_t i = 0; i < bbses.size() && i < top; i++) {
    const LeagueBbs& b = bbses[i];
    char who[40];
    formatftn(b.addr, who, sizeof who);
    printcoded("\001h\001g%3u.  \001w%-40.40s %6lu %7lld\r\n", static_cast<unsigned>(i + 1),
               b.name[0] ? foreignname(b.name, bbs, sizeof bbs) : who,
               static_cast<unsigned long>(b.games), static_cast<long long>(b.points));
  }
}

void shownames(const LeagueTable& t, const char* caller, bool own) {
  uint8_t top = settings.league_top < t.top ? settings.league_top : t.top;
  bool seasons = strcmp(t.season, "all") != 0;
  if (seasons)
    printcoded("\001h\001m%s, season %s: best games of the league\r\n\r\n", t.league, t.season);
  else
    printcoded("\001h\001m%s: best games of the league\r\n\r\n", t.league);
  showseason(t.best, t.bbses, top, caller, own);
  if (own) {
    const LeaguePlayer* p = findplayer(t, leaguedoor.self, caller);
    if (p)
      printcoded(
          "\r\n\001h\001cYour best in the league: \001w%ld\001c, place \001w%lu\001c of %lu.\r\n",
          static_cast<long>(p->best), static_cast<unsigned long>(p->place),
          static_cast<unsigned long>(t.callers));
    else
      printcoded("\r\n\001h\001cYour games reach the league table once the hub has them.\r\n");
  }
  showstandings(t.bbses, top);
  // The season that finished last, as it ended.
  if (t.past.season[0]) {
    printcoded("\r\n\001h\001m%s, season %s (ended): best games\r\n\r\n", t.league, t.past.season);
    showseason(t.past.best, t.past.bbses, top, caller, own);
    showstandings(t.past.bbses, top);
  }
  printcoded("\001n\001c\r\nTable %lu of %04d-%02d-%02d %02d:%02d\r\n",
             static_cast<unsigned long>(t.seq), t.made.year, t.made.month, t.made.day, t.made.hour,
             t.made.minute);
}

// Whether the caller already played the challenge of league day `now`;
// counts the caller in PLAYED.DAT when not. Under GAMES.LCK. A file of a
// later day means the clock went back: no challenge until that day is
// over, so no caller plays one twice.
int firstoftoday(const DateTime& now) {
  FileHandle lock(takedoorlock(LEAGUE_GAMES_LOCK));
  if (!lock.ok()) return -1;
  char today[32];
  int tl = snprintf(today, sizeof today, "day %04d-%02d-%02d\n", now.year, now.month, now.day);
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  bool have = fileexists(LEAGUE_PLAYED_FILE) && leaguereadfile(LEAGUE_PLAYED_FILE, &bytes, &n) &&
              n >= static_cast<size_t>(tl);
  int order = have ? memcmp(bytes.get(), today, static_cast<size_t>(tl)) : -1;
  if (order > 0) return 0;
  bool same = order == 0;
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
    if (!leaguereplace(LEAGUE_PLAYED_FILE, LEAGUE_PLAYED_TMP, today, static_cast<size_t>(tl)))
      return -1;
  }
  char line[80];
  int w = snprintf(line, sizeof line, "%s\n", me);
  FileHandle f(osopenappend(LEAGUE_PLAYED_FILE, LEAGUE_FILE_MODE, nullptr));
  if (!f.ok() || oswrite(f.h, line, static_cast<size_t>(w)) != w) return -1;
  return 1;
}

}  // namespace

bool apartfrom(uint16_t file, const uint16_t* drawn, int n) {
  uint16_t related[40];
  int count = readrelated(file, related, 40);
  for (int i = 0; i < count; i++)
    for (int j = 0; j < n; j++)
      if (related[i] == drawn[j]) return false;
  return true;
}

void leaguereset() {
  leaguedoor = LeagueDoor{};
}

void leaguebegin() {
  leaguedoor = LeagueDoor{};
  if (!settings.league[0] || !settings.league_address[0]) return;
  parseftn(settings.league_address, strlen(settings.league_address), &leaguedoor.self);
  // A sysop sees the question files' names: never a league game.
  if (issysop()) return;
  if (!settings.league_daily) {
    leaguedoor.counts = true;
    return;
  }
  leaguemkdir(LEAGUE_DIR);
  LeagueState st = readleaguestate();
  if (!st.challenge) {
    leaguedoor.counts = true;  // off for this system: every game counts as without it
    return;
  }
  DateTime now;
  leaguetime(clocksecs(), &now);
  int first = firstoftoday(now);
  if (first < 0) return;
  if (first == 0) {
    printcoded(
        "\001n\001cYou have played today's \001h\001w%s\001n\001c challenge: this game is "
        "practice.\r\n\r\n",
        settings.league);
    return;
  }
  leaguedoor.counts = leaguedoor.challenge = true;
  leaguedoor.day = now;
  leaguedraw(settings.league, now.year, now.month, now.day, game.cfg.file_count,
             game.cfg.max_points, game.cfg.max_bonus, &leaguedoor.draw, apartfrom);
  printcoded(
      "\001h\001yToday's \001w%s\001y challenge: the same questions on every BBS of the "
      "league.\r\n\r\n",
      settings.league);
}

bool leaguequestion(int i, int32_t* value, uint16_t* file) {
  if (!leaguedoor.challenge || i < 0 || i > BONUS_DRAW) return false;
  *value = static_cast<int32_t>(leaguedoor.draw.value[i]);
  *file = leaguedoor.draw.file[i];
  return true;
}

void leaguerecord(int32_t score) {
  if (!leaguedoor.counts) return;
  leaguemkdir(LEAGUE_DIR);
  DateTime now;
  leaguetime(clocksecs(), &now);
  // A challenge is the game of its draw's day, whenever it ended.
  if (leaguedoor.challenge &&
      (now.year != leaguedoor.day.year || now.month != leaguedoor.day.month ||
       now.day != leaguedoor.day.day)) {
    now = leaguedoor.day;
    now.hour = 23;
    now.minute = 59;
  }
  LeagueGame g{};
  g.score = score;
  g.year = static_cast<uint16_t>(now.year);
  g.month = static_cast<uint8_t>(now.month);
  g.day = static_cast<uint8_t>(now.day);
  g.hour = static_cast<uint8_t>(now.hour);
  g.minute = static_cast<uint8_t>(now.minute);
  g.node = session.node_num;
  g.challenge = leaguedoor.challenge;
  snprintf(g.name, sizeof g.name, "%s", session.user_name);
  if (!leaguename(g.name, strlen(g.name), sizeof g.name)) return;
  char text[128], line[140];
  formatgame(g, text, sizeof text);
  int w = snprintf(line, sizeof line, "game %s\n", text);
  FileHandle lock(takedoorlock(LEAGUE_GAMES_LOCK));
  if (!lock.ok()) return;
  FileHandle f(osopenappend(LEAGUE_GAMES_FILE, LEAGUE_FILE_MODE, nullptr));
  // One write to the end of the file, not flushed to the disk, as the
  // score list's queue: games ending at once do not wait for each other's
  // flush, and a door killed after the write has lost nothing.
  if (!f.ok() || oswrite(f.h, line, static_cast<size_t>(w)) != w) return;
  f.close();
  lock.close();
  leaguedoor.counts = false;
  if (!settings.league_after_game) return;
  if (leaguehooks.aftergame) leaguehooks.aftergame();
}

void showleague(bool own) {
  if (!settings.league[0]) return;
  parseftn(settings.league_address, strlen(settings.league_address), &leaguedoor.self);
  LeagueTable t;
  Failure err;
  if (!fileexists(LEAGUE_TABLE_FILE)) {
    printcoded("\001h\001m%s\001n\001c: no league table has come from the hub yet.\r\n",
               settings.league);
    return;
  }
  // The caller's own row alone of the member's callers.
  if (!readtablefile(LEAGUE_TABLE_FILE, &t, &err, own ? session.user_name : "")) {
    printcoded("Error reading file -> %s\r\n%s: %s\r\n", LEAGUE_TABLE_FILE, LEAGUE_TABLE_FILE,
               err.text);
    return;
  }
  shownames(t, session.user_name, own);
}

bool readleaguetable(LeagueTable* t) {
  Failure err;
  return fileexists(LEAGUE_TABLE_FILE) && readtablefile(LEAGUE_TABLE_FILE, t, &err, "");
}
