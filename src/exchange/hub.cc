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
  for (const FtnAddr& m : xrun.members) {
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

}  // namespace

int hubrun() {
  LeagueTable t{};
  char err[200];
  if (fileexists(LEAGUE_TABLE_FILE) && !readtablefile(LEAGUE_TABLE_FILE, &t, err, sizeof err)) {
    leaguelog("%s: %s; the hub stops until it is mended", LEAGUE_TABLE_FILE, err);
    return EXIT_FAILED;
  }
  bool fresh = !fileexists(LEAGUE_TABLE_FILE);
  snprintf(t.league, sizeof t.league, "%s", settings.league);
  t.hub = xrun.self;
  t.hub.domain[0] = 0;
  t.top = settings.league_top;
  uint32_t pack = 0;
  if (packcrc(&pack)) t.pack = pack;
  // The best games the table keeps follow league_top.
  if (t.best.size() > t.top) t.best.resize(t.top);
  // A member not heard from yet stands in the table by its address.
  for (const FtnAddr& m : xrun.members) {
    char who[40];
    formatftn(m, who, sizeof who);
    addbbs(t, m, who);
  }
  char batch[64];
  bool changed = takeown(t, batch, sizeof batch);
  std::vector<std::string> merged;
  refusestrays();
  for (const FtnAddr& m : xrun.members) changed = takepackets(t, m, &merged) || changed;
  if (changed || fresh) {
    t.seq++;
    clockdate(&t.made);
    ranktable(t);
  }
  LeagueBuf b;
  writetable(t, b);
  if ((changed || fresh) && !writeleague(LEAGUE_TABLE_FILE, LEAGUE_TABLE_TMP, b)) {
    leaguelog("%s cannot be written: nothing merged", LEAGUE_TABLE_FILE);
    return EXIT_FAILED;
  }
  // Merged and kept: the packets are done with.
  for (const std::string& path : merged) osremove(path.c_str());
  osremove(batch);
  if (changed) {
    leaguelog("League table %lu made", static_cast<unsigned long>(t.seq));
    updatebulletins();
  }
  LeagueState st = readleaguestate();
  st.pack = t.pack;
  st.challenge = true;
  writeleaguestate(st);
  sendtable(t, b);
  return EXIT_DONE;
}
