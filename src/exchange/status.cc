// mindlot league status: where each member's exchange stands, what waits
// and why, and the command that mends it. It reads the league's files and
// the inbound, and changes nothing.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "exchange/exchange.h"
#include "game/game.h"
#include "host/host.h"
#include "league/league.h"
#include "session/settings.h"
#include "term/output.h"

namespace {

// One line of the status, a report rather than a message of the league's.
void line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void line(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  sayv(fmt, ap);
  va_end(ap);
}

// Both callers use the result as a yes or no as well: 0 means there is nothing to report.
size_t count(const char* dir, const char* ext) {
  return listbox(dir, ext).size();
}

// The packets of member a waiting in the inbound, lowest first.
std::vector<uint32_t> waiting(const FtnAddr& a) {
  // Nothing is sorted here: the numbers stand in the order listbox gives the names, and
  // statuscommand prints the first of them as the lowest.
  std::vector<uint32_t> seqs;
  for (const std::string& name : listbox(settings.league_inbound, ".MLP")) {
    std::string path = std::string(settings.league_inbound) + "/" + name;
    std::unique_ptr<char[]> bytes;
    size_t n = 0;
    LeaguePacket p;
    Failure err;
    // The sender is taken from the packet's own from field, not from the file's name. A file that
    // cannot be read or parsed is passed over, so it counts for no member.
    if (leaguereadfile(path.c_str(), &bytes, &n) &&
        readpacket(bytes.get(), leagueunsigned(bytes.get(), n), &p, &err) && sameftn(p.from, a))
      seqs.push_back(p.seq);
  }
  return seqs;
}

void showtable(const LeagueTable* t) {
  // sizeof does not evaluate its operand, so this holds even when t is null, before the test
  // below.
  char league[sizeof t->league];
  if (t)
    line("League %s: table %lu of %04d-%02d-%02d %02d:%02d",
         foreignname(t->league, league, sizeof league), static_cast<unsigned long>(t->seq),
         t->made.year, t->made.month, t->made.day, t->made.hour, t->made.minute);
  else
    line("League %s: no table yet", settings.league);
}

}  // namespace

// The hub reports on every member, any other system only on itself. Both then count the refused
// files. Each state that needs a resend or a key raises xrun.stuck.
int statuscommand() {
  LeagueTable t;
  Failure err;
  // A table that is missing and one that cannot be read are treated alike: t is not looked at
  // again unless have is true, and err is not shown.
  bool have = fileexists(LEAGUE_TABLE_FILE) && readtablefile(LEAGUE_TABLE_FILE, &t, &err);
  showtable(have ? &t : nullptr);
  bool ishub = sameftn(xrun.self, xrun.hub);
  if (ishub) {
    for (const LeagueMember& m : xrun.members) {
      char who[40];
      formatftn(m.addr, who, sizeof who);
      const LeagueBbs* b = have ? findbbs(t, m.addr) : nullptr;
      // This goes through the whole inbound again for each member.
      std::vector<uint32_t> w = waiting(m.addr);
      // The BBS's name as the member wrote it.
      char bbs[sizeof b->name];
      // Without an entry in the table the address stands in for the name.
      foreignname(b ? b->name : who, bbs, sizeof bbs);
      uint32_t merged = b ? b->seq : 0;
      if (!m.haskey) {
        line("%s: no key in league_members: add the key `mindlot league keys` shows on %s", who,
             who);
        xrun.stuck++;
      } else if (!w.empty()) {
        // With merged at 4 and packets 6 and 7 waiting, this says 2 packets from 6 wait for packet
        // 5; with 6 alone, 1 packet from 6 waits.
        line(
            "%s (%s): merged up to packet %lu; %u packet%s from %lu wait%s for packet %lu: on "
            "%s run `mindlot league resend`",
            who, bbs, static_cast<unsigned long>(merged), static_cast<unsigned>(w.size()),
            w.size() == 1 ? "" : "s", static_cast<unsigned long>(w[0]), w.size() == 1 ? "s" : "",
            static_cast<unsigned long>(merged + 1), who);
        xrun.stuck++;
      } else if (!b || b->seen == 0) {
        line("%s: nothing from it yet", who);
      } else {
        // b cannot be null here, as the branch before took that case.
        line("%s (%s): merged up to packet %lu, %lu game%s; nothing waits", who, bbs,
             static_cast<unsigned long>(merged), static_cast<unsigned long>(b->games),
             b->games == 1 ? "" : "s");
      }
    }
  } else {
    LeagueState st = readleaguestate();
    const LeagueBbs* b = have ? findbbs(t, xrun.self) : nullptr;
    uint32_t merged = b ? b->seq : 0;
    line("This system: next packet %lu; the hub's latest table has packets up to %lu",
         static_cast<unsigned long>(st.next), static_cast<unsigned long>(merged));
    // With merged at 4, a seen of 5 reports nothing, while 6 reports packet 5 as lacking.
    if (b && b->seen > merged + 1) {
      line("The hub lacks packet %lu and waits: run `mindlot league resend`",
           static_cast<unsigned long>(merged + 1));
      xrun.stuck++;
    }
    // The spooled packets and a waiting table are only told of: neither raises xrun.stuck.
    size_t spooled = count(xrun.spool, ".MLP");
    if (spooled)
      line(
          "%u packet%s in %s wait for the mailer: is there a node line for %s in its "
          "configuration, and is it running?",
          static_cast<unsigned>(spooled), spooled == 1 ? "" : "s", xrun.spool, settings.league_hub);
    if (count(settings.league_inbound, ".MLT"))
      line("A table waits in %s: run `mindlot league import`", settings.league_inbound);
  }
  size_t bad = 0;
  // The lambda captures nothing and reaches the counter through ctx.
  auto each = [](const char*, void* ctx) {
    ++*static_cast<size_t*>(ctx);
    return true;
  };
  oslistdir(LEAGUE_BAD_DIR, each, &bad, nullptr);
  if (bad)
    line("%u file%s refused in %s: %s says why; remove them once seen", static_cast<unsigned>(bad),
         bad == 1 ? "" : "s", LEAGUE_BAD_DIR, LEAGUE_LOG_FILE);
  // The result is the same when members are stuck; only xrun.stuck carries that.
  return EXIT_DONE;
}
