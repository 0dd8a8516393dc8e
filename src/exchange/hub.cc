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

struct Removed {
  FtnAddr addr;
  char name[LEAGUE_USER_SIZE];
  DateTime when;  // one game that ended then; year 0: every game of the caller
};

bool sametime(const DateTime& t, unsigned year, unsigned month, unsigned day, unsigned hour,
              unsigned minute) {
  return static_cast<unsigned>(t.year) == year && static_cast<unsigned>(t.month) == month &&
         static_cast<unsigned>(t.day) == day && static_cast<unsigned>(t.hour) == hour &&
         static_cast<unsigned>(t.minute) == minute;
}

// What the hub's sysop removed (REMOVED.DAT): `player ADDRESS NAME` for
// every game of a caller, `game ADDRESS YYYY-MM-DD HH:MM NAME` for one.
std::vector<Removed> removedlist() {
  std::vector<Removed> out;
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  if (!fileexists(LEAGUE_REMOVED_FILE) || !leaguereadfile(LEAGUE_REMOVED_FILE, &bytes, &n))
    return out;
  for (size_t at = 0; at < n;) {
    size_t end = at;
    while (end < n && bytes[end] != '\n') end++;
    const char* p = bytes.get() + at;
    const char* e = bytes.get() + end;
    at = end + 1;
    bool game = e - p > 5 && memcmp(p, "game ", 5) == 0;
    if (!game && !(e - p > 7 && memcmp(p, "player ", 7) == 0)) continue;
    const char* a = p + (game ? 5 : 7);
    const char* sp = static_cast<const char*>(memchr(a, ' ', static_cast<size_t>(e - a)));
    Removed r{};
    if (!sp || !parseftn(a, static_cast<size_t>(sp - a), &r.addr)) continue;
    const char* who = sp + 1;
    if (game) {
      if (e - who < 17 || !parsewhen(who, 16, &r.when) || who[16] != ' ') continue;
      who += 17;
    }
    if (!leaguename(who, static_cast<size_t>(e - who), sizeof r.name)) continue;
    memcpy(r.name, who, static_cast<size_t>(e - who));
    out.push_back(r);
  }
  return out;
}

bool ismember(const FtnAddr& a) {
  if (sameftn(a, xrun.self)) return true;
  for (const LeagueMember& m : xrun.members)
    if (sameftn(m.addr, a)) return true;
  return false;
}

// Whether the sysop removed this caller, or this game of theirs (ended at
// year..minute; year 0 asks for the caller alone).
bool isremoved(const std::vector<Removed>& gone, const FtnAddr& a, const char* name,
               unsigned year = 0, unsigned month = 0, unsigned day = 0, unsigned hour = 0,
               unsigned minute = 0) {
  for (const Removed& r : gone)
    if (sameftn(r.addr, a) && samecaller(r.name, name) &&
        (r.when.year == 0 || sametime(r.when, year, month, day, hour, minute)))
      return true;
  return false;
}

// Leaves out of a packet the games of removed players and the removed games.
void dropremoved(const std::vector<Removed>& gone, LeaguePacket& p) {
  if (gone.empty()) return;
  std::vector<LeagueGame> kept;
  for (const LeagueGame& g : p.games)
    if (!isremoved(gone, p.from, g.name, g.year, g.month, g.day, g.hour, g.minute))
      kept.push_back(g);
  p.games.swap(kept);
}

struct Arrival {
  LeaguePacket p;
  std::string path, name;
};

// The table's bytes for path, unless they would not read back as they
// are: the hub never leaves a table that its own reader or a member would
// refuse.
bool madetable(const LeagueTable& t, const char* path, LeagueBuf* b) {
  writetable(t, *b);
  LeagueTable again;
  Failure err;
  if (b->failed || !readtable(b->bytes.get(), b->len, &again, &err, "")) {
    leaguelog("The table made for %s would not read back (%s): not written", path,
              b->failed ? "too large to be written" : err.text);
    return false;
  }
  return true;
}

const LeagueMember* findmember(const FtnAddr& a) {
  for (const LeagueMember& m : xrun.members)
    if (sameftn(m.addr, a)) return &m;
  return nullptr;
}

// Reads the packet at a->path into a->p, and checks that it comes from a
// member, signed by its key; false with the reason.
bool readarrival(Arrival* a, Failure* err) {
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  if (!leaguereadfile(a->path.c_str(), &bytes, &n))
    return err->say("cannot be read, or larger than a league file may be");
  if (!readpacket(bytes.get(), leagueunsigned(bytes.get(), n), &a->p, err)) return false;
  const LeagueMember* m = findmember(a->p.from);
  if (!m) return err->say("%s", verdictname(PACKET_STRANGER));
  if (!m->haskey) return err->say("its member has no key in league_members");
  return checksigned(bytes.get(), &n, m->pk, err);
}

// The packets in the mailer's secure inbound whose signatures are their
// members': anything else of the league's there is refused and kept aside.
// Files that are not the league's (.MLP) are the tosser's and left alone.
std::vector<Arrival> arrivals() {
  std::vector<Arrival> in;
  const char* dir = settings.league_inbound;
  for (const std::string& name : listbox(dir, ".MLP")) {
    Arrival a{};
    a.name = name;
    a.path = std::string(dir) + "/" + name;
    Failure err;
    if (readarrival(&a, &err)) {
      in.push_back(std::move(a));
      continue;
    }
    char claims[40] = "?", shown[1200], why[200];
    if (a.p.league[0]) formatftn(a.p.from, claims, sizeof claims);
    // The file's name and the reason may quote what the other system wrote.
    refused("Packet %s (claims %s) refused: %s", foreignname(a.path.c_str(), shown, sizeof shown),
            claims, foreignname(err.text, why, sizeof why));
    keepaside(a.path.c_str(), "inbound", name.c_str());
  }
  // Each member's in the order of their numbers.
  std::stable_sort(in.begin(), in.end(), [](const Arrival& a, const Arrival& b) {
    if (!sameftn(a.p.from, b.p.from)) return memcmp(&a.p.from, &b.p.from, sizeof a.p.from) < 0;
    return a.p.seq < b.p.seq;
  });
  return in;
}

// Judges and merges the packets in the order of their numbers; those that
// wait for an earlier one stay in the inbound.
bool takepackets(LeagueMerge& merge, const LeagueLimits& lim, std::vector<Arrival>& in,
                 std::vector<std::string>* merged) {
  LeagueTable& t = merge.table;
  bool any = false;
  for (Arrival& a : in) {
    char who[40];
    formatftn(a.p.from, who, sizeof who);
    LeagueVerdict v = judgepacket(t, a.p, a.p.from);
    if (v == PACKET_MERGE || v == PACKET_RESTORED) {
      LeagueBbs* b = findbbs(t, a.p.from);
      uint32_t after = b ? b->seq : 0;
      if (v == PACKET_MERGE && a.p.seq > after + 1)
        leaguelog("Packets %lu to %lu from %s are no longer held by it: merged without them",
                  static_cast<unsigned long>(after + 1), static_cast<unsigned long>(a.p.seq - 1),
                  who);
      LeagueMerged m = merge.add(a.p, lim);
      merged->push_back(a.path);
      any = true;
      char what[120];
      snprintf(what, sizeof what, "Packet %lu from %s", static_cast<unsigned long>(a.p.seq), who);
      char bbs[sizeof a.p.bbs];
      leaguelog("%s (%s) %s: %lu game%s", what, foreignname(a.p.bbs, bbs, sizeof bbs),
                verdictname(v), static_cast<unsigned long>(m.counted), m.counted == 1 ? "" : "s");
      logleftout(m, a.p.from, what);
    } else if (v == PACKET_WAIT) {
      LeagueBbs* b = findbbs(t, a.p.from);
      if (b && a.p.seq > b->seen) {
        b->seen = a.p.seq;
        any = true;  // the members learn what the hub lacks
      }
      xrun.stuck++;
      leaguelog("Packet %lu from %s waits for packet %lu", static_cast<unsigned long>(a.p.seq), who,
                static_cast<unsigned long>(b ? b->seq + 1 : 1));
    } else {
      char shown[1200];
      refused("Packet %s (number %lu, from %s) %s",
              foreignname(a.path.c_str(), shown, sizeof shown), static_cast<unsigned long>(a.p.seq),
              who, verdictname(v));
      keepaside(a.path.c_str(), "inbound", a.name.c_str());
    }
  }
  return any;
}

// The hub's own games, as a packet from itself that no mailer carries.
bool takeown(LeagueMerge& merge, const LeagueLimits& lim, char* batch, size_t size) {
  LeagueTable& t = merge.table;
  LeagueBbs& own = addbbs(t, xrun.self, settings.league_bbs);
  uint32_t seq = own.seq + 1;
  removeoldbatches(seq);
  if (!takebatch(seq, batch, size)) return false;
  LeaguePacket p{};
  if (!readbatch(batch, &p.games) || p.games.empty()) return false;
  memcpy(p.league, t.league, sizeof p.league);
  p.from = xrun.self;
  p.to = xrun.hub;
  p.seq = seq;
  snprintf(p.bbs, sizeof p.bbs, "%s", settings.league_bbs);
  p.pack = t.pack;
  LeagueMerged m = merge.add(p, lim);
  leaguelog("This system's %lu game%s merged", static_cast<unsigned long>(m.counted),
            m.counted == 1 ? "" : "s");
  logleftout(m, xrun.self, "This system's games");
  return true;
}

// What ATTACHED holds of a table: its number and when it was made, so a
// hub restored from a backup, which numbers its tables again from the
// backup's, tells its new tables from the old.
void tablestamp(const LeagueTable& t, char* out, size_t size) {
  snprintf(out, size, "%lu %04d-%02d-%02d %02d:%02d\n", static_cast<unsigned long>(t.seq),
           t.made.year, t.made.month, t.made.day, t.made.hour, t.made.minute);
}

// The highest table number this hub has attached for any member, or that
// a member's packet says it holds: more than the hub's state when the
// hub was restored from a backup.
uint32_t tablesknown(const std::vector<Arrival>& in) {
  uint32_t most = 0;
  for (const Arrival& a : in)
    if (a.p.table > most) most = a.p.table;
  for (const LeagueMember& m : xrun.members) {
    char box[40], mark[1200];
    inboxname(m.addr, box, sizeof box);
    snprintf(mark, sizeof mark, "%s/%s/ATTACHED", xrun.spool, box);
    std::unique_ptr<char[]> text;
    size_t n = 0;
    if (fileexists(mark) && leaguereadfile(mark, &text, &n)) {
      unsigned long seq = strtoul(text.get(), nullptr, 10);
      if (seq > most) most = static_cast<uint32_t>(seq);
    }
  }
  return most;
}

// Puts the table in each member's spool and attaches it, unless the
// member has this table attached already (ATTACHED); the file is replaced
// under the busy flag, so a member that was offline gets the latest table
// alone, not every one it missed.
void sendtable(const LeagueTable& t) {
  std::vector<LeagueTable> views;
  std::vector<FtnAddr> addrs;
  for (const LeagueMember& member : xrun.members) addrs.push_back(member.addr);
  for (size_t i = 0; i < xrun.members.size(); i++) {
    const FtnAddr& m = xrun.members[i].addr;
    char box[40], spool[1100], file[1200], tmp[1200], mark[1200], who[40];
    inboxname(m, box, sizeof box);
    formatftn(m, who, sizeof who);
    snprintf(spool, sizeof spool, "%s/%s", xrun.spool, box);
    snprintf(file, sizeof file, "%s/LEAGUE.MLT", spool);
    snprintf(tmp, sizeof tmp, "%s/LEAGUE.TMP", spool);
    snprintf(mark, sizeof mark, "%s/ATTACHED", spool);
    leaguemkdir(spool);
    latefiles(spool, "", ".MLT", m);
    std::unique_ptr<char[]> seen;
    size_t n = 0;
    char dir[1024], pntdir[1024], flo[1024], bsy[1024];
    if (!bsonames(settings.league_outbound, xrun.self.zone, m, dir, pntdir, flo, bsy, sizeof dir) ||
        !leaguemkdir(dir) || !leaguemkdir(pntdir))
      continue;
    // Attached already: sent (the mailer removed it), or still named by a
    // line of the flow file. A hub moved to a new tree has neither, and
    // attaches it again.
    char stamp[40];
    tablestamp(t, stamp, sizeof stamp);
    if (leaguereadfile(mark, &seen, &n) && strcmp(seen.get(), stamp) == 0) {
      std::unique_ptr<char[]> text;
      size_t tn = 0;
      if (!fileexists(file) ||
          (fileexists(flo) && leaguereadfile(flo, &text, &tn) && flownames(text.get(), tn, file)))
        continue;
    }
    // Every member's view made at the first that needs one.
    if (views.empty()) viewtables(t, addrs, &views);
    LeagueBuf b;
    if (!madetable(views[i], file, &b)) continue;
    if (!leaguesign(b, xrun.sk)) {
      leaguelog("The table for %s cannot be signed: %s", who,
                ossignproblem()[0] ? ossignproblem() : "too large");
      continue;
    }
    {
      // The mailer may be sending the old table this moment: replaced only
      // while its session with that member is not running.
      BusyFlag flag;
      if (!flag.take(bsy)) {
        flag.explain(who);
        continue;
      }
      if (!writeleague(file, tmp, b)) {
        leaguelog("%s cannot be written", file);
        continue;
      }
    }
    if (!attach(m, file)) continue;
    char marktmp[1210];
    snprintf(marktmp, sizeof marktmp, "%s.TMP", mark);
    leaguereplace(mark, marktmp, stamp, strlen(stamp));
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

// The next table: numbered, dated, ranked, and kept as the hub's own view
// (TABLE.DAT) and its state (HUB.DAT), the state last, so a run killed
// before it merges the same packets again.
bool newtable(LeagueTable& t) {
  t.seq++;
  leaguetime(clocksecs(), &t.made);
  ranktable(t);
  LeagueTable own;
  viewtable(t, xrun.self, &own);
  return keeptable(own, LEAGUE_TABLE_FILE, LEAGUE_TABLE_TMP) &&
         keeptable(t, LEAGUE_HUB_FILE, LEAGUE_HUB_TMP);
}

}  // namespace

void logleftout(const LeagueMerged& m, const FtnAddr& who, const char* what) {
  uint32_t games = 0, most = 0;
  int why = GAME_COUNTS;
  for (int v = GAME_COUNTS + 1; v < GAME_VERDICTS; v++) {
    if (!m.left[v]) continue;
    leaguelog("%s: %lu game%s left out: %s", what, static_cast<unsigned long>(m.left[v]),
              m.left[v] == 1 ? "" : "s", gameverdictname(static_cast<LeagueGameVerdict>(v)));
    games += m.left[v];
    if (m.left[v] > most) {
      most = m.left[v];
      why = v;
    }
  }
  if (!games) return;
  xrun.leftout += games;
  if (!xrun.leftwho[0]) formatftn(who, xrun.leftwho, sizeof xrun.leftwho);
  char addr[40];
  formatftn(who, addr, sizeof addr);
  if (strcmp(addr, xrun.leftwho) != 0) return;
  // The first system's games, and the reason of the most of them.
  xrun.leftfirst += games;
  if (!xrun.leftwhy[0])
    snprintf(xrun.leftwhy, sizeof xrun.leftwhy, "%s",
             gameverdictname(static_cast<LeagueGameVerdict>(why)));
}

bool removeplayers(LeagueTable& t) {
  std::vector<Removed> gone = removedlist();
  // Nothing to take out, as at nearly every run: no pass over every caller.
  bool strangers = false;
  for (const LeagueBbs& b : t.bbses) strangers = strangers || !ismember(b.addr);
  if (gone.empty() && !strangers) return false;
  size_t before = t.players.size() + t.best.size() + t.bbses.size();
  std::vector<LeaguePlayer> players;
  // A caller whose best game was removed leaves with it: the table keeps
  // no other game of theirs to stand for it; their next game counts again.
  for (const LeaguePlayer& p : t.players) {
    if (ismember(p.addr) &&
        !isremoved(gone, p.addr, p.name, p.year, p.month, p.day, p.hour, p.minute)) {
      players.push_back(p);
    } else if (LeagueBbs* b = findbbs(t, p.addr)) {
      b->points -= p.best;
      if (b->callers) b->callers--;
      b->games -= b->games >= p.games ? p.games : b->games;
    }
  }
  t.players.swap(players);
  std::vector<LeagueEntry> best;
  for (const LeagueEntry& e : t.best)
    if (ismember(e.addr) && !isremoved(gone, e.addr, e.game.name, e.game.year, e.game.month,
                                       e.game.day, e.game.hour, e.game.minute))
      best.push_back(e);
  t.best.swap(best);
  std::vector<LeagueBbs> bbses;
  for (const LeagueBbs& b : t.bbses)
    if (ismember(b.addr)) bbses.push_back(b);
  t.bbses.swap(bbses);
  return t.players.size() + t.best.size() + t.bbses.size() != before;
}

int hubrun() {
  // The hub's state is its table of every caller (HUB.DAT); TABLE.DAT is
  // its view, as each member's, for its own door and bulletins.
  LeagueTable t{};
  Failure err;
  if (fileexists(LEAGUE_HUB_FILE) && !readtablefile(LEAGUE_HUB_FILE, &t, &err)) {
    leaguelog("%s: %s; the hub stops until it is mended", LEAGUE_HUB_FILE, err.text);
    return EXIT_FAILED;
  }
  bool fresh = !fileexists(LEAGUE_HUB_FILE);
  // A hub of version 1 kept its state, every caller, in TABLE.DAT.
  if (fresh && fileexists(LEAGUE_TABLE_FILE) && readtablefile(LEAGUE_TABLE_FILE, &t, &err) &&
      t.version == 1) {
    leaguelog("%s of version 1 taken as the hub's state", LEAGUE_TABLE_FILE);
    fresh = false;
  } else if (fresh) {
    t = LeagueTable{};
  }
  snprintf(t.league, sizeof t.league, "%s", settings.league);
  t.hub = leagueaddr(xrun.self);
  t.top = settings.league_top;
  // The hub's pack bounds every game: without it nothing is judged.
  uint32_t pack = 0;
  if (!packcrc(&pack)) return EXIT_FAILED;
  t.pack = pack;
  const LeagueLimits lim{game.cfg.file_count, game.cfg.max_points, game.cfg.max_bonus, apartfrom};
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
  for (const LeagueMember& m : xrun.members) {
    char who[40];
    formatftn(m.addr, who, sizeof who);
    addbbs(t, m.addr, who);
  }
  // Members taken out of league_members leave the table, and their later
  // packets are refused as from strangers.
  bool changed = removeplayers(t);
  char batch[64];
  std::vector<std::string> merged;
  std::vector<Arrival> in;
  {
    // This system's games and every packet, ranked once.
    LeagueMerge merge(t);
    changed = takeown(merge, lim, batch, sizeof batch) || changed;
    in = arrivals();
    std::vector<Removed> gone = removedlist();
    for (Arrival& a : in) dropremoved(gone, a.p);
    changed = takepackets(merge, lim, in, &merged) || changed;
  }
  uint32_t known = tablesknown(in);
  if (known > t.seq) {
    leaguelog(
        "This hub's state (table %lu) is older than a table it has sent (%lu): restored "
        "from a backup? Its next table is numbered after it, and the members send again "
        "what it lacks",
        static_cast<unsigned long>(t.seq), static_cast<unsigned long>(known));
    t.seq = known;
    changed = true;
  }
  if ((changed || fresh || newseason) && !newtable(t)) {
    leaguelog("Nothing merged: the packets wait for the next run");
    return EXIT_FAILED;
  }
  // Merged and kept: the packets are done with.
  for (const std::string& path : merged)
    if (!osremove(path.c_str()))
      leaguelog("%s cannot be removed (%s): the next run refuses it as merged already",
                path.c_str(), oserrortext(oserror()));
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

int removecommand(const char* text, const char* name, const char* date, const char* time) {
  FtnAddr a;
  if (!address(text, &a)) {
    say("%s is not an FTN address", text);
    return EXIT_FAILED;
  }
  if (!leaguename(name, strlen(name), LEAGUE_USER_SIZE)) {
    say("\"%s\" is no caller's name", name);
    return EXIT_FAILED;
  }
  LeagueTable t;
  Failure err;
  if (!fileexists(LEAGUE_HUB_FILE) || !readtablefile(LEAGUE_HUB_FILE, &t, &err)) {
    say("%s cannot be read: the hub has no table yet", LEAGUE_HUB_FILE);
    return EXIT_FAILED;
  }
  DateTime when{};
  char stamp[40] = "";
  if (date) {
    snprintf(stamp, sizeof stamp, "%s %s", date, time);
    if (!parsewhen(stamp, strlen(stamp), &when)) {
      say("\"%s\" is no game's time: give it as YYYY-MM-DD HH:MM, as the table shows it", stamp);
      return EXIT_FAILED;
    }
  }
  // Kept out: REMOVED.DAT is read at every merge.
  char line[160], who[40];
  formatftn(a, who, sizeof who);
  int w = date ? snprintf(line, sizeof line, "game %s %s %s\n", who, stamp, name)
               : snprintf(line, sizeof line, "player %s %s\n", who, name);
  FileHandle f(osopenappend(LEAGUE_REMOVED_FILE, LEAGUE_FILE_MODE, nullptr));
  if (!f.ok() || oswrite(f.h, line, static_cast<size_t>(w)) != w || !ossync(f.h)) {
    say("%s cannot be written", LEAGUE_REMOVED_FILE);
    return EXIT_FAILED;
  }
  f.close();
  removeplayers(t);
  if (!newtable(t)) return EXIT_FAILED;
  // The caller's name as their system wrote it, copied from the table.
  char shown[LEAGUE_USER_SIZE];
  foreignname(name, shown, sizeof shown);
  if (date)
    leaguelog(
        "The game of %s of %s that ended %s removed from the league; the next run sends "
        "the table",
        shown, who, stamp);
  else
    leaguelog("%s of %s removed from the league; the next run sends the table", shown, who);
  updatebulletins();
  return EXIT_DONE;
}
