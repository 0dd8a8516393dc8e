// How much a door waiting at a prompt costs, and how fast it answers a key.
//
//   idle_bench [--seconds S] [--keys N] [--runs R]
//
// Idle processor use: the door binary is started on a pseudo-terminal for
// a remote caller and left at its first prompt for S seconds (default 10);
// its user and system time from /proc/<pid>/stat (in clock ticks) and its
// time on the processor from /proc/<pid>/schedstat (in nanoseconds, where
// the kernel keeps it) give its share of one core.
//
// Key to echo: the door's own key path (loadsession on a host tree, then a
// prompt that echoes each key, askkeys) runs with the real console in a
// child on a pseudo-terminal; N keys (default 500) are typed one at a time,
// each after the door has gone back to waiting, and the time from writing
// the key to reading its echo is taken. When the door binary shows its
// first prompt, R runs of it (default 20) also answer that prompt with n,
// timed from the key to the echo "No".
//
// The targets: at most 0.5 % of one core while idle, a median key-to-echo
// latency within 1 ms. The exit code is 0 when both are met, 1 otherwise.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/host.h"
#include "kit/hosttree.h"
#include "kit/pty.h"
#include "term/input.h"
#include "term/output.h"

namespace {

const char kFirstPrompt[] = "Will you be needing instructions (y/N) ?";
constexpr double kIdleTarget = 0.5;   // percent of one core
constexpr double kLatencyTarget = 1;  // milliseconds, median

double nowsecs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void sleepsecs(double s) {
  struct timespec ts = {static_cast<time_t>(s),
                        static_cast<long>((s - static_cast<long>(s)) * 1e9)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// A process's processor time so far: clock ticks of user and system time,
// and nanoseconds on the processor (-1 where the kernel does not say).
struct CpuTime {
  long ticks = -1;
  long long ns = -1;
};

CpuTime cputime(pid_t pid) {
  CpuTime t;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  if (FILE* f = fopen(path, "r")) {
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // Fields after the command name, which is in parentheses and may hold
    // blanks: state is field 3, utime 14 and stime 15.
    if (const char* p = strrchr(buf, ')')) {
      unsigned long utime, stime;
      if (sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) ==
          2)
        t.ticks = static_cast<long>(utime + stime);
    }
  }
  snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
  if (FILE* f = fopen(path, "r")) {
    long long ns;
    if (fscanf(f, "%lld", &ns) == 1 && ns > 0) t.ns = ns;
    fclose(f);
  }
  return t;
}

// The process's share of one core over seconds of waiting, in percent.
struct IdleFigure {
  double secs = 0;
  long ticks = -1;
  long long ns = -1;
  double percent = -1;  // by schedstat where known, else by stat
};

IdleFigure measureidle(pid_t pid, double secs) {
  IdleFigure r;
  CpuTime a = cputime(pid);
  double t0 = nowsecs();
  sleepsecs(secs);
  CpuTime b = cputime(pid);
  r.secs = nowsecs() - t0;
  if (a.ticks >= 0 && b.ticks >= 0) {
    r.ticks = b.ticks - a.ticks;
    r.percent =
        100.0 * static_cast<double>(r.ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / r.secs;
  }
  if (a.ns >= 0 && b.ns >= 0) {
    r.ns = b.ns - a.ns;
    r.percent = 100.0 * static_cast<double>(r.ns) / 1e9 / r.secs;
  }
  return r;
}

void printidle(const char* what, const IdleFigure& r) {
  printf("idle CPU, %s, %.1f s: %.3f %% of one core (%ld ticks of %ld ms", what, r.secs, r.percent,
         r.ticks, 1000 / sysconf(_SC_CLK_TCK));
  if (r.ns >= 0) printf("; %.3f ms on the processor", static_cast<double>(r.ns) / 1e6);
  printf(")\n");
}

struct Latency {
  std::vector<double> ms;
  double at(double q) const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    size_t i = static_cast<size_t>(q * static_cast<double>(s.size() - 1) + 0.5);
    return s[i];
  }
  double median() const { return at(0.5); }
};

void printlatency(const char* what, const Latency& l) {
  if (l.ms.empty()) {
    printf("key to echo, %s: no figure\n", what);
    return;
  }
  printf("key to echo, %s, %zu keys: median %.3f ms, 90th percentile %.3f ms, max %.3f ms\n", what,
         l.ms.size(), l.median(), l.at(0.9), l.at(1.0));
}

// Reads from the pseudo-terminal until `until` has arrived, and notes in
// *first_at the time at which `first` had arrived; false on a timeout or
// the end of the output.
bool readuntil(int fd, const std::string& until, double timeout_s, const std::string& first = "",
               double* first_at = nullptr) {
  std::string got;
  double end = nowsecs() + timeout_s;
  while (got.find(until) == std::string::npos) {
    int left = static_cast<int>((end - nowsecs()) * 1000);
    if (left <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
    if (first_at && *first_at < 0 && got.find(first) != std::string::npos) *first_at = nowsecs();
  }
  return true;
}

// The door's key path in a child on a pseudo-terminal: the session from
// the host tree with the real console, then a prompt that echoes each key.
pid_t startkeydoor(const HostTree& tree, int* master) {
  pid_t pid = ptyfork(24, 80, false, master);
  if (pid != 0) return pid;
  if (chdir(tree.doordir().c_str()) != 0) _exit(126);
  doorreset();
  snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.nodedir(1).c_str());
  if (!loadsession()) _exit(1);
  for (;;) {
    char keys[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    putcoded("\r\n> ");
    askkeys(keys, 0);
  }
}

void stop(pid_t pid, int master) {
  close(master);  // the line drops: the door ends by itself
  for (int i = 0; i < 100; i++) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    sleepsecs(0.01);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

Latency keylatency(const HostTree& tree, int keys, IdleFigure* idle, double idle_secs) {
  Latency l;
  int master;
  pid_t pid = startkeydoor(tree, &master);
  if (pid < 0) return l;
  if (!readuntil(master, "> ", 10)) {
    fprintf(stderr, "idle_bench: the door's key path did not show its prompt\n");
    stop(pid, master);
    return l;
  }
  *idle = measureidle(pid, idle_secs);
  for (int i = 0; i < keys; i++) {
    sleepsecs(0.005);  // the door is back in its idle wait
    char k = static_cast<char>('A' + i % 26);
    double t0 = nowsecs(), echo_at = -1;
    if (write(master, &k, 1) != 1) break;
    // The echo, then the next prompt: the door is waiting again.
    if (!readuntil(master, "> ", 5, std::string(1, k), &echo_at)) break;
    l.ms.push_back((echo_at - t0) * 1000);
  }
  stop(pid, master);
  return l;
}

// Starts the door binary for a remote caller; true once it shows its first
// prompt.
bool startdoor(const HostTree& tree, Terminal& t) {
  return t.start({MINDLOT_BIN, tree.nodedir(1)}, tree.doordir()) && t.waitfor(kFirstPrompt, 10000);
}

double arg(int argc, char** argv, const char* name, double def) {
  for (int i = 1; i + 1 < argc; i++)
    if (strcmp(argv[i], name) == 0) return atof(argv[i + 1]);
  return def;
}

}  // namespace

int main(int argc, char** argv) {
  double secs = arg(argc, argv, "--seconds", 10);
  int keys = static_cast<int>(arg(argc, argv, "--keys", 500));
  int runs = static_cast<int>(arg(argc, argv, "--runs", 20));
  signal(SIGPIPE, SIG_IGN);

  HostTree tree(2);
  Drop d;
  d.remote_port = 1;
  tree.drop(d);

  IdleFigure door_idle;
  bool door_ok = false;
  Latency door_latency;
  {
    Terminal t;
    door_ok = startdoor(tree, t);
    if (door_ok) door_idle = measureidle(t.pid, secs);
  }
  if (door_ok) {
    for (int i = 0; i < runs; i++) {
      Terminal t;
      if (!startdoor(tree, t)) break;
      t.pump(5);
      std::string before = t.raw;
      double t0 = nowsecs();
      t.type("n");
      if (!t.waitraw(before + "No", 5000)) break;
      door_latency.ms.push_back((nowsecs() - t0) * 1000);
    }
  }

  IdleFigure path_idle;
  Latency path_latency = keylatency(tree, keys, &path_idle, door_ok ? 2 : secs);

  if (door_ok)
    printidle("door binary at its first prompt", door_idle);
  else
    printf("idle CPU, door binary: its first prompt did not show; see the key path below\n");
  printidle("door's key path at a prompt", path_idle);
  printlatency("door's key path at a prompt", path_latency);
  if (door_ok) printlatency("door binary's first prompt, one key a run", door_latency);

  double idle_pct = door_ok ? door_idle.percent : path_idle.percent;
  bool idle_met = idle_pct >= 0 && idle_pct <= kIdleTarget;
  bool latency_met = !path_latency.ms.empty() && path_latency.median() <= kLatencyTarget;
  printf("targets: idle at most %.1f %% of one core: %s; median key to echo within %.0f ms: %s\n",
         kIdleTarget, idle_met ? "met" : "NOT met", kLatencyTarget,
         latency_met ? "met" : "NOT met");
  return idle_met && latency_met ? 0 : 1;
}
