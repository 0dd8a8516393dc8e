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

namespace {

// The packets this member keeps in SENT/, by number.
std::vector<uint32_t> keptpackets() {
  std::vector<uint32_t> seqs;
  auto each = [](const char* name, void* ctx) {
    unsigned long seq;
    char tail[8];
    if (sscanf(name, "%8lX.ML%1[P]", &seq, tail) == 2 && strlen(name) == 12)
      static_cast<std::vector<uint32_t>*>(ctx)->push_back(static_cast<uint32_t>(seq));
    return true;
  };
  oslistdir(LEAGUE_SENT_DIR, each, &seqs, nullptr);
  std::sort(seqs.begin(), seqs.end());
  return seqs;
}

void keptpath(uint32_t seq, char* out, size_t size) {
  snprintf(out, size, "%s/%08lX.MLP", LEAGUE_SENT_DIR, static_cast<unsigned long>(seq));
}

// The packet's name in the spool and in the hub's inbound: the member's
// address and the number, unique among every member's packets there.
void packetname(uint32_t seq, char* out, size_t size) {
  char box[40];
  inboxname(xrun.self, box, sizeof box);
  snprintf(out, size, "%s-%08lX.MLP", box, static_cast<unsigned long>(seq));
}

// What the member's latest table says of it: the hub's last packet merged,
// the highest seen, the table number heard; zeros without a table.
struct HubView {
  uint32_t table, merged, seen, heard;
};

HubView hubview(const LeagueTable* t) {
  HubView v{0, 0, 0, 0};
  if (!t) return v;
  v.table = t->seq;
  if (const LeagueBbs* b = findbbs(*t, xrun.self)) {
    v.merged = b->seq;
    v.seen = b->seen;
    v.heard = b->heard;
  }
  return v;
}

HubView keptview() {
  LeagueTable t;
  Failure err;
  bool have = fileexists(LEAGUE_TABLE_FILE) && readtablefile(LEAGUE_TABLE_FILE, &t, &err);
  return hubview(have ? &t : nullptr);
}

// Signs packet p, keeps it in SENT/ and attaches it for the hub.
bool sendpacket(LeaguePacket& p, const HubView& v) {
  std::vector<uint32_t> kept = keptpackets();
  uint32_t lowest = kept.empty() || kept[0] > p.seq ? p.seq : kept[0];
  p.floor = lowest - 1;
  p.table = v.table;
  LeagueBuf b;
  writepacket(p, b);
  if (!leaguesign(b, xrun.sk)) {
    leaguelog("Packet %lu cannot be signed: %s", static_cast<unsigned long>(p.seq),
              ossignproblem()[0] ? ossignproblem() : "too large");
    return false;
  }
  char path[64], tmp[64], name[64];
  keptpath(p.seq, path, sizeof path);
  snprintf(tmp, sizeof tmp, "%s/PACKET.TMP", LEAGUE_SENT_DIR);
  if (!leaguereplace(path, tmp, b.bytes.get(), b.len)) {
    leaguelog("%s cannot be written", path);
    return false;
  }
  packetname(p.seq, name, sizeof name);
  return sendfile(xrun.hub, b.bytes.get(), b.len, name);
}

// Packet seq from SENT/ again, with what the member now knows of the hub.
bool sendagain(uint32_t seq, const HubView& v) {
  char path[64];
  Failure err;
  keptpath(seq, path, sizeof path);
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  uint8_t pk[SIGN_PUBLIC_SIZE];
  memcpy(pk, xrun.sk + SIGN_SECRET_SIZE - SIGN_PUBLIC_SIZE, sizeof pk);
  LeaguePacket p;
  if (!readsigned(path, pk, &bytes, &n, &err) || !readpacket(bytes.get(), n, &p, &err)) {
    leaguelog("%s cannot be sent again: %s", path, err.text);
    return false;
  }
  if (!sendpacket(p, v)) return false;
  leaguelog("Packet %lu sent again: the hub lacks it", static_cast<unsigned long>(seq));
  return true;
}

// Removes the kept packets the hub has had for LEAGUE_KEEP packets.
void prunekept(uint32_t merged) {
  for (uint32_t seq : keptpackets()) {
    if (merged < LEAGUE_KEEP || seq > merged - LEAGUE_KEEP) break;
    char path[64];
    keptpath(seq, path, sizeof path);
    osremove(path);
  }
}

}  // namespace

int exportgames() {
  char box[40];
  inboxname(xrun.self, box, sizeof box);
  latefiles(xrun.spool, box, ".MLP", xrun.hub);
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
  if (p.games.empty() && !st.tell) {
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
  // Not attached because the mailer is busy (counted as waiting): the next
  // run makes the same packet again and attaches it.
  if (!sendpacket(p, keptview())) return xrun.stuck ? EXIT_DONE : EXIT_FAILED;
  st.next = p.seq + 1;
  st.tell = false;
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

// Whether table t was made after the kept one k: later, or in the same
// minute with a higher number. A hub restored from a backup numbers its
// tables again from the backup's, but makes them later.
bool newertable(const LeagueTable& t, const LeagueTable& k) {
  auto minutes = [](const DateTime& d) {
    return (((d.year * 100LL + d.month) * 100 + d.day) * 100 + d.hour) * 100 + d.minute;
  };
  long long a = minutes(t.made), b = minutes(k.made);
  return a > b || (a == b && t.seq > k.seq);
}

// After a new table: what the hub holds of this member against what it
// sent. A hub that holds packets this member does not remember making
// means this member was restored from a backup: it numbers on from the
// hub's. Packets the hub lacks (it has seen later ones, or it held them
// before it was restored from a backup) are sent again from SENT/.
void syncwithhub(const HubView& before, const HubView& now, LeagueState& st, bool all) {
  uint32_t hubmost = now.merged > now.seen ? now.merged : now.seen;
  if (hubmost >= st.next) {
    uint32_t next = hubmost + 1;
    char from[64], to[64];
    snprintf(from, sizeof from, "LEAGUE/BATCH.%lu", static_cast<unsigned long>(st.next));
    snprintf(to, sizeof to, "LEAGUE/BATCH.%lu", static_cast<unsigned long>(next));
    if (fileexists(from)) osrename(from, to);
    leaguelog(
        "The hub holds packets of this system up to %lu, which it does not remember making "
        "(restored from a backup?): its next packet is %lu",
        static_cast<unsigned long>(hubmost), static_cast<unsigned long>(next));
    st.next = next;
  }
  bool restoredhub = now.merged < before.merged;
  if (restoredhub)
    leaguelog(
        "The hub holds fewer packets of this system (%lu) than it did (%lu): restored from "
        "a backup? They go again",
        static_cast<unsigned long>(now.merged), static_cast<unsigned long>(before.merged));
  // Sent again once per table until the hub has heard of it, so a packet
  // on its way is not sent twice.
  if (!all && !restoredhub && now.heard < st.resent) return;
  bool any = false;
  for (uint32_t seq : keptpackets()) {
    if (seq <= now.merged) continue;
    if (all || seq < now.seen || seq <= before.merged) any = sendagain(seq, now) || any;
  }
  if (any) st.resent = now.table;
  prunekept(now.merged);
}

}  // namespace

int resendall() {
  LeagueState st = readleaguestate();
  HubView v = keptview();
  syncwithhub(v, v, st, true);
  return writeleaguestate(st) ? EXIT_DONE : EXIT_FAILED;
}

int importtables() {
  const char* dir = settings.league_inbound;
  LeagueTable have{};
  Failure err;
  bool had = fileexists(LEAGUE_TABLE_FILE) && readtablefile(LEAGUE_TABLE_FILE, &have, &err);
  HubView before = hubview(had ? &have : nullptr);
  LeagueState st = readleaguestate();
  bool changed = false;
  for (const std::string& name : listbox(dir, ".MLT")) {
    char path[1400], shown[1400], why[200];
    snprintf(path, sizeof path, "%s/%s", dir, name.c_str());
    // The file's name as the other system gave it, for the log.
    foreignname(path, shown, sizeof shown);
    std::unique_ptr<char[]> bytes;
    size_t n = 0;
    LeagueTable t;
    if (!readsigned(path, xrun.hubpk, &bytes, &n, &err, LEAGUE_TABLE_MAX) ||
        !readtable(bytes.get(), n, &t, &err)) {
      refused("Table %s refused: %s", shown, foreignname(err.text, why, sizeof why));
      keepaside(path, "inbound", name.c_str());
      continue;
    }
    if (strcmp(t.league, settings.league) != 0 || !sameftn(t.hub, xrun.hub)) {
      refused("Table %s refused: of another league or from another hub", shown);
      keepaside(path, "inbound", name.c_str());
      continue;
    }
    if (had && t.seq == have.seq && !newertable(have, t) && !newertable(t, have)) {
      if (osremove(path))
        leaguelog("Table %s is the one kept (number %lu) again: removed", shown,
                  static_cast<unsigned long>(t.seq));
      else
        leaguelog("Table %s is the one kept (number %lu) again, and cannot be removed (%s)", shown,
                  static_cast<unsigned long>(t.seq), oserrortext(oserror()));
      continue;
    }
    if (had && !newertable(t, have)) {
      // Made before the one kept: replayed, or a hub restored from a
      // backup that has not heard of the tables it made since. The next
      // export tells it.
      st.tell = true;
      refused(
          "Table %s (number %lu of %04d-%02d-%02d %02d:%02d) refused: not newer than the one "
          "kept (%lu), a copy or replayed",
          shown, static_cast<unsigned long>(t.seq), t.made.year, t.made.month, t.made.day,
          t.made.hour, t.made.minute, static_cast<unsigned long>(have.seq));
      keepaside(path, "inbound", name.c_str());
      continue;
    }
    if (!leaguereplace(LEAGUE_TABLE_FILE, LEAGUE_TABLE_TMP, bytes.get(), n)) {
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
  if (changed) syncwithhub(before, hubview(&have), st, false);
  if (!writeleaguestate(st)) return EXIT_FAILED;
  if (!changed) leaguelog("No new league table");
  // The host's bulletins show the league's table too.
  if (changed) updatebulletins();
  return EXIT_DONE;
}
