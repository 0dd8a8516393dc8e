// The league at size, each row beside the same run without a league:
//   255 games ending at once, 100,000 league callers: the 255 doors of a
//     member whose table holds a league of 100,000 callers (2,000 of them
//     its own) end their games together; the delay from the last answer
//     to "Press ENTER", after which the door has kept the game for the
//     league and shown the table; and each door's peak memory (VmHWM) at
//     that prompt. Beside it the same 255 games without a league.
//   the hub's merge: `mindlot league hub` with one packet of 10,000 games
//     by 10,000 callers from each of 50 members in its inboxes, from its
//     start to its exit (judged, merged, the state and each member's table
//     written and read back, each attached).
//   the hub with nothing new: the same command again on a hub of 100,000
//     callers (10 members of 10,000) whose inboxes are empty.
#include "league/league.h"

#include "kit.h"

namespace doorbench {

namespace {

std::string member(int i) {
  return "21:1/" + std::to_string(i);
}

FtnAddr addr(const std::string& text) {
  FtnAddr a{};
  parseftn(text.data(), text.size(), &a);
  return a;
}

std::string text(const LeagueBuf& b) {
  return std::string(b.bytes.get(), b.len);
}

// A key pair of each member (the hub's is [0]), made once.
struct Keys {
  uint8_t pk[SIGN_PUBLIC_SIZE], sk[SIGN_SECRET_SIZE];
};
std::vector<Keys> keys;

const Keys& keysof(int i) {
  while (keys.size() <= static_cast<size_t>(i)) {
    Keys k;
    if (!ossignkeys(k.pk, k.sk)) fprintf(stderr, "doorbench: %s\n", ossignproblem());
    keys.push_back(k);
  }
  return keys[static_cast<size_t>(i)];
}

std::string hex(const uint8_t* key, size_t size) {
  char text[2 * SIGN_SECRET_SIZE + 1];
  formatkey(key, size, text, sizeof text);
  return text;
}

// The league's settings of a door in tree, its FTN directories beside it;
// on the hub (members > 0) its secret key and the members' public keys.
std::string leagueini(const HostTree& t, const std::string& self, int members) {
  for (const char* dir : {"ftn", "ftn/outb", "ftn/inb", "ftn/spool"})
    mkdir(t.path(dir).c_str(), 0770);
  std::string ini = "league = Bench League\nleague_address = " + self + "\nleague_bbs = BBS " +
                    self + "\nleague_hub = 21:1/100\nleague_outbound = " + t.path("ftn/outb") +
                    "\nleague_inbound = " + t.path("ftn/inb") +
                    "\nleague_spool = " + t.path("ftn/spool") + "\n";
  if (members > 0) {
    ini += "league_members =";
    for (int i = 1; i <= members; i++)
      ini += std::string(i > 1 ? "," : "") + " " + member(i) + " " +
             hex(keysof(i).pk, SIGN_PUBLIC_SIZE);
    ini += "\n";
    mkdir(t.path("door/LEAGUE").c_str(), 0770);
    t.write("door/LEAGUE/SECRET.KEY", hex(keysof(0).sk, SIGN_SECRET_SIZE) + "\n");
    chmod(t.path("door/LEAGUE/SECRET.KEY").c_str(), 0600);
  } else {
    ini += "league_hub_key = " + hex(keysof(0).pk, SIGN_PUBLIC_SIZE) + "\n";
  }
  return ini;
}

// Member i's packet 1, signed: one game by each of n callers of its own.
std::string packetof(int i, int n) {
  LeaguePacket p{};
  snprintf(p.league, sizeof p.league, "Bench League");
  p.from = addr(member(i));
  p.to = addr("21:1/100");
  p.seq = 1;
  snprintf(p.bbs, sizeof p.bbs, "BBS %d", i % 1000);
  for (int c = 0; c < n; c++) {
    LeagueGame g{(c * 7 + i) % 101 - 50,       2027, 1, 4, static_cast<uint8_t>(c % 24),
                 static_cast<uint8_t>(c % 60), 1,    0, {}};
    snprintf(g.name, sizeof g.name, "Caller %d of %d", c % 100000, i % 1000);
    p.games.push_back(g);
  }
  LeagueBuf b;
  writepacket(p, b);
  leaguesign(b, keysof(i).sk);
  return text(b);
}

// A hub of `members` members, each with one packet of `callers` games.
void hubtree(const HostTree& t, int members, int callers) {
  t.config(10, 10, 64, 0);
  for (int q = 1; q <= 10; q++) t.question(q, Question{});
  t.write("door/MINDLOT.INI", leagueini(t, "21:1/100", members));
  for (int i = 1; i <= members; i++)
    t.write("ftn/inb/21.1." + std::to_string(i) + ".0-00000001.MLP", packetof(i, callers));
}

// `mindlot league hub --quiet` in tree: its time and its processor time
// (user and system), or false when it failed.
struct HubRun {
  double ms = -1, cpu_ms = -1;
};
HubRun hubrun(const HostTree& t) {
  HubRun r;
  double t0 = nowms();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(t.doordir().c_str()) != 0) _exit(126);
    execl(door_bin.c_str(), door_bin.c_str(), "league", "hub", "--quiet", nullptr);
    _exit(127);
  }
  int st = 0;
  struct rusage ru {};
  if (pid < 0 || wait4(pid, &st, 0, &ru) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    fprintf(stderr, "doorbench: the hub's run failed:\n%s\n",
            t.read("door/LEAGUE/LEAGUE.LOG").c_str());
    return r;
  }
  r.ms = nowms() - t0;
  r.cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
             (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
  return r;
}

// The table a member of a league of `callers` gets, `own` of them its own.
std::string membertable(uint32_t callers, uint32_t own) {
  LeagueTable t{};
  snprintf(t.league, sizeof t.league, "Bench League");
  t.hub = addr("21:1/100");
  t.seq = 9;
  t.made = DateTime{2027, 1, 4, 12, 0, 0};
  t.top = 10;
  t.callers = callers;
  snprintf(t.season, sizeof t.season, "all");
  for (int i = 1; i <= 50; i++) addbbs(t, addr(member(i)), ("BBS " + member(i)).c_str());
  for (int i = 0; i < 10; i++) {
    LeagueEntry e{{100 - i, 2027, 1, 4, 10, 0, 1, 0, {}}, addr(member(i + 1))};
    snprintf(e.game.name, sizeof e.game.name, "Best %d", i);
    t.best.push_back(e);
  }
  for (uint32_t c = 0; c < own; c++) {
    LeaguePlayer p{};
    p.addr = addr("21:1/1");
    p.best = 50;
    p.year = 2027;
    p.month = p.day = 1;
    p.games = 1;
    p.place = c * (callers / own) + 1;
    snprintf(p.name, sizeof p.name, "Caller %u", c);
    t.players.push_back(p);
  }
  // The bench's callers, whose row a game's end shows.
  LeaguePlayer me{};
  me.addr = addr("21:1/1");
  me.best = 40;
  me.year = 2027;
  me.month = me.day = 1;
  me.games = 3;
  me.place = callers / 2;
  snprintf(me.name, sizeof me.name, "Test Caller");
  t.players.push_back(me);
  LeagueBuf b;
  writetable(t, b);
  return text(b);
}

struct Ending {
  std::vector<double> delays;
  std::vector<double> hwm_kb;
};

// 255 doors play to their last answer and are given it at once.
Ending endall(const Bench& b) {
  std::vector<Proc> doors(kNodes);
  std::vector<Proc*> ps;
  for (int i = 0; i < kNodes; i++) {
    doors[static_cast<size_t>(i)].start(b.door(i + 1), b.tree.doordir());
    ps.push_back(&doors[static_cast<size_t>(i)]);
  }
  Ending e;
  if (!pumpuntil(ps, 60000, [&ps] {
        for (Proc* p : ps)
          if (!count(p->raw, kFirstPrompt)) return false;
        return true;
      }))
    return e;
  e.delays = endtogether(ps);
  for (Proc* p : ps) {
    long kb = procfield(p->pid, "status", "VmHWM:");
    if (kb > 0) e.hwm_kb.push_back(static_cast<double>(kb));
  }
  return e;
}

}  // namespace

void league(const Bench& b) {
  // A member's doors with and without the league, in turn.
  std::string plain = "score_list = 10\n";
  b.tree.write("door/MINDLOT.INI", plain);
  Ending without = endall(b);
  b.tree.write("door/MINDLOT.INI", plain + leagueini(b.tree, "21:1/1", 0));
  mkdir(b.tree.path("door/LEAGUE").c_str(), 0770);
  b.tree.write("door/LEAGUE/TABLE.DAT", membertable(100000, 2000));
  Ending with = endall(b);
  b.tree.write("door/MINDLOT.INI", plain);
  rows.push_back({"255 games ending at once, 100,000 league callers: \"Press ENTER\" delay",
                  delays(with.delays, kNodes),
                  "without a league: " + delays(without.delays, kNodes),
                  "p99 within 1.2x and at most 20 ms"});
  rows.push_back({"peak memory of a member's door at a game's end, 100,000 league callers",
                  fmt("median %.0f KB", quantile(with.hwm_kb, 0.5)),
                  "without a league: " + fmt("%.0f KB", quantile(without.hwm_kb, 0.5)),
                  "within 1.2x"});
  {
    HostTree hub(1);
    hubtree(hub, 50, 10000);
    HubRun r = hubrun(hub);
    rows.push_back(
        {"the hub's merge, 50 members x 10,000 callers",
         r.ms < 0 ? "failed" : fmt("%.0f ms", r.ms) + fmt(" (processor %.0f ms)", r.cpu_ms), "-",
         "at most 2 s"});
  }
  {
    HostTree hub(1);
    hubtree(hub, 10, 10000);
    std::vector<double> idle, cpu;
    if (hubrun(hub).ms >= 0)
      for (int i = 0; i < 9; i++) {
        HubRun r = hubrun(hub);
        idle.push_back(r.ms);
        cpu.push_back(r.cpu_ms);
      }
    rows.push_back({"the hub's run with nothing new, 100,000 callers",
                    idle.empty() ? "failed"
                                 : fmt("median %.1f ms", quantile(idle, 0.5)) +
                                       fmt(" (processor %.1f ms)", quantile(cpu, 0.5)),
                    "-", "at most 50 ms"});
  }
}

}  // namespace doorbench
