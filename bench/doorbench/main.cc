// The door's costs beside the least that the same work can cost: every
// figure of the door is measured in the same run as the same figure of
// bench/minimal.cc, which reads the same files and writes the same bytes
// with nothing else in between; door and yardstick runs alternate so that
// the machine's noise falls on both alike.
//
//   doorbench --host BIN --minimal BIN [--limit BIN] [--door BIN] [--callers N]
//             [--quick] [--only PART]
//
// Figures (the door on a pseudo-terminal for a remote caller, as the host
// runs it, on a host tree of 255 nodes):
//   wakeups per second at a prompt    voluntary context switches over 10 s
//   wakeups during the inactivity wait  from the prompt to "Inactive too
//                                     long." (300 s, while the rest runs)
//   255 idle doors, share of a core   processor time of all of them, 10 s
//   Ctrl-U / Ctrl-P                   system calls from the key to the next
//                                     wait (strace), and key to last byte
//   syscalls per answered question    from the key to the next wait
//   exec to the first prompt byte     fork to the first byte, median; the
//                                     door, the limit program (limit.cc)
//                                     and the yardstick in turn on one
//                                     processor
//   peak memory over the fullest game  peak resident set (VmHWM) as each
//                                     program ends, median of 9 runs each
//   255 games ending at once          the last answer to "Press ENTER"
//   255 telnet callers at once        how many reach the door's first
//                                     prompt; connect to the name prompt
//   the doubling of DAILY.DAB         the starts of the caller whose count
//                                     doubles the day's table and of those
//                                     after it, and 255 doors at that
//                                     moment, beside a table not growing
//   the first question with recent    "n" to the first question
//   the league at size                league.cc: games ending with a league
//                                     of 100,000 callers, the hub's merge
// The figures are printed; nothing here passes or fails. --only PART runs
// one part (exec, hotkeys, answers, crowd, scores, daily, doubling,
// recent, que, users, relay, callers, league) and --quick leaves the
// five-minute wait out; DOORBENCH_DEBUG=1 keeps the system-call traces in
// /tmp and prints every start-up time.
//
// The shared pieces are in kit.h and kit.cc; each family of rows has a
// file of its own beside them (idle, exec, keys, memory, crowd, growth,
// callers, league), which this runs in turn. A row that the order below
// does not name is printed after the others.
#include "kit.h"

using namespace doorbench;

namespace {

std::string arg(int argc, char** argv, const char* name, const char* def) {
  for (int i = 1; i + 1 < argc; i++)
    if (strcmp(argv[i], name) == 0) return argv[i + 1];
  return def;
}

}  // namespace

int main(int argc, char** argv) {
  door_bin = arg(argc, argv, "--door", MINDLOT_BIN);
  host_bin = arg(argc, argv, "--host", "");
  minimal_bin = arg(argc, argv, "--minimal", "");
  que_bin = arg(argc, argv, "--que", "");
  // The limit program lies beside the yardstick unless given.
  limit_bin = arg(argc, argv, "--limit", "");
  if (limit_bin.empty() && !minimal_bin.empty())
    limit_bin = minimal_bin.substr(0, minimal_bin.rfind('/') + 1) + "limit";
  int wait_secs = 300;  // the door's inactivity limit
  bool quick = false;   // leaves the inactivity wait out: a minute in all
  for (int i = 1; i < argc; i++) quick = quick || strcmp(argv[i], "--quick") == 0;
  int ncallers = atoi(arg(argc, argv, "--callers", "255").c_str());
  // The programs run in the door directory: their paths must not be relative.
  for (std::string* b : {&door_bin, &host_bin, &minimal_bin, &que_bin, &limit_bin}) {
    char real[PATH_MAX];
    if (!b->empty() && realpath(b->c_str(), real)) *b = real;
  }
  if (host_bin.empty() || minimal_bin.empty()) {
    fprintf(stderr, "usage: doorbench --host BIN --minimal BIN [--door BIN] [--callers N]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }

  Bench b;
  // The title and first prompt, as the door writes them; the yardstick
  // reads what the door reads at start-up and writes the same bytes.
  std::string title;
  {
    Proc p;
    p.start(b.door(2), b.tree.doordir());
    if (!waitcount(p, kFirstPrompt, 1)) {
      fprintf(stderr, "doorbench: the door did not show its first prompt:\n%s\n", p.raw.c_str());
      return 1;
    }
    title = p.raw;
  }
  std::vector<std::string> s = {"blob " + b.blob("title", title)};
  for (const auto& f : startupfiles(b)) s.push_back("file " + f);
  s.push_back("write 0");
  s.push_back("key");
  std::string title_script = b.script("title", s);

  if (!quick)
    fprintf(stderr, "doorbench: the inactivity wait runs %d s beside the rest\n", wait_secs);
  IdleWait w;
  startidle(b, title_script, w);
  if (arg(argc, argv, "--only", "").empty()) idlerate(w);
  // --only NAME runs one part alone: exec, hotkeys, answers, crowd, callers.
  std::string only = arg(argc, argv, "--only", "");
  auto part = [&](const char* name) {
    if (!only.empty() && only != name) return false;
    fprintf(stderr, "doorbench: %s\n", name);
    return true;
  };
  if (part("exec")) exectime(b, title_script, title);
  if (part("hotkeys")) hotkeys(b);
  if (part("answers")) {
    answer(b);
    peakmemory(b);
  }
  if (part("crowd")) crowd(b);
  if (part("scores")) scorelist(b);
  if (part("daily")) daily(b, title_script);
  if (part("doubling")) doubling(b);
  if (part("recent")) recentfirst(b);
  if (part("que") && !que_bin.empty()) {
    quebuild(10000);
    quebuild(32768);
  }
  if (part("users")) manyusers();
  if (part("relay")) relay();
  if (part("callers")) callers(ncallers);
  if (part("league")) league(b);
  if (!quick && only.empty()) {
    fprintf(stderr, "doorbench: waiting for the inactivity wait to end\n");
    idleend(w, wait_secs);
  }

  // Rows in the order the README's table shows them.
  static const char* const kOrder[] = {"wakeups per second",
                                       "wakeups during",
                                       "255 idle",
                                       "Ctrl-U",
                                       "Ctrl-P",
                                       "syscalls per answered",
                                       "exec to the first prompt",
                                       "peak memory",
                                       "255 games ending at once: ",
                                       "255 games ending at once, score_list",
                                       "255 doors starting",
                                       "doubles DAILY.DAB",
                                       "first question",
                                       "one door's exec",
                                       "mindlot-que",
                                       "65,534 users",
                                       "key to echo",
                                       "the relay's cost",
                                       "telnet callers"};
  printf("| figure | door | minimal program | goal |\n|---|---|---|---|\n");
  std::vector<bool> shown(rows.size());
  auto print = [&](size_t i) {
    const Row& r = rows[i];
    printf("| %s | %s | %s | %s |\n", r.figure.c_str(), r.door.c_str(), r.minimal.c_str(),
           r.goal.c_str());
    shown[i] = true;
  };
  for (const char* key : kOrder)
    for (size_t i = 0; i < rows.size(); i++)
      if (!shown[i] && rows[i].figure.find(key) != std::string::npos) print(i);
  for (size_t i = 0; i < rows.size(); i++)
    if (!shown[i]) print(i);
  return 0;
}
