// The league table: its file, and the hub's merge of members' packets
// into it. The hub's own copy of the table is its whole state, so the
// judgement of a packet (taken once, in order, from the system that sent
// it) reads only the table.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "league/league.h"
#include "league/lines.h"

namespace {

bool address(Cursor& c, FtnAddr* a) {
  Cursor w;
  return c.word(&w) && parseftn(w.p, w.size(), a);
}

bool unsignedfield(Cursor& c, uint32_t* v) {
  long long x;
  if (!c.number(0, 0, 0xFFFFFFFFL, &x) || !c.lit(' ')) return false;
  *v = static_cast<uint32_t>(x);
  return true;
}

bool hexword(Cursor& c, uint32_t* v) {
  Cursor w;
  return c.word(&w) && w.hex(v);
}

bool name(Cursor& c, char* out, size_t size) {
  if (!leaguename(c.p, c.size(), size)) return false;
  memcpy(out, c.p, c.size());
  out[c.size()] = 0;
  return true;
}

// YYYY-MM-DD HH:MM, or 0000-00-00 00:00 for none.
bool stamp(Cursor& c, DateTime* t) {
  long long y, mo, d, h, mi;
  if (!c.number(4, 0, 9999, &y) || !c.lit('-') || !c.number(2, 0, 12, &mo) || !c.lit('-') ||
      !c.number(2, 0, 31, &d) || !c.lit(' ') || !c.number(2, 0, 23, &h) || !c.lit(':') ||
      !c.number(2, 0, 59, &mi))
    return false;
  *t = DateTime{static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d),
                static_cast<int>(h), static_cast<int>(mi), 0};
  return true;
}

// Whether game g ended after t, to the minute.
bool endedafter(const LeagueGame& g, const DateTime& t) {
  long long a = ((((g.year * 100LL + g.month) * 100 + g.day) * 100 + g.hour) * 100) + g.minute;
  long long b = ((((t.year * 100LL + t.month) * 100 + t.day) * 100 + t.hour) * 100) + t.minute;
  return a > b;
}

}  // namespace

void writetable(const LeagueTable& t, LeagueBuf& out) {
  char a[40], game[128];
  uint32_t lines = 7;
  bufprintf(out, "MINDLOT-LEAGUE-TABLE %d\n", LEAGUE_VERSION);
  bufprintf(out, "league %s\n", t.league);
  formatftn(t.hub, a, sizeof a);
  bufprintf(out, "hub %s\n", a);
  bufprintf(out, "seq %lu\n", static_cast<unsigned long>(t.seq));
  bufprintf(out, "made %04d-%02d-%02d %02d:%02d\n", t.made.year, t.made.month, t.made.day,
            t.made.hour, t.made.minute);
  bufprintf(out, "pack %08lX\n", static_cast<unsigned long>(t.pack));
  bufprintf(out, "top %u\n", static_cast<unsigned>(t.top));
  for (const LeagueBbs& b : t.bbses) {
    formatftn(b.addr, a, sizeof a);
    bufprintf(out, "bbs %s %lu %08lX %lu %lu %lld %s\n", a, static_cast<unsigned long>(b.seq),
              static_cast<unsigned long>(b.pack), static_cast<unsigned long>(b.games),
              static_cast<unsigned long>(b.callers), static_cast<long long>(b.points), b.name);
    lines++;
  }
  for (const LeagueBbs& b : t.bbses) {
    formatftn(b.addr, a, sizeof a);
    bufprintf(out, "sync %s %lu %lu %04d-%02d-%02d %02d:%02d\n", a,
              static_cast<unsigned long>(b.seen), static_cast<unsigned long>(b.heard),
              b.newest.year, b.newest.month, b.newest.day, b.newest.hour, b.newest.minute);
    lines++;
  }
  for (const LeagueEntry& e : t.best) {
    formatftn(e.addr, a, sizeof a);
    formatgame(e.game, game, sizeof game);
    bufprintf(out, "best %s %s\n", a, game);
    lines++;
  }
  for (const LeaguePlayer& p : t.players) {
    formatftn(p.addr, a, sizeof a);
    bufprintf(out, "player %s %ld %lu %s\n", a, static_cast<long>(p.best),
              static_cast<unsigned long>(p.games), p.name);
    lines++;
  }
  bufend(out, lines);
}

bool readtable(const char* bytes, size_t n, LeagueTable* t, char* err, size_t errsize) {
  Lines in;
  if (!in.start(bytes, n, "MINDLOT-LEAGUE-TABLE", err, errsize)) return false;
  LeagueTable r{};
  Cursor c;
  long long v, y, mo, d, h, mi;
  if (!in.field("league", &c) || !name(c, r.league, sizeof r.league))
    return in.fail("no league name", err, errsize);
  if (!in.field("hub", &c) || !parseftn(c.p, c.size(), &r.hub))
    return in.fail("no hub's address", err, errsize);
  if (!in.field("seq", &c) || !c.number(0, 0, 0xFFFFFFFFL, &v) || !c.done())
    return in.fail("no sequence number", err, errsize);
  r.seq = static_cast<uint32_t>(v);
  if (!in.field("made", &c) || !c.number(4, 1, 9999, &y) || !c.lit('-') ||
      !c.number(2, 1, 12, &mo) || !c.lit('-') || !c.number(2, 1, 31, &d) || !c.lit(' ') ||
      !c.number(2, 0, 23, &h) || !c.lit(':') || !c.number(2, 0, 59, &mi) || !c.done())
    return in.fail("no date", err, errsize);
  r.made = DateTime{static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d),
                    static_cast<int>(h), static_cast<int>(mi), 0};
  if (!in.field("pack", &c) || !c.hex(&r.pack)) return in.fail("no pack checksum", err, errsize);
  if (!in.field("top", &c) || !c.number(0, 1, 99, &v) || !c.done())
    return in.fail("no count of best games", err, errsize);
  r.top = static_cast<uint8_t>(v);
  while (in.field("bbs", &c)) {
    LeagueBbs b{};
    long long points = 0;
    if (!address(c, &b.addr) || !unsignedfield(c, &b.seq) || !hexword(c, &b.pack) ||
        !unsignedfield(c, &b.games) || !unsignedfield(c, &b.callers) ||
        !c.number(0, -9999999999LL, 9999999999LL, &points) || !c.lit(' ') ||
        !name(c, b.name, sizeof b.name) || findbbs(r, b.addr))
      return in.fail("a bbs line that is not one", err, errsize);
    b.points = points;
    r.bbses.push_back(b);
  }
  for (LeagueBbs& b : r.bbses) {
    FtnAddr at;
    DateTime when{};
    if (!in.field("sync", &c) || !address(c, &at) || !sameftn(at, b.addr) ||
        !unsignedfield(c, &b.seen) || !unsignedfield(c, &b.heard) || !stamp(c, &when) || !c.done())
      return in.fail("a sync line that is not one", err, errsize);
    b.newest = when;
  }
  while (in.field("best", &c)) {
    LeagueEntry e{};
    if (!address(c, &e.addr) || !parsegame(c.p, c.size(), &e.game) || r.best.size() >= r.top)
      return in.fail("a best line that is not one", err, errsize);
    r.best.push_back(e);
  }
  while (in.field("player", &c)) {
    LeaguePlayer p{};
    long long best;
    if (!address(c, &p.addr) || !c.number(0, -2147483647L - 1, 2147483647L, &best) || !c.lit(' ') ||
        !unsignedfield(c, &p.games) || !name(c, p.name, sizeof p.name))
      return in.fail("a player line that is not one", err, errsize);
    p.best = static_cast<int32_t>(best);
    r.players.push_back(p);
  }
  if (!in.finish(err, errsize)) return false;
  *t = std::move(r);
  return true;
}

LeagueBbs* findbbs(LeagueTable& t, const FtnAddr& a) {
  for (LeagueBbs& b : t.bbses)
    if (sameftn(b.addr, a)) return &b;
  return nullptr;
}

const LeagueBbs* findbbs(const LeagueTable& t, const FtnAddr& a) {
  for (const LeagueBbs& b : t.bbses)
    if (sameftn(b.addr, a)) return &b;
  return nullptr;
}

LeagueBbs& addbbs(LeagueTable& t, const FtnAddr& a, const char* bbsname) {
  if (LeagueBbs* b = findbbs(t, a)) return *b;
  LeagueBbs b{};
  b.addr = a;
  b.addr.domain[0] = 0;
  snprintf(b.name, sizeof b.name, "%s", bbsname);
  t.bbses.push_back(b);
  return t.bbses.back();
}

LeagueVerdict judgepacket(const LeagueTable& t, const LeaguePacket& p, const FtnAddr& sender) {
  if (!sameftn(p.from, sender)) return PACKET_FORGED;
  if (strcmp(p.league, t.league) != 0 || !sameftn(p.to, t.hub)) return PACKET_FOREIGN;
  const LeagueBbs* b = findbbs(t, sender);
  if (!b) return PACKET_STRANGER;
  if (p.seq <= b->seq) {
    // An old number: a copy, unless the member was restored from a backup
    // and numbers again from there; its games played since are newer than
    // any the hub has of it.
    for (const LeagueGame& g : p.games)
      if (endedafter(g, b->newest)) return PACKET_RESTORED;
    return PACKET_REPLAYED;
  }
  // Packets at or below the floor the member cannot send again: none waits
  // for them.
  uint32_t after = p.floor > b->seq ? p.floor : b->seq;
  if (p.seq > after + 1) return PACKET_WAIT;
  return PACKET_MERGE;
}

const char* verdictname(LeagueVerdict v) {
  switch (v) {
    case PACKET_MERGE:
      return "merged";
    case PACKET_WAIT:
      return "waits for an earlier packet";
    case PACKET_REPLAYED:
      return "refused: replayed or out of order (a packet of that number was merged before)";
    case PACKET_FORGED:
      return "refused: forged (it claims another system than the one that sent it)";
    case PACKET_FOREIGN:
      return "refused: of another league or for another hub";
    case PACKET_STRANGER:
      return "refused: its sender is no member of the league";
    case PACKET_RESTORED:
      return "merged: its member numbers again from a backup";
  }
  return "refused";
}

void mergepacket(LeagueTable& t, const LeaguePacket& p) {
  LeagueBbs* b = findbbs(t, p.from);
  if (!b) b = &addbbs(t, p.from, p.bbs);
  // A restored member's packet of an old number: only the games newer
  // than the newest merged from it, which it sent before its backup's
  // time; its number stays.
  bool restored = p.seq <= b->seq;
  DateTime before = b->newest;
  if (!restored) b->seq = p.seq;
  if (p.seq > b->seen) b->seen = p.seq;
  if (p.table > b->heard) b->heard = p.table;
  b->pack = p.pack;
  snprintf(b->name, sizeof b->name, "%s", p.bbs);
  for (const LeagueGame& g : p.games) {
    if (restored && !endedafter(g, before)) continue;
    if (endedafter(g, b->newest)) b->newest = DateTime{g.year, g.month, g.day, g.hour, g.minute, 0};
    b->games++;
    LeaguePlayer* who = nullptr;
    for (LeaguePlayer& pl : t.players)
      if (sameftn(pl.addr, p.from) && samecaller(pl.name, g.name)) who = &pl;
    if (!who) {
      LeaguePlayer pl{};
      pl.addr = p.from;
      pl.addr.domain[0] = 0;
      pl.best = g.score;
      snprintf(pl.name, sizeof pl.name, "%s", g.name);
      t.players.push_back(pl);
      who = &t.players.back();
      b->callers++;
      b->points += g.score;
    } else if (g.score > who->best) {
      b->points += static_cast<int64_t>(g.score) - who->best;
      who->best = g.score;
    }
    who->games++;
    // After every game of an equal score: the one that came first stays first.
    size_t at = t.best.size();
    while (at > 0 && t.best[at - 1].game.score < g.score) at--;
    if (at < t.top) {
      LeagueEntry e{g, p.from};
      e.addr.domain[0] = 0;
      t.best.insert(t.best.begin() + static_cast<long>(at), e);
      if (t.best.size() > t.top) t.best.pop_back();
    }
  }
}

void ranktable(LeagueTable& t) {
  std::stable_sort(t.bbses.begin(), t.bbses.end(),
                   [](const LeagueBbs& a, const LeagueBbs& b) { return a.points > b.points; });
  std::stable_sort(t.players.begin(), t.players.end(),
                   [](const LeaguePlayer& a, const LeaguePlayer& b) { return a.best > b.best; });
}

uint32_t playerplace(const LeagueTable& t, const FtnAddr& a, const char* who,
                     const LeaguePlayer** found) {
  for (size_t i = 0; i < t.players.size(); i++) {
    const LeaguePlayer& p = t.players[i];
    if (sameftn(p.addr, a) && samecaller(p.name, who)) {
      *found = &p;
      // Callers of an equal best share a place.
      size_t place = i;
      while (place > 0 && t.players[place - 1].best == p.best) place--;
      return static_cast<uint32_t>(place + 1);
    }
  }
  *found = nullptr;
  return 0;
}
