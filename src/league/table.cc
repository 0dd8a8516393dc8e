// The league table: its file, and the hub's merge of members' packets
// into it. The hub's own copy of the table is its whole state, so the
// judgement of a packet (taken once, in order, from the system that sent
// it) and of each of its games reads only the table and the hub's pack.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "league/league.h"
#include "league/lines.h"
#include "session/settings.h"

namespace {

// Needs a blank after the address, so it fits the lines where more fields follow. The hub line
// ends with its address and is parsed directly.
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

// The word is cut out first because hex() insists on taking everything up to its cursor's end.
bool hexword(Cursor& c, uint32_t* v) {
  Cursor w;
  return c.word(&w) && w.hex(v);
}

bool datetime(Cursor& c, long long* y, long long* mo, long long* d, long long* h, long long* mi) {
  return c.number(4, 1, 9999, y) && c.lit('-') && c.number(2, 1, 12, mo) && c.lit('-') &&
         c.number(2, 1, 31, d) && c.lit(' ') && c.number(2, 0, 23, h) && c.lit(':') &&
         c.number(2, 0, 59, mi);
}

// Takes all that is left of the line, blanks included, so it must be the last field read. Nothing
// is copied unless the name and its NUL fit.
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

// A BBS's GAMES CALLERS POINTS NAME, within the bounds of the merge: what
// the hub writes, it reads.
bool standing(Cursor& c, LeagueBbs* b) {
  long long points = 0;
  if (!unsignedfield(c, &b->games) || b->games > LEAGUE_GAMES_MAX ||
      !unsignedfield(c, &b->callers) || b->callers > LEAGUE_CALLERS_MAX ||
      !c.number(0, -(2147483648LL * LEAGUE_CALLERS_MAX), 2147483647LL * LEAGUE_CALLERS_MAX,
                &points) ||
      !c.lit(' ') || !name(c, b->name, sizeof b->name))
    return false;
  b->points = points;
  return true;
}

// The order of two moments, as one number.
int64_t when(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute) {
  return ((((static_cast<int64_t>(year) * 13 + month) * 32 + day) * 24 + hour) * 60) + minute;
}

int64_t when(const LeagueGame& g) {
  return when(g.year, g.month, g.day, g.hour, g.minute);
}

int64_t when(const LeaguePlayer& p) {
  return when(p.year, p.month, p.day, p.hour, p.minute);
}

// Whether game g ended after t, to the minute.
bool endedafter(const LeagueGame& g, const DateTime& t) {
  return when(g) > when(static_cast<unsigned>(t.year), static_cast<unsigned>(t.month),
                        static_cast<unsigned>(t.day), static_cast<unsigned>(t.hour),
                        static_cast<unsigned>(t.minute));
}

int addrorder(const FtnAddr& a, const FtnAddr& b) {
  if (a.zone != b.zone) return a.zone < b.zone ? -1 : 1;
  if (a.net != b.net) return a.net < b.net ? -1 : 1;
  if (a.node != b.node) return a.node < b.node ? -1 : 1;
  if (a.point != b.point) return a.point < b.point ? -1 : 1;
  return 0;
}

// True when game a (on BBS aa) ranks before game b: the higher score, then
// the earlier game, then the address, the node and the name, so the order
// never depends on when a packet came.
bool before(const LeagueGame& a, const FtnAddr& aa, const LeagueGame& b, const FtnAddr& ba) {
  if (a.score != b.score) return a.score > b.score;
  if (when(a) != when(b)) return when(a) < when(b);
  if (int o = addrorder(aa, ba)) return o < 0;
  if (a.node != b.node) return a.node < b.node;
  return strcmp(a.name, b.name) < 0;
}

// True when caller a ranks before caller b: the higher best, then the
// earlier game, the address and the name.
bool outranks(const LeaguePlayer& a, const LeaguePlayer& b) {
  if (a.best != b.best) return a.best > b.best;
  if (when(a) != when(b)) return when(a) < when(b);
  if (int o = addrorder(a.addr, b.addr)) return o < 0;
  return strcmp(a.name, b.name) < 0;
}

// The index's hash of a caller: the address and the name in capitals, as
// samecaller compares names.
uint32_t callerhash(const FtnAddr& a, const char* who) {
  const uint16_t at[4] = {a.zone, a.net, a.node, a.point};
  uint32_t h = fnv1a(at, sizeof at);
  for (const char* s = who; *s; s++) {
    char c = *s >= 'a' && *s <= 'z' ? static_cast<char>(*s - 'a' + 'A') : *s;
    h = fnv1a(&c, 1, h);
  }
  return h;
}

// The slot of the caller at a named who: the one that holds its row, or
// the empty one where it goes.
uint32_t& indexslot(LeagueTable& t, const FtnAddr& a, const char* who) {
  size_t mask = t.index.slot.size() - 1;
  for (size_t i = callerhash(a, who) & mask;; i = (i + 1) & mask) {
    uint32_t& s = t.index.slot[i];
    if (s == 0) return s;
    const LeaguePlayer& p = t.players[s - 1];
    if (sameftn(p.addr, a) && samecaller(p.name, who)) return s;
  }
}

void makeindex(LeagueTable& t) {
  size_t n = 16;
  while (n < 2 * t.players.size() + 2) n <<= 1;
  t.index.slot.assign(n, 0);
  t.index.count = 0;
  for (size_t i = 0; i < t.players.size(); i++) {
    uint32_t& s = indexslot(t, t.players[i].addr, t.players[i].name);
    if (s == 0) t.index.count++;
    s = static_cast<uint32_t>(i + 1);  // of two rows of one caller, the later
  }
}

// The row of the caller at a named who, or nullptr.
LeaguePlayer* findplayer(LeagueTable& t, const FtnAddr& a, const char* who) {
  uint32_t s = indexslot(t, a, who);
  return s ? &t.players[s - 1] : nullptr;
}

// The last row of players, a caller the index does not hold yet, put in it.
void indexlast(LeagueTable& t) {
  if (2 * (t.index.count + 1) > t.index.slot.size()) return makeindex(t);
  const LeaguePlayer& p = t.players.back();
  indexslot(t, p.addr, p.name) = static_cast<uint32_t>(t.players.size());
  t.index.count++;
}

// Game g as the caller's best.
void setbest(LeaguePlayer& p, const LeagueGame& g) {
  p.best = g.score;
  p.year = g.year;
  p.month = g.month;
  p.day = g.day;
  p.hour = g.hour;
  p.minute = g.minute;
}

// Sorts the BBSes by their points and numbers the callers' places, whose
// rows are in their ranked order.
void rankrest(LeagueTable& t) {
  std::stable_sort(t.bbses.begin(), t.bbses.end(), [](const LeagueBbs& a, const LeagueBbs& b) {
    if (a.points != b.points) return a.points > b.points;
    return addrorder(a.addr, b.addr) < 0;
  });
  for (size_t i = 0; i < t.players.size(); i++) t.players[i].place = static_cast<uint32_t>(i + 1);
  t.callers = static_cast<uint32_t>(t.players.size());
}

// Sorts every caller's row; the index is made again by the next merge.
void sortplayers(LeagueTable& t) {
  std::sort(t.players.begin(), t.players.end(), outranks);
  t.index = LeagueIndex{};
}

// Puts the rows in `moved` (callers new to the table, and callers whose
// best rose) in their ranked places among the others, which keep their
// order: sorted, then merged in one pass, so a few packets merged into a
// ranked table cost one pass over its rows, not a sort of them all; the
// index follows the rows. A table whose other rows are not in their ranked
// order (read so from a file), or most of whose rows moved, is sorted
// whole.
void rankmoved(LeagueTable& t, std::vector<uint32_t>& moved) {
  std::vector<LeaguePlayer>& rows = t.players;
  const size_t n = rows.size();
  auto ranks = [&rows](uint32_t a, uint32_t b) { return outranks(rows[a], rows[b]); };
  std::sort(moved.begin(), moved.end());
  moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
  if (moved.size() > n / 4) return sortplayers(t);
  std::vector<uint8_t> mark(n, 0);
  for (uint32_t r : moved) mark[r] = 1;
  std::sort(moved.begin(), moved.end(), ranks);
  // The new order, as old row numbers.
  std::vector<uint32_t> order;
  order.reserve(n);
  size_t m = 0;
  uint32_t last = 0;
  bool any = false;
  for (uint32_t i = 0; i < n; i++) {
    if (mark[i]) continue;
    if (any && ranks(i, last)) return sortplayers(t);
    while (m < moved.size() && ranks(moved[m], i)) order.push_back(moved[m++]);
    order.push_back(i);
    last = i;
    any = true;
  }
  while (m < moved.size()) order.push_back(moved[m++]);
  // The rows before the first that moves stay where they are.
  size_t lo = 0;
  while (lo < n && order[lo] == lo) lo++;
  if (lo == n) return;
  std::vector<LeaguePlayer> tail(n - lo);
  std::vector<uint32_t> now(n - lo);  // where old row lo + i goes
  for (size_t i = lo; i < n; i++) {
    tail[i - lo] = rows[order[i]];
    now[order[i] - lo] = static_cast<uint32_t>(i);
  }
  std::copy(tail.begin(), tail.end(), rows.begin() + static_cast<long>(lo));
  for (uint32_t& s : t.index.slot)
    if (s > lo) s = now[s - 1 - lo] + 1;
}

uint32_t dayof(const LeagueGame& g) {
  return static_cast<uint32_t>(g.year) * 10000 + g.month * 100u + g.day;
}

// What game g of a packet from member b, whose pack is `pack`, is to the
// table; who is the caller's row, or nullptr for a caller new to it.
LeagueGameVerdict judgegame(const LeagueTable& t, const LeagueBbs& b, uint32_t pack,
                            const LeagueLimits& lim, const LeagueGame& g, const LeaguePlayer* who) {
  // The questions of at most max_points each, right or wrong, and the
  // bonus when the host gives it as points.
  int64_t most = QUESTIONS_PER_GAME * static_cast<int64_t>(lim.max_points);
  if (g.score < -most || g.score > most + static_cast<int64_t>(lim.max_bonus))
    return GAME_PAST_BOUNDS;
  if (g.challenge) {
    if (pack != t.pack) return GAME_OTHER_PACK;
    LeagueDraw d;
    leaguedraw(t.league, g.year, g.month, g.day, lim.file_count, lim.max_points, lim.max_bonus, &d,
               lim.apart);
    int64_t sum = 0;
    for (int i = 0; i < QUESTIONS_PER_GAME; i++) sum += d.value[i];
    if ((g.score < -sum || g.score > sum) && g.score != sum + d.value[BONUS_DRAW])
      return GAME_PAST_DRAW;
    if (who && dayof(g) <= who->challenge) return GAME_PLAYED;
  }
  if (b.games >= LEAGUE_GAMES_MAX || (who && who->games >= LEAGUE_GAMES_MAX) ||
      (!who && b.callers >= LEAGUE_CALLERS_MAX))
    return GAME_FULL;
  return GAME_COUNTS;
}

}  // namespace

bool parsewhen(const char* s, size_t n, DateTime* t) {
  Cursor c{s, s + n};
  DateTime r{};
  if (!stamp(c, &r) || !c.done() || r.year < 1 || r.month < 1 || r.day < 1) return false;
  *t = r;
  return true;
}

void writetable(const LeagueTable& t, LeagueBuf& out) {
  char a[40], game[128];
  uint32_t lines = 9;
  out.max = LEAGUE_TABLE_MAX;
  bufprintf(out, "MINDLOT-LEAGUE-TABLE %d\n", LEAGUE_VERSION);
  bufprintf(out, "league %s\n", t.league);
  formatftn(t.hub, a, sizeof a);
  bufprintf(out, "hub %s\n", a);
  bufprintf(out, "seq %lu\n", static_cast<unsigned long>(t.seq));
  bufprintf(out, "made %04d-%02d-%02d %02d:%02d\n", t.made.year, t.made.month, t.made.day,
            t.made.hour, t.made.minute);
  bufprintf(out, "pack %08lX\n", static_cast<unsigned long>(t.pack));
  bufprintf(out, "top %u\n", static_cast<unsigned>(t.top));
  bufprintf(out, "callers %lu\n", static_cast<unsigned long>(t.callers));
  bufprintf(out, "season %s\n", t.season[0] ? t.season : "all");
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
  if (t.past.season[0]) {
    bufprintf(out, "past %s\n", t.past.season);
    lines++;
    for (const LeagueBbs& b : t.past.bbses) {
      formatftn(b.addr, a, sizeof a);
      bufprintf(out, "pastbbs %s %lu %lu %lld %s\n", a, static_cast<unsigned long>(b.games),
                static_cast<unsigned long>(b.callers), static_cast<long long>(b.points), b.name);
      lines++;
    }
    for (const LeagueEntry& e : t.past.best) {
      formatftn(e.addr, a, sizeof a);
      formatgame(e.game, game, sizeof game);
      bufprintf(out, "pastbest %s %s\n", a, game);
      lines++;
    }
  }
  for (const LeaguePlayer& p : t.players) {
    formatftn(p.addr, a, sizeof a);
    bufprintf(out, "player %s %ld %04u-%02u-%02u %02u:%02u %lu %lu %lu %s\n", a,
              static_cast<long>(p.best), static_cast<unsigned>(p.year),
              static_cast<unsigned>(p.month), static_cast<unsigned>(p.day),
              static_cast<unsigned>(p.hour), static_cast<unsigned>(p.minute),
              static_cast<unsigned long>(p.games), static_cast<unsigned long>(p.place),
              static_cast<unsigned long>(p.challenge), p.name);
    lines++;
  }
  bufend(out, lines);
}

bool readtable(const char* bytes, size_t n, LeagueTable* t, Failure* err, const char* keep) {
  Lines in{err};
  // A table of version 1 (the hub's state before this one) is read too:
  // no callers, season or past lines, and player ADDRESS BEST GAMES NAME.
  if (!in.start(bytes, n, "MINDLOT-LEAGUE-TABLE", LEAGUE_TABLE_MAX, 1)) return false;
  const bool v1 = in.version == 1;
  LeagueTable r{};
  Cursor c;
  long long v, y, mo, d, h, mi;
  if (!in.field("league", &c) || !name(c, r.league, sizeof r.league))
    return in.fail("no league name");
  if (!in.field("hub", &c) || !parseftn(c.p, c.size(), &r.hub)) return in.fail("no hub's address");
  if (!in.field("seq", &c) || !c.number(0, 0, 0xFFFFFFFFL, &v) || !c.done())
    return in.fail("no sequence number");
  r.seq = static_cast<uint32_t>(v);
  if (!in.field("made", &c) || !datetime(c, &y, &mo, &d, &h, &mi) || !c.done())
    return in.fail("no date");
  r.made = DateTime{static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d),
                    static_cast<int>(h), static_cast<int>(mi), 0};
  if (!in.field("pack", &c) || !c.hex(&r.pack)) return in.fail("no pack checksum");
  if (!in.field("top", &c) || !c.number(0, 1, 99, &v) || !c.done())
    return in.fail("no count of best games");
  r.top = static_cast<uint8_t>(v);
  if (v1) {
    r.callers = 0xFFFFFFFFu;  // counted below
    snprintf(r.season, sizeof r.season, "all");
  } else {
    if (!in.field("callers", &c) || !c.number(0, 0, 0xFFFFFFFFL, &v) || !c.done())
      return in.fail("no count of callers");
    r.callers = static_cast<uint32_t>(v);
    if (!in.field("season", &c) || !name(c, r.season, sizeof r.season)) return in.fail("no season");
  }
  while (in.field("bbs", &c)) {
    LeagueBbs b{};
    if (!address(c, &b.addr) || !unsignedfield(c, &b.seq) || !hexword(c, &b.pack) ||
        !standing(c, &b) || findbbs(r, b.addr))
      return in.fail("a bbs line that is not one");
    r.bbses.push_back(b);
  }
  for (LeagueBbs& b : r.bbses) {
    if (v1) break;  // no sync lines
    FtnAddr at;
    DateTime newest{};
    if (!in.field("sync", &c) || !address(c, &at) || !sameftn(at, b.addr) ||
        !unsignedfield(c, &b.seen) || !unsignedfield(c, &b.heard) || !stamp(c, &newest) ||
        !c.done())
      return in.fail("a sync line that is not one");
    b.newest = newest;
  }
  while (in.field("best", &c)) {
    LeagueEntry e{};
    if (!address(c, &e.addr) || !parsegame(c.p, c.size(), &e.game) || r.best.size() >= r.top)
      return in.fail("a best line that is not one");
    r.best.push_back(e);
  }
  if (!v1 && in.field("past", &c)) {
    if (!name(c, r.past.season, sizeof r.past.season))
      return in.fail("a past line that is not one");
    while (in.field("pastbbs", &c)) {
      LeagueBbs b{};
      if (!address(c, &b.addr) || !standing(c, &b))
        return in.fail("a pastbbs line that is not one");
      r.past.bbses.push_back(b);
    }
    while (in.field("pastbest", &c)) {
      LeagueEntry e{};
      if (!address(c, &e.addr) || !parsegame(c.p, c.size(), &e.game) || r.past.best.size() >= 99)
        return in.fail("a pastbest line that is not one");
      r.past.best.push_back(e);
    }
  }
  uint32_t players = 0;
  // Room for every caller at once (a player line is at least 40 bytes):
  // the hub's state of 100,000 callers grew its rows nine times over.
  if (!keep) r.players.reserve(std::min<size_t>(r.callers, n / 40));
  while (in.field("player", &c)) {
    // Another caller's row, when one caller's is kept: passed over by
    // its name, the last of its eight fields (seven before it in
    // version 2, three in version 1). The CRC has checked its bytes; the
    // table was read whole when it was taken in.
    if (keep && keep[0]) {
      Cursor name = c, w;
      for (int i = 0; i < (v1 ? 3 : 7) && name.word(&w);) i++;
      std::string who(name.p, name.size());
      if (!samecaller(who.c_str(), keep)) {
        if (++players > r.callers) return in.fail("more callers than the table counts");
        continue;
      }
    }
    LeaguePlayer p{};
    long long best, place, day;
    bool ok =
        address(c, &p.addr) && c.number(0, -2147483647L - 1, 2147483647L, &best) && c.lit(' ');
    if (v1) {
      // Version 1 kept no time of the best game: the table's own stands
      // for it, and the places follow from the order.
      y = r.made.year, mo = r.made.month, d = r.made.day, h = r.made.hour, mi = r.made.minute;
      place = players + 1;
      day = 0;
      ok = ok && unsignedfield(c, &p.games) && p.games <= LEAGUE_GAMES_MAX &&
           name(c, p.name, sizeof p.name);
    } else {
      ok = ok && datetime(c, &y, &mo, &d, &h, &mi) && c.lit(' ') && unsignedfield(c, &p.games) &&
           p.games <= LEAGUE_GAMES_MAX && c.number(0, 1, 0xFFFFFFFFL, &place) && c.lit(' ') &&
           c.number(0, 0, 99991231, &day) && c.lit(' ') && name(c, p.name, sizeof p.name);
    }
    if (!ok) return in.fail("a player line that is not one");
    p.best = static_cast<int32_t>(best);
    p.year = static_cast<uint16_t>(y);
    p.month = static_cast<uint8_t>(mo);
    p.day = static_cast<uint8_t>(d);
    p.hour = static_cast<uint8_t>(h);
    p.minute = static_cast<uint8_t>(mi);
    p.place = static_cast<uint32_t>(place);
    p.challenge = static_cast<uint32_t>(day);
    if (++players > r.callers) return in.fail("more callers than the table counts");
    if (!keep || samecaller(p.name, keep)) r.players.push_back(p);
  }
  if (!in.finish()) return in.fail("a line that is not understood");
  if (v1) r.callers = players;
  r.version = in.version;
  *t = std::move(r);
  return true;
}

void viewtables(const LeagueTable& full, const std::vector<FtnAddr>& members,
                std::vector<LeagueTable>* views) {
  views->assign(members.size(), LeagueTable{});
  // The members' keys in order, for a binary search per caller.
  std::vector<std::pair<uint64_t, size_t>> which;
  auto key = [](const FtnAddr& a) {
    return static_cast<uint64_t>(a.zone) << 48 | static_cast<uint64_t>(a.net) << 32 |
           static_cast<uint64_t>(a.node) << 16 | a.point;
  };
  for (size_t i = 0; i < members.size(); i++) {
    LeagueTable& v = (*views)[i];
    memcpy(v.league, full.league, sizeof v.league);
    v.hub = full.hub;
    v.seq = full.seq;
    v.made = full.made;
    v.pack = full.pack;
    v.top = full.top;
    v.callers = full.callers;
    v.bbses = full.bbses;
    v.best = full.best;
    memcpy(v.season, full.season, sizeof v.season);
    v.past = full.past;
    which.emplace_back(key(members[i]), i);
  }
  std::sort(which.begin(), which.end());
  // One pass over every caller, each to its member's view.
  for (const LeaguePlayer& p : full.players) {
    uint64_t k = key(p.addr);
    auto at = std::lower_bound(which.begin(), which.end(), std::make_pair(k, size_t{0}));
    if (at != which.end() && at->first == k) (*views)[at->second].players.push_back(p);
  }
}

void viewtable(const LeagueTable& full, const FtnAddr& m, LeagueTable* view) {
  std::vector<LeagueTable> one;
  viewtables(full, {m}, &one);
  *view = std::move(one[0]);
}

// The pointer goes into t.bbses and is good only until that vector grows, so do not keep it across
// an addbbs.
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
  b.addr = leagueaddr(a);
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

const char* gameverdictname(LeagueGameVerdict v) {
  switch (v) {
    case GAME_COUNTS:
      return "counted";
    case GAME_PAST_BOUNDS:
      return "past what ten questions and the bonus can score";
    case GAME_PAST_DRAW:
      return "a daily challenge past the best of that day's draw";
    case GAME_OTHER_PACK:
      return "a daily challenge from a pack that is not the hub's";
    case GAME_PLAYED:
      return "a second daily challenge of one caller on one league day";
    case GAME_FULL:
      return "past the counts the table keeps";
    case GAME_VERDICTS:
      break;
  }
  return "left out";
}

LeagueMerged LeagueMerge::add(const LeaguePacket& p, const LeagueLimits& lim) {
  MINDLOT_ASSERT(!ended);  // a merge that has ranked its table takes no more
  LeagueTable& t = table;
  LeagueMerged m{};
  LeagueBbs* found = findbbs(t, p.from);
  LeagueBbs& b = found ? *found : addbbs(t, p.from, p.bbs);
  // A restored member's packet of an old number: only the games newer
  // than the newest merged from it, which it sent before its backup's
  // time; its number stays.
  bool restored = p.seq <= b.seq;
  DateTime newest = b.newest;
  if (!restored) b.seq = p.seq;
  if (p.seq > b.seen) b.seen = p.seq;
  if (p.table > b.heard) b.heard = p.table;
  b.pack = p.pack;
  snprintf(b.name, sizeof b.name, "%s", p.bbs);
  if (t.index.count != t.players.size() || t.index.slot.empty()) makeindex(t);
  const FtnAddr from = leagueaddr(p.from);
  for (const LeagueGame& g : p.games) {
    if (restored && !endedafter(g, newest)) continue;
    if (endedafter(g, b.newest)) b.newest = DateTime{g.year, g.month, g.day, g.hour, g.minute, 0};
    LeaguePlayer* who = findplayer(t, p.from, g.name);
    LeagueGameVerdict v = judgegame(t, b, p.pack, lim, g, who);
    if (v != GAME_COUNTS) {
      m.left[v]++;
      continue;
    }
    m.counted++;
    b.games++;
    if (!who) {
      LeaguePlayer pl{};
      pl.addr = from;
      setbest(pl, g);
      snprintf(pl.name, sizeof pl.name, "%s", g.name);
      t.players.push_back(pl);
      indexlast(t);
      who = &t.players.back();
      t.callers = static_cast<uint32_t>(t.players.size());
      b.callers++;
      b.points += g.score;
      moved.push_back(static_cast<uint32_t>(t.players.size() - 1));
    } else if (g.score > who->best) {
      b.points += static_cast<int64_t>(g.score) - who->best;
      setbest(*who, g);
      moved.push_back(static_cast<uint32_t>(who - t.players.data()));
    }
    who->games++;
    if (g.challenge) who->challenge = dayof(g);
    // The best games: a few dozen, kept in their order as each comes.
    size_t place = t.best.size();
    while (place > 0 && before(g, from, t.best[place - 1].game, t.best[place - 1].addr)) place--;
    if (place < t.top) {
      LeagueEntry e{g, from};
      t.best.insert(t.best.begin() + static_cast<long>(place), e);
      if (t.best.size() > t.top) t.best.pop_back();
    }
  }
  return m;
}

void LeagueMerge::end() {
  if (ended) return;
  ended = true;
  rankmoved(table, moved);
  rankrest(table);
}

LeagueMerged mergepacket(LeagueTable& t, const LeaguePacket& p, const LeagueLimits& lim) {
  LeagueMerge merge(t);
  return merge.add(p, lim);
}

void ranktable(LeagueTable& t) {
  // Ranked already after a merge: no sort of every caller again.
  if (!std::is_sorted(t.players.begin(), t.players.end(), outranks)) sortplayers(t);
  rankrest(t);
  t.index = LeagueIndex{};
}

FtnAddr leagueaddr(const FtnAddr& a) {
  FtnAddr r = a;
  r.domain[0] = 0;
  return r;
}

const LeaguePlayer* findplayer(const LeagueTable& t, const FtnAddr& a, const char* who) {
  for (const LeaguePlayer& p : t.players)
    if (sameftn(p.addr, a) && samecaller(p.name, who)) return &p;
  return nullptr;
}

void leaguetime(int64_t secs, DateTime* dt) {
  // Days since 1970-01-01 to the civil date (the proleptic Gregorian
  // calendar, in 400-year eras of 146,097 days).
  int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  int64_t rest = secs - days * 86400;
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  dt->year = static_cast<int>(yoe + era * 400 + (m <= 2));
  dt->month = static_cast<int>(m);
  dt->day = static_cast<int>(d);
  dt->hour = static_cast<int>(rest / 3600);
  dt->minute = static_cast<int>(rest / 60 % 60);
  dt->second = static_cast<int>(rest % 60);
}

void seasonname(uint8_t kind, const DateTime& day, char* out, size_t size) {
  int year = day.year % 10000;
  if (kind == LEAGUE_SEASON_MONTHLY)
    snprintf(out, size, "%04d-%02d", year, day.month % 100);
  else if (kind == LEAGUE_SEASON_QUARTERLY)
    snprintf(out, size, "%04d-Q%d", year, (day.month + 2) / 3 % 10);
  else if (kind == LEAGUE_SEASON_YEARLY)
    snprintf(out, size, "%04d", year);
  else
    snprintf(out, size, "all");
}

void startseason(LeagueTable& t, const char* name) {
  if (t.season[0]) {
    snprintf(t.past.season, sizeof t.past.season, "%s", t.season);
    t.past.bbses = t.bbses;
    for (LeagueBbs& b : t.past.bbses) b.seq = b.pack = 0;
    t.past.best = t.best;
  }
  snprintf(t.season, sizeof t.season, "%s", name);
  for (LeagueBbs& b : t.bbses) {
    b.games = b.callers = 0;
    b.points = 0;
  }
  t.best.clear();
  t.players.clear();
  t.index = LeagueIndex{};
  t.callers = 0;
}
