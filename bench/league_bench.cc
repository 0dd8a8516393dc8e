// The league at size: the hub's merge and its run with nothing new, and a
// member's table after a game, each with the program itself on host trees
// built for the run.
//
//   league_bench [--members M] [--callers C] [--runs R]
//
//   hub merge: M members (default 50) each with one packet of C games
//     (default 10,000) by C callers of their own in the hub's inboxes;
//     `mindlot league hub --quiet` from its start to its exit: every
//     packet judged and merged, the state and each member's table written
//     and read back, each table attached.
//   hub with nothing new: the same run again on a hub whose league holds
//     100,000 callers (10 members of 10,000), nothing in its inboxes.
//   member's table: `mindlot scores --plain`, which reads and shows the
//     member's table as a game's end does, on a member of a league of ten
//     callers and of one of 100,000 (2,000 of them the member's own), and
//     with no league at all; time and peak memory (ru_maxrss).
// Medians of R runs (default 5; the hub merge once per run on a fresh
// copy of its inboxes).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/hosttree.h"
#include "league/league.h"

namespace {

double nowmsf() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Ran {
  int code = -1;
  double ms = 0;    // from the start to the exit
  long rss_kb = 0;  // the peak resident size
};

// Runs argv in dir with its output thrown away.
Ran run(const std::vector<std::string>& argv, const std::string& dir) {
  Ran r;
  fflush(stdout);
  double t0 = nowmsf();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    std::vector<char*> av;
    for (const std::string& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    execv(av[0], av.data());
    _exit(127);
  }
  int st = 0;
  struct rusage ru {};
  if (pid < 0 || wait4(pid, &st, 0, &ru) != pid) return r;
  r.ms = nowmsf() - t0;
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.rss_kb = ru.ru_maxrss;
  return r;
}

std::string member(int i) {
  return "21:1/" + std::to_string(i);
}

std::string box(int i) {
  return "21.1." + std::to_string(i) + ".0";
}

void write(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A door of the league's pack, its FTN directories and MINDLOT.INI.
void leaguetree(HostTree& t, const std::string& self, int members) {
  t.config(12, 10, 5, 0);
  for (int q = 1; q <= 12; q++) t.question(q, Question{});
  for (const char* dir : {"ftn", "ftn/outb", "ftn/inb", "ftn/spool"})
    mkdir(t.path(dir).c_str(), 0770);
  std::string ini = "league = Bench League\nleague_address = " + self + "\nleague_bbs = BBS " +
                    self + "\nleague_hub = 21:1/100\nleague_outbound = " + t.path("ftn/outb") +
                    "\nleague_inbound = " + t.path("ftn/inb") +
                    "\nleague_spool = " + t.path("ftn/spool") + "\nscore_list = 10\n";
  if (members > 0) {
    ini += "league_members =";
    for (int i = 1; i <= members; i++) ini += " " + member(i);
    ini += "\n";
  }
  t.write("door/MINDLOT.INI", ini);
}

// Member i's packet 1: games by callers 1 to n of its own.
std::string packetof(int i, int n) {
  LeaguePacket p{};
  snprintf(p.league, sizeof p.league, "Bench League");
  const std::string from = member(i);
  parseftn(from.data(), from.size(), &p.from);
  parseftn("21:1/100", 8, &p.to);
  p.seq = 1;
  snprintf(p.bbs, sizeof p.bbs, "BBS %d", i);
  p.pack = 0;
  for (int c = 0; c < n; c++) {
    LeagueGame g{};
    g.score = (c * 7 + i) % 101 - 50;
    g.year = 2027;
    g.month = 1;
    g.day = 4;
    g.hour = static_cast<uint8_t>(c % 24);
    g.minute = static_cast<uint8_t>(c % 60);
    g.node = 1;
    snprintf(g.name, sizeof g.name, "Caller %d of %d", c % 100000, i % 1000);
    p.games.push_back(g);
  }
  LeagueBuf b;
  writepacket(p, b);
  return std::string(b.bytes.get(), b.len);
}

// The hub's inboxes with one packet from each member.
void fillinboxes(HostTree& t, const std::vector<std::string>& packets) {
  for (size_t i = 0; i < packets.size(); i++) {
    std::string dir = t.path("ftn/inb/" + box(static_cast<int>(i + 1)));
    mkdir(dir.c_str(), 0770);
    write(dir + "/00000001.MLP", packets[i]);
  }
}

// A member's table of a league of `callers`, `own` of them its own.
std::string membertable(uint32_t callers, uint32_t own) {
  LeagueTable t{};
  snprintf(t.league, sizeof t.league, "Bench League");
  parseftn("21:1/100", 8, &t.hub);
  t.seq = 9;
  t.made = DateTime{2027, 1, 4, 12, 0, 0};
  t.top = 10;
  t.callers = callers;
  for (int i = 1; i <= 10; i++) {
    std::string a = member(i);
    addbbs(t, FtnAddr{21, 1, static_cast<uint16_t>(i), 0, ""}, ("BBS " + a).c_str());
  }
  for (int i = 0; i < 10; i++) {
    LeagueEntry e{};
    e.game = LeagueGame{100 - i, 2027, 1, 4, 10, 0, 1, 0, {}};
    snprintf(e.game.name, sizeof e.game.name, "Best %d", i);
    e.addr = FtnAddr{21, 1, 1, 0, ""};
    t.best.push_back(e);
  }
  for (uint32_t c = 0; c < own; c++) {
    LeaguePlayer p{};
    p.addr = FtnAddr{21, 1, 1, 0, ""};
    p.best = 50;
    p.year = 2027;
    p.month = p.day = 1;
    p.games = 1;
    p.place = c * (callers / own) + 1;
    snprintf(p.name, sizeof p.name, "Caller %u", c);
    t.players.push_back(p);
  }
  LeagueBuf b;
  writetable(t, b);
  return std::string(b.bytes.get(), b.len);
}

}  // namespace

int main(int argc, char** argv) {
  int members = 50, callers = 10000, runs = 5;
  std::string bin = MINDLOT_BIN;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--members")) members = atoi(argv[i + 1]);
    if (!strcmp(argv[i], "--callers")) callers = atoi(argv[i + 1]);
    if (!strcmp(argv[i], "--runs")) runs = atoi(argv[i + 1]);
    if (!strcmp(argv[i], "--door")) bin = argv[i + 1];
  }
  if (members < 1 || members > 1000 || callers < 1 || callers > 50000 || runs < 1) {
    fprintf(stderr,
            "usage: league_bench [--members 1..1000] [--callers 1..50000] [--runs R] "
            "[--door PATH]\n");
    return 2;
  }
  printf("%-52s %22s %14s\n", "league row", "figure", "goal");
  // The hub's merge, on a fresh hub each run.
  std::vector<std::string> packets;
  for (int i = 1; i <= members; i++) packets.push_back(packetof(i, callers));
  std::vector<double> merge;
  for (int r = 0; r < runs; r++) {
    HostTree hub(1);
    leaguetree(hub, "21:1/100", members);
    fillinboxes(hub, packets);
    Ran x = run({bin, "league", "hub", "--quiet"}, hub.doordir());
    if (x.code != 0) {
      fprintf(stderr, "league_bench: the hub's merge ended with %d:\n%s\n", x.code,
              hub.read("door/LEAGUE/LEAGUE.LOG").c_str());
      return 1;
    }
    merge.push_back(x.ms);
  }
  char what[80];
  snprintf(what, sizeof what, "hub merge, %d members x %d callers", members, callers);
  printf("%-52s %19.1f ms %14s\n", what, median(merge), "at most 2 s");

  // The hub with nothing new, at 100,000 callers.
  {
    HostTree hub(1);
    leaguetree(hub, "21:1/100", 10);
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; i++) ten.push_back(packetof(i, 10000));
    fillinboxes(hub, ten);
    if (run({bin, "league", "hub", "--quiet"}, hub.doordir()).code != 0) {
      fprintf(stderr, "league_bench: the hub's first run failed\n");
      return 1;
    }
    std::vector<double> idle;
    for (int r = 0; r < runs; r++)
      idle.push_back(run({bin, "league", "hub", "--quiet"}, hub.doordir()).ms);
    printf("%-52s %19.1f ms %14s\n", "hub run with nothing new, 100,000 callers", median(idle),
           "at most 50 ms");
  }

  // A member's table as a game's end shows it.
  struct Size {
    const char* what;
    uint32_t callers, own;  // 0: no league
  } const kSizes[] = {
      {"no league", 0, 0}, {"10 league callers", 10, 2}, {"100,000 league callers", 100000, 2000}};
  for (const Size& s : kSizes) {
    HostTree m(1);
    leaguetree(m, "21:1/101", 0);
    if (!s.callers) m.write("door/MINDLOT.INI", "score_list = 10\n");
    mkdir(m.path("door/LEAGUE").c_str(), 0770);
    if (s.callers) m.write("door/LEAGUE/TABLE.DAT", membertable(s.callers, s.own));
    std::vector<double> ms, kb;
    for (int r = 0; r < runs * 4; r++) {
      Ran x = run({bin, "scores", "--plain"}, m.doordir());
      ms.push_back(x.ms);
      kb.push_back(static_cast<double>(x.rss_kb));
    }
    snprintf(what, sizeof what, "member's table after a game, %s", s.what);
    printf("%-52s %8.2f ms %7.0f KB %14s\n", what, median(ms), median(kb),
           s.callers ? "within 1.2x" : "");
  }
  return 0;
}
