// The member's side of the exchange: its games sent to the hub as
// packets, the hub's tables taken in.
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

// Step 1: the games to be sent as packet `seq` into BATCH.seq.
bool takebatch(uint32_t seq, char* batch, size_t size) {
  snprintf(batch, size, "LEAGUE/BATCH.%lu", static_cast<unsigned long>(seq));
  if (fileexists(batch)) return true;
  FileHandle lock(takedoorlock(LEAGUE_GAMES_LOCK));
  if (!lock.ok()) return false;
  if (!fileexists(LEAGUE_GAMES_FILE)) return true;
  return osrename(LEAGUE_GAMES_FILE, batch);
}

// Reads a batch's game lines; lines that are not games are left out.
bool readbatch(const char* batch, std::vector<LeagueGame>* games) {
  games->clear();
  if (!fileexists(batch)) return true;
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  if (!leaguereadfile(batch, &bytes, &n)) return false;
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
  LeagueState st = readleaguestate();
  removeoldbatches(st.next);
  char batch[64];
  if (!takebatch(st.next, batch, sizeof batch)) {
    leaguelog("The games to send cannot be taken from %s", LEAGUE_GAMES_FILE);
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
  p.from = xrun.self;
  p.to = xrun.hub;
  p.seq = st.next;
  snprintf(p.bbs, sizeof p.bbs, "%s", settings.league_bbs);
  uint32_t pack = 0;
  if (packcrc(&pack)) st.pack = pack;
  p.pack = st.pack;
  LeagueBuf b;
  writepacket(p, b);
  char abs[1100], tmp[1100];
  snprintf(abs, sizeof abs, "%s/%08lX.MLP", xrun.spool, static_cast<unsigned long>(p.seq));
  snprintf(tmp, sizeof tmp, "%s/%08lX.TMP", xrun.spool, static_cast<unsigned long>(p.seq));
  if (!writeleague(abs, tmp, b)) {
    leaguelog("Packet %s cannot be written", abs);
    return EXIT_FAILED;
  }
  if (!attach(xrun.hub, abs)) return EXIT_FAILED;
  st.next = p.seq + 1;
  if (!writeleaguestate(st)) {
    leaguelog("%s cannot be written", LEAGUE_STATE_FILE);
    return EXIT_FAILED;
  }
  osremove(batch);
  leaguelog("Packet %lu with %u game%s attached for the hub %s", static_cast<unsigned long>(p.seq),
            static_cast<unsigned>(p.games.size()), p.games.size() == 1 ? "" : "s",
            settings.league_hub);
  return EXIT_DONE;
}

namespace {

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

}  // namespace

int importtables() {
  char dir[1024], box[40];
  boxpath(xrun.hub, dir, sizeof dir, box, sizeof box);
  LeagueTable have{};
  char err[200];
  bool had =
      fileexists(LEAGUE_TABLE_FILE) && readtablefile(LEAGUE_TABLE_FILE, &have, err, sizeof err);
  LeagueState st = readleaguestate();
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
    if (strcmp(t.league, settings.league) != 0 || !sameftn(t.hub, xrun.hub)) {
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
    if (!leaguereadfile(path, &bytes, &n, LEAGUE_TABLE_MAX) ||
        !leaguereplace(LEAGUE_TABLE_FILE, LEAGUE_TABLE_TMP, bytes.get(), n)) {
      leaguelog("%s cannot be written", LEAGUE_TABLE_FILE);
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
  if (!writeleaguestate(st)) return EXIT_FAILED;
  if (!changed) leaguelog("No new league table");
  // The host's bulletins show the league's table too.
  if (changed) updatebulletins();
  return EXIT_DONE;
}
