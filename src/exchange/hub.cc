// The hub's side of the exchange: each member's packets judged and merged
// into the hub's table, which goes back to every member.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exchange/exchange.h"
#include "game/game.h"
#include "host/host.h"
#include "league/league.h"
#include "session/session.h"
#include "session/settings.h"
#include "term/output.h"

namespace {

struct Arrival {
  LeaguePacket p;
  std::string path, name;
};

// The games of a merge that were left out, one line for each reason.
void logleftout(const LeagueMerged& m, const char* what) {
  for (int v = GAME_COUNTS + 1; v < GAME_VERDICTS; v++)
    if (m.left[v])
      leaguelog("%s: %lu game%s left out: %s", what, static_cast<unsigned long>(m.left[v]),
                m.left[v] == 1 ? "" : "s", gameverdictname(static_cast<LeagueGameVerdict>(v)));
}

// The table's bytes for path, unless they would not read back as they
// are: the hub never leaves a table that its own reader or a member would
// refuse.
bool madetable(const LeagueTable& t, const char* path, LeagueBuf* b) {
  writetable(t, *b);
  LeagueTable again;
  char err[200] = "too large to be written";
  if (b->failed || !readtable(b->bytes.get(), b->len, &again, err, sizeof err, "")) {
    leaguelog("The table made for %s would not read back (%s): not written", path, err);
    return false;
  }
  return true;
}

// Judges and merges one member's packets in the order of their numbers.
bool takepackets(LeagueTable& t, const LeagueLimits& lim, const FtnAddr& from,
                 std::vector<std::string>* merged) {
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
    if (!leaguereadfile(a.path.c_str(), &bytes, &n)) {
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
      LeagueMerged m = mergepacket(t, a.p, lim);
      merged->push_back(a.path);
      any = true;
      char what[120];
      snprintf(what, sizeof what, "Packet %lu from %s", static_cast<unsigned long>(a.p.seq), who);
      leaguelog("%s (%s) merged: %lu game%s", what, a.p.bbs, static_cast<unsigned long>(m.counted),
                m.counted == 1 ? "" : "s");
      logleftout(m, what);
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
bool takeown(LeagueTable& t, const LeagueLimits& lim, char* batch, size_t size) {
  LeagueBbs& own = addbbs(t, xrun.self, settings.league_bbs);
  uint32_t seq = own.seq + 1;
  removeoldbatches(seq);
  if (!takebatch(seq, batch, size)) return false;
  LeaguePacket p{};
  if (!readbatch(batch, &p.games) || p.games.empty()) return false;
  snprintf(p.league, sizeof p.league, "%s", t.league);
  p.from = xrun.self;
  p.to = xrun.hub;
  p.seq = seq;
  snprintf(p.bbs, sizeof p.bbs, "%s", settings.league_bbs);
  p.pack = t.pack;
  LeagueMerged m = mergepacket(t, p, lim);
  leaguelog("This system's %lu game%s merged", static_cast<unsigned long>(m.counted),
            m.counted == 1 ? "" : "s");
  logleftout(m, "This system's games");
  return true;
}

// Puts the table in each member's spool and attaches it, unless the
// member has this table attached already (ATTACHED); the file is replaced
// under the busy flag, so a member that was offline gets the latest table
// alone, not every one it missed.
void sendtable(const LeagueTable& t) {
  std::vector<LeagueTable> views;
  for (size_t i = 0; i < xrun.members.size(); i++) {
    const FtnAddr& m = xrun.members[i];
    char box[40], spool[1100], file[1200], tmp[1200], mark[1200], who[40];
    inboxname(m, box, sizeof box);
    formatftn(m, who, sizeof who);
    snprintf(spool, sizeof spool, "%s/%s", xrun.spool, box);
    snprintf(file, sizeof file, "%s/LEAGUE.MLT", spool);
    snprintf(tmp, sizeof tmp, "%s/LEAGUE.TMP", spool);
    snprintf(mark, sizeof mark, "%s/ATTACHED", spool);
    leaguemkdir(spool);
    std::unique_ptr<char[]> seen;
    size_t n = 0;
    if (leaguereadfile(mark, &seen, &n) && strtoul(seen.get(), nullptr, 10) == t.seq) continue;
    char dir[1024], pntdir[1024], flo[1024], bsy[1024];
    if (!bsonames(settings.league_outbound, xrun.self.zone, m, dir, pntdir, flo, bsy, sizeof dir) ||
        !leaguemkdir(dir) || !leaguemkdir(pntdir))
      continue;
    // Every member's view made at the first that needs one.
    if (views.empty()) viewtables(t, xrun.members, &views);
    LeagueBuf b;
    if (!madetable(views[i], file, &b)) continue;
    {
      // The mailer may be sending the old table this moment: replaced only
      // while its session with that member is not running.
      BusyFlag flag;
      if (!flag.take(bsy)) {
        leaguelog("%s is busy: its table goes with the next run", who);
        continue;
      }
      if (!writeleague(file, tmp, b)) {
        leaguelog("%s cannot be written", file);
        continue;
      }
    }
    if (!attach(m, file)) continue;
    char num[16];
    int w = snprintf(num, sizeof num, "%lu\n", static_cast<unsigned long>(t.seq));
    char marktmp[1210];
    snprintf(marktmp, sizeof marktmp, "%s.TMP", mark);
    leaguereplace(mark, marktmp, num, static_cast<size_t>(w));
    leaguelog("Table %lu attached for %s", static_cast<unsigned long>(t.seq), who);
  }
}

// Writes the table to path, once it reads back.
bool keeptable(const LeagueTable& t, const char* path, const char* tmp) {
  LeagueBuf b;
  if (!madetable(t, path, &b)) return false;
  if (!writeleague(path, tmp, b)) {
    leaguelog("%s cannot be written", path);
    return false;
  }
  return true;
}

}  // namespace

int hubrun() {
  // The hub's state is its table of every caller (HUB.DAT); TABLE.DAT is
  // its view, as each member's, for its own door and bulletins.
  LeagueTable t{};
  char err[200];
  if (fileexists(LEAGUE_HUB_FILE) && !readtablefile(LEAGUE_HUB_FILE, &t, err, sizeof err)) {
    leaguelog("%s: %s; the hub stops until it is mended", LEAGUE_HUB_FILE, err);
    return EXIT_FAILED;
  }
  bool fresh = !fileexists(LEAGUE_HUB_FILE);
  // A hub of version 1 kept its state, every caller, in TABLE.DAT.
  if (fresh && fileexists(LEAGUE_TABLE_FILE) &&
      readtablefile(LEAGUE_TABLE_FILE, &t, err, sizeof err) && t.version == 1) {
    leaguelog("%s of version 1 taken as the hub's state", LEAGUE_TABLE_FILE);
    fresh = false;
  } else if (fresh) {
    t = LeagueTable{};
  }
  snprintf(t.league, sizeof t.league, "%s", settings.league);
  t.hub = xrun.self;
  t.hub.domain[0] = 0;
  t.top = settings.league_top;
  // The hub's pack bounds every game: without it nothing is judged.
  uint32_t pack = 0;
  if (!packcrc(&pack)) return EXIT_FAILED;
  t.pack = pack;
  const LeagueLimits lim{game.cfg.file_count, game.cfg.max_points, game.cfg.max_bonus};
  // The season of today's league day: a new one starts the table again.
  DateTime today;
  leaguetime(clocksecs(), &today);
  char season[LEAGUE_SEASON_SIZE];
  seasonname(settings.league_season, today, season, sizeof season);
  bool newseason = strcmp(t.season, season) != 0;
  if (newseason) {
    if (!fresh) leaguelog("Season %s has ended; season %s begins", t.season, season);
    startseason(t, season);
  }
  // The best games the table keeps follow league_top.
  if (t.best.size() > t.top) t.best.resize(t.top);
  // A member not heard from yet stands in the table by its address.
  for (const FtnAddr& m : xrun.members) {
    char who[40];
    formatftn(m, who, sizeof who);
    addbbs(t, m, who);
  }
  char batch[64];
  bool changed = takeown(t, lim, batch, sizeof batch);
  std::vector<std::string> merged;
  refusestrays();
  for (const FtnAddr& m : xrun.members) changed = takepackets(t, lim, m, &merged) || changed;
  if (changed || fresh || newseason) {
    t.seq++;
    leaguetime(clocksecs(), &t.made);
    ranktable(t);
    LeagueTable own;
    viewtable(t, xrun.self, &own);
    // The state last: a run killed before it merges the same packets again.
    if (!keeptable(own, LEAGUE_TABLE_FILE, LEAGUE_TABLE_TMP) ||
        !keeptable(t, LEAGUE_HUB_FILE, LEAGUE_HUB_TMP)) {
      leaguelog("Nothing merged: the packets wait for the next run");
      return EXIT_FAILED;
    }
  }
  // Merged and kept: the packets are done with.
  for (const std::string& path : merged) osremove(path.c_str());
  osremove(batch);
  if (changed || newseason) {
    leaguelog("League table %lu made", static_cast<unsigned long>(t.seq));
    updatebulletins();
  }
  LeagueState st = readleaguestate();
  st.pack = t.pack;
  st.challenge = true;
  writeleaguestate(st);
  sendtable(t);
  return EXIT_DONE;
}
