// The door's costs beside the least that the same work can cost: every
// figure of the door is measured in the same run as the same figure of
// bench/minimal.cc, which reads the same files and writes the same bytes
// with nothing else in between; door and yardstick runs alternate so that
// the machine's noise falls on both alike.
//
//   doorbench --host BIN --minimal BIN [--door BIN] [--callers N] [--quick]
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
//   exec to the first prompt byte     fork to the first byte, median, both
//                                     programs on one processor
//   peak memory over the fullest game  peak resident set (VmHWM) as each
//                                     program ends, median of 9 runs each
//   255 games ending at once          the last answer to "Press ENTER"
//   255 telnet callers at once        how many reach the door's first
//                                     prompt; connect to the name prompt
// The figures are printed; nothing here passes or fails. --only PART runs
// one part (exec, hotkeys, answers, crowd, callers) and --quick leaves the
// five-minute wait out; DOORBENCH_DEBUG=1 keeps the system-call traces in
// /tmp and prints every start-up time.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "barerelay.h"
#include "hosttool.h"
#include "kit/hosttree.h"
#include "kit/telnet.h"

namespace {

const char kFirstPrompt[] = "Will you be needing instructions (y/N) ? ";
const char kAnswerPrompt[] = "or \x1b[37mQ";  // part of the answer prompt, in colour
const char kEnterPrompt[] = "ENTER ";
constexpr int kNodes = 255;
constexpr int kBusy = 250;  // nodes in use, by users 1 to 250

std::string door_bin, host_bin, minimal_bin;

double nowms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void sleepms(double ms) {
  struct timespec ts = {
      static_cast<time_t>(ms / 1000),
      static_cast<long>((ms - static_cast<double>(static_cast<long>(ms / 1000)) * 1000) * 1e6)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
  return n;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

// --- programs on pseudo-terminals -------------------------------------------

long procfield(pid_t pid, const char* file, const char* key);

struct Proc {
  pid_t pid = -1;
  int master = -1;
  int out = -1;  // where its output is read: the master, or a pipe
  std::string raw;
  double started = 0, forked = 0, first_byte = -1;
  struct rusage ru {};
  bool reaped = false;
  // With trace_exit set before start, the program is traced and stopped as
  // it ends, while its memory is still mapped, for its peak resident size
  // (VmHWM, read from the page tables' exact count) into exit_hwm. The
  // ru_maxrss that wait4 gives is taken from per-processor counters that
  // can lag behind by a hundred K and more.
  bool trace_exit = false;
  long exit_hwm = -1;

  Proc() = default;
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;
  ~Proc() { end(); }

  // With pipe_out the program writes to a pipe rather than the terminal:
  // a pipe wakes its reader at once, where a pseudo-terminal hands the
  // bytes on from a kernel worker, whose delay on a busy machine would
  // swamp a figure of a millisecond.
  bool start(const std::vector<std::string>& argv, const std::string& cwd, bool pipe_out = false) {
    struct winsize ws = {24, 80, 0, 0};
    int pfd[2] = {-1, -1};
    if (pipe_out && pipe2(pfd, O_CLOEXEC) != 0) return false;
    started = nowms();
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return false;
    forked = nowms();
    if (pid == 0) {
      if (trace_exit) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      if (pipe_out) dup2(pfd[1], 1);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> av;
      for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
      av.push_back(nullptr);
      execv(av[0], av.data());
      _exit(127);
    }
    // A traced program stops at its exec; from there on only its end and
    // the signals it gets stop it (see end()).
    if (trace_exit) {
      int st;
      if (waitpid(pid, &st, 0) != pid || !WIFSTOPPED(st) ||
          ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) != 0 ||
          ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0)
        trace_exit = false;
    }
    // Kept from the programs started later, or closing it would not hang up.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    out = master;
    if (pipe_out) {
      close(pfd[1]);
      out = pfd[0];
    }
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
    return true;
  }
  // Reads what is there; false once the program's side is gone.
  bool readsome() {
    if (out < 0) return false;
    char buf[65536];
    for (;;) {
      ssize_t n = read(out, buf, sizeof buf);
      if (n > 0) {
        if (first_byte < 0) first_byte = nowms();
        raw.append(buf, static_cast<size_t>(n));
        continue;
      }
      return n < 0 && errno == EAGAIN;
    }
  }
  // True once the program has ended or, traced, stopped; what stopped it
  // is left for end().
  bool ending() const {
    siginfo_t info{};
    return pid > 0 && !reaped &&
           waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) ==
               0 &&
           info.si_pid == pid;
  }
  void type(const std::string& keys) {
    if (master >= 0 && write(master, keys.data(), keys.size()) < 0) {
    }
  }
  // Hangs up and reaps; the resource use stays in ru.
  void end() {
    if (out >= 0 && out != master) close(out);
    if (master >= 0) close(master);
    master = out = -1;
    if (pid <= 0 || reaped) return;
    for (int i = 0; i < 500; i++) {
      int st;
      if (wait4(pid, &st, WNOHANG, &ru) == pid) {
        if (WIFSTOPPED(st)) {
          // A traced program: at its end, the peak; a signal goes on to it.
          int sig = WSTOPSIG(st);
          if (st >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            exit_hwm = procfield(pid, "status", "VmHWM:");
            if (getenv("DOORBENCH_DEBUG")) {
              std::string from = "/proc/" + std::to_string(pid) + "/smaps";
              std::ifstream in(from);
              std::ofstream("/tmp/doorbench-smaps-" + std::to_string(pid) + ".txt") << in.rdbuf();
            }
            sig = 0;
          }
          ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
          continue;
        }
        reaped = true;
        return;
      }
      sleepms(2);
    }
    kill(pid, SIGKILL);
    int st;
    while (wait4(pid, &st, 0, &ru) == pid && WIFSTOPPED(st))
      ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    reaped = true;
  }
};

// Reads every program's output until done() holds or the time is up.
bool pumpuntil(const std::vector<Proc*>& ps, int timeout_ms, const std::function<bool()>& done) {
  double end = nowms() + timeout_ms;
  std::vector<struct pollfd> fds(ps.size());
  for (;;) {
    if (done()) return true;
    double left = end - nowms();
    if (left <= 0) return false;
    for (size_t i = 0; i < ps.size(); i++) fds[i] = {ps[i]->out, POLLIN, 0};
    poll(fds.data(), fds.size(), static_cast<int>(left) + 1);
    for (size_t i = 0; i < ps.size(); i++)
      if (fds[i].revents) ps[i]->readsome();
  }
}

bool waitcount(Proc& p, const std::string& needle, size_t n, int timeout_ms = 10000) {
  return pumpuntil({&p}, timeout_ms, [&] { return count(p.raw, needle) >= n; });
}

long procfield(pid_t pid, const char* file, const char* key) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return atol(line.c_str() + strlen(key));
  return -1;
}

long wakeups(pid_t pid) {
  return procfield(pid, "status", "voluntary_ctxt_switches:");
}

// Nanoseconds on the processor.
long long cpuns(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
  std::ifstream in(path);
  long long ns = -1;
  in >> ns;
  return ns;
}

// --- the host tree and the yardstick's scripts --------------------------------

struct Bench {
  HostTree tree{kNodes};
  std::string dir;  // scratch files of the yardstick

  Bench() {
    tree.config(10, 10, 64, 0);
    for (int q = 1; q <= 10; q++) {
      Question qu;
      qu.text = "Which answer is number one, question " + std::to_string(q) + "?";
      tree.question(q, qu);
    }
    for (int n = 1; n <= kNodes; n++) {
      Drop d;
      d.node_count = kNodes;
      d.node_num = n;
      d.remote_port = 1;
      tree.drop(d);
    }
    // A busy host: every node but the last few in use, each by a user of
    // its own, so that a node list names 250 users.
    std::vector<std::string> names;
    for (int n = 1; n <= kBusy; n++) {
      NodeRecord r{};
      r.status = STATUS_IN_USE;
      r.user = static_cast<uint16_t>(n);
      r.rate = 2400;
      tree.node(n, r);
      names.push_back("Busy Caller " + std::to_string(n));
    }
    tree.users(names);
    dir = tree.path("bench");
    mkdir(dir.c_str(), 0755);
  }
  std::vector<std::string> door(int node) const { return {door_bin, tree.nodedir(node)}; }
  // A yardstick script in the door directory's terms; its path.
  std::string script(const std::string& name, const std::vector<std::string>& lines) const {
    std::string p = dir + "/" + name + ".txt";
    std::ofstream o(p);
    for (const auto& l : lines) o << l << "\n";
    return p;
  }
  std::string blob(const std::string& name, const std::string& bytes) const {
    std::string p = dir + "/" + name + ".bin";
    std::ofstream o(p, std::ios::binary);
    o << bytes;
    return p;
  }
  std::vector<std::string> minimal(const std::string& script) const {
    return {minimal_bin, script};
  }
};

// --- system calls from strace ---------------------------------------------------

bool have_strace() {
  return system("strace -V >/dev/null 2>&1") == 0;
}

// A wait: poll or ppoll with a timeout other than zero.
bool iswait(const std::string& l) {
  if (l.rfind("ppoll(", 0) == 0) return l.find("tv_sec=0, tv_nsec=0}") == std::string::npos;
  if (l.rfind("poll(", 0) == 0 || l.rfind("epoll_wait(", 0) == 0) {
    static const std::regex kTimeout(R"(, (-?\d+)\)\s+=)");
    std::smatch m;
    return std::regex_search(l, m, kTimeout) && m[1] != "0";
  }
  return l.rfind("pselect6(", 0) == 0 || l.rfind("select(", 0) == 0;
}

// System calls in the trace from the last key read from standard input up
// to the next wait, the read included.
long keysyscalls(const std::string& trace) {
  std::ifstream in(trace);
  std::vector<std::string> lines;
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  size_t key = lines.size();
  static const std::regex kKeyRead(R"(^read\(0, ".+", \d+\)\s+=\s+[1-9])");
  for (size_t i = 0; i < lines.size(); i++)
    if (std::regex_search(lines[i], kKeyRead)) key = i;
  if (key == lines.size()) return -1;
  long n = 0;
  for (size_t i = key; i < lines.size() && !iswait(lines[i]); i++)
    if (lines[i].find('(') != std::string::npos && lines[i].rfind("+++", 0) != 0 &&
        lines[i].rfind("---", 0) != 0)
      n++;
  return n;
}

// Runs argv under strace, brings it to `ready`, types key, waits until
// done(p, bytes before the key) holds, hangs up; the count of system calls
// for the key.
long tracekey(const std::vector<std::string>& argv, const std::string& cwd,
              const std::function<bool(Proc&)>& ready, const std::string& key,
              const std::function<bool(Proc&, size_t)>& done) {
  char tmpl[] = "/tmp/mindlot-trace-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return -1;
  close(fd);
  std::vector<std::string> av = {"/usr/bin/strace", "-qq", "-o", tmpl};
  av.insert(av.end(), argv.begin(), argv.end());
  long n = -1;
  {
    Proc p;
    if (p.start(av, cwd) && ready(p)) {
      size_t before = p.raw.size();
      p.type(key);
      pumpuntil({&p}, 5000, [&] { return done(p, before); });
      sleepms(50);
      p.end();
      n = keysyscalls(tmpl);
    }
  }
  if (getenv("DOORBENCH_DEBUG")) {
    static int kept = 0;
    std::string to = "/tmp/doorbench-trace-" + std::to_string(++kept) + ".txt";
    rename(tmpl, to.c_str());
    fprintf(stderr, "doorbench: trace kept in %s\n", to.c_str());
  }
  unlink(tmpl);
  return n;
}

// --- the rows -----------------------------------------------------------------

struct Row {
  std::string figure, door, minimal, goal;
};
std::vector<Row> rows;

std::string fmt(const char* f, double v) {
  char b[64];
  snprintf(b, sizeof b, f, v);
  return b;
}

// The door's start-up reads: every file it opened before its first write.
std::vector<std::string> startupfiles(const Bench& b) {
  std::vector<std::string> files;
  if (!have_strace()) return files;
  char tmpl[] = "/tmp/mindlot-trace-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return files;
  close(fd);
  {
    Proc p;
    std::vector<std::string> av = {"/usr/bin/strace", "-qq", "-o", tmpl};
    auto d = b.door(2);
    av.insert(av.end(), d.begin(), d.end());
    if (p.start(av, b.tree.doordir())) waitcount(p, kFirstPrompt, 1);
  }
  std::ifstream in(tmpl);
  std::string l;
  static const std::regex kOpen(R"re(^openat\(AT_FDCWD, "([^"]+)", [^)]*\)\s+=\s+\d+)re");
  while (std::getline(in, l)) {
    if (l.rfind("write(1,", 0) == 0) break;
    std::smatch m;
    if (!std::regex_search(l, m, kOpen)) continue;
    std::string path = m[1];
    if (path.rfind("/lib", 0) == 0 || path.rfind("/usr", 0) == 0 || path.rfind("/etc", 0) == 0 ||
        path.rfind("/proc", 0) == 0 || path.rfind("/sys", 0) == 0 || path.rfind("/dev", 0) == 0)
      continue;
    files.push_back(path);
  }
  unlink(tmpl);
  return files;
}

struct IdleWait {
  Proc door, minimal;
  long door_at = -1, minimal_at = -1;  // wakeups when the prompt showed
};

void startidle(const Bench& b, const std::string& title_script, IdleWait& w) {
  w.door.start(b.door(2), b.tree.doordir());
  w.minimal.start(b.minimal(title_script), b.tree.doordir());
  pumpuntil({&w.door, &w.minimal}, 10000,
            [&] { return count(w.door.raw, kFirstPrompt) && count(w.minimal.raw, kFirstPrompt); });
  sleepms(200);  // both are asleep at the prompt
  w.door_at = wakeups(w.door.pid);
  w.minimal_at = wakeups(w.minimal.pid);
}

void idlerate(IdleWait& w) {
  double t0 = nowms();
  long d0 = wakeups(w.door.pid), m0 = wakeups(w.minimal.pid);
  pumpuntil({&w.door, &w.minimal}, 10000, [] { return false; });
  double secs = (nowms() - t0) / 1000;
  long d1 = wakeups(w.door.pid), m1 = wakeups(w.minimal.pid);
  rows.push_back({"wakeups per second of a door waiting at a prompt",
                  fmt("%.1f", static_cast<double>(d1 - d0) / secs),
                  fmt("%.1f", static_cast<double>(m1 - m0) / secs), "0"});
}

void idleend(IdleWait& w, int wait_secs) {
  const char kEnd[] = "Inactive too long.";
  pumpuntil({&w.door, &w.minimal}, (wait_secs + 30) * 1000,
            [&] { return count(w.door.raw, kEnd) && count(w.minimal.raw, kEnd); });
  bool door_ended = count(w.door.raw, kEnd) > 0, minimal_ended = count(w.minimal.raw, kEnd) > 0;
  if (!door_ended)
    fprintf(stderr, "doorbench: the door's wait did not end; it wrote at the last: %s\n",
            w.door.raw.substr(w.door.raw.size() > 80 ? w.door.raw.size() - 80 : 0).c_str());
  w.door.end();
  w.minimal.end();
  auto figure = [](bool ended, const Proc& p, long at) {
    return ended ? std::to_string(p.ru.ru_nvcsw - at) : std::string("did not end");
  };
  rows.push_back({"wakeups during a " + std::to_string(wait_secs) + " s inactivity wait",
                  figure(door_ended, w.door, w.door_at),
                  figure(minimal_ended, w.minimal, w.minimal_at), "at most 3"});
}

// Two programs timed in turn start on the processor the benchmark is on,
// for as long as this lives. Left to the scheduler, each new process went
// to a processor of its choosing, and for a whole run it could put every
// door on one and every yardstick on another (two runs of the same
// programs: 1.67x and 0.78x); the same start differs by a third from one
// of this machine's processors to another, a difference between the
// processors, not the programs.
struct OneProcessor {
  cpu_set_t all;
  bool pinned = false;
  OneProcessor() {
    cpu_set_t one;
    int cpu = sched_getcpu();
    if (cpu >= 0 && sched_getaffinity(0, sizeof all, &all) == 0) {
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
  }
  ~OneProcessor() {
    if (pinned) sched_setaffinity(0, sizeof all, &all);
  }
};

// Door and yardstick in turn, on one processor.
void exectime(const Bench& b, const std::string& title_script, const std::string& title) {
  std::vector<double> door, minimal;
  OneProcessor pin;
  for (int i = 0; i < 100; i++) {
    for (int which = 0; which < 2; which++) {
      Proc p;
      if (!p.start(which == 0 ? b.door(2) : b.minimal(title_script), b.tree.doordir(), true))
        continue;
      pumpuntil({&p}, 5000, [&] { return p.first_byte >= 0; });
      if (p.first_byte >= 0) (which == 0 ? door : minimal).push_back(p.first_byte - p.started);
      waitcount(p, title.substr(title.size() - 20), 1, 5000);
    }
  }
  double d = quantile(door, 0.5), m = quantile(minimal, 0.5);
  if (getenv("DOORBENCH_DEBUG")) {
    for (double x : door) fprintf(stderr, "door %.2f\n", x);
    for (double x : minimal) fprintf(stderr, "minimal %.2f\n", x);
  }
  rows.push_back({"exec to the first prompt byte (median of 100)",
                  fmt("%.2f ms", d) + fmt(" (%.2fx)", d / m), fmt("%.2f ms (1x)", m),
                  "at most 1.2x"});
}

// Ctrl-U and Ctrl-P at the first prompt of node 1 on the busy host: the
// list's first screen, to its screen-full pause.
void hotkeys(const Bench& b) {
  for (const char* key : {"\x15", "\x10"}) {
    std::string name = key[0] == 0x15 ? "Ctrl-U" : "Ctrl-P";
    // What the door writes for the key, to have the yardstick write it too.
    std::string out;
    {
      Proc p;
      p.start(b.door(1), b.tree.doordir());
      waitcount(p, kFirstPrompt, 1);
      size_t at = p.raw.size();
      p.type(key);
      pumpuntil({&p}, 500, [] { return false; });
      out = p.raw.substr(at);
    }
    // The yardstick reads the node records and the names in one read each.
    std::vector<std::string> steps = {"blob " + b.blob("hot" + name, out),
                                      "open " + b.tree.path("ctrl/NODE.DAB"),
                                      "key",
                                      "pread 0 0 " + std::to_string(kNodes * 15),
                                      "file " + b.tree.path("data/USER/NAME.DAT"),
                                      "write 0",
                                      "key"};
    std::string script = b.script("hot" + name, steps);
    auto atprompt = [](Proc& p) { return waitcount(p, kFirstPrompt, 1); };
    auto minimalready = [](Proc& p) {
      sleepms(100);
      p.readsome();
      return true;
    };
    auto written = [&out](Proc& p, size_t before) { return p.raw.size() >= before + out.size(); };
    long dn = -1, mn = -1;
    if (have_strace()) {
      dn = tracekey(b.door(1), b.tree.doordir(), atprompt, key, written);
      mn = tracekey(b.minimal(script), b.tree.doordir(), minimalready, key, written);
    }
    std::vector<double> door, minimal;
    for (int i = 0; i < 30; i++) {
      for (int which = 0; which < 2; which++) {
        Proc p;
        p.start(which == 0 ? b.door(1) : b.minimal(script), b.tree.doordir());
        if (which == 0)
          atprompt(p);
        else
          minimalready(p);
        sleepms(5);
        p.readsome();
        size_t at = p.raw.size();
        double t0 = nowms();
        p.type(key);
        if (!pumpuntil({&p}, 5000, [&] { return p.raw.size() >= at + out.size(); })) continue;
        (which == 0 ? door : minimal).push_back(nowms() - t0);
      }
    }
    double dt = quantile(door, 0.5), mt = quantile(minimal, 0.5);
    rows.push_back({name + " on a busy host (250 nodes in use by different users), first screen: "
                           "syscalls / time",
                    std::to_string(dn) + fmt(" / %.3f ms", dt) + fmt(" (%.2fx)", dt / mt),
                    std::to_string(mn) + fmt(" / %.3f ms", mt),
                    "at most 12 syscalls per screen; at most 1.3x"});
  }
}

// A game's output cut at its keys: each cut takes what came since the last.
struct Chunks {
  Proc& p;
  std::vector<std::string> all;
  size_t at = 0;
  void cut() {
    all.push_back(p.raw.substr(at));
    at = p.raw.size();
  }
};

// Starts the door of node up to its first prompt, the first chunk cut.
Chunks startgame(const Bench& b, Proc& p, int node) {
  p.start(b.door(node), b.tree.doordir());
  waitcount(p, kFirstPrompt, 1);
  Chunks c{p, {}};
  c.cut();
  return c;
}

// One game played to its end: the chunks of output between keys.
std::vector<std::string> playgame(const Bench& b, Proc& p, int node) {
  Chunks c = startgame(b, p, node);
  auto cut = [&] { c.cut(); };
  p.type("n");
  waitcount(p, kAnswerPrompt, 1);
  cut();
  for (int q = 1; q <= 10; q++) {
    p.type("2");
    if (q < 10)
      waitcount(p, kAnswerPrompt, static_cast<size_t>(q) + 1);
    else
      waitcount(p, kEnterPrompt, 1);
    cut();
  }
  p.type("\r");
  pumpuntil({&p}, 3000, [&] { return !p.readsome(); });
  cut();
  return c.all;
}

// The fullest game a caller meets, for the peak memory: the instructions
// read, every answer right, a node message arriving from the host in the
// middle, the bonus won (credits for the host in MODUSER.DAT), a new high
// score, and a full score list of 99 that the game enters, which rewrites
// two bulletins; the log and both daily limits on. Each run starts from
// the same files, so that every one of them takes all these paths.
const char kFullestIni[] =
    "score_list = 99\n"
    "bulletin = SCORES.ANS ansi\n"
    "bulletin = SCORES.HTM html\n"
    "log = mindlot.log\n"
    "games_per_day = 1000\n"
    "bonus_per_day = 1000\n";
constexpr int kFullestNode = 3;
const char kFullestMessage[] = "A message from the sysop, arriving in the middle of a game.";

// The door directory's files that the fullest game reads or writes, and
// the node's, relative to the tree.
const char* const kFullestFiles[] = {"door/MINDLOT.DAT", "door/SCORES.DAT",  "door/SCORES.ANS",
                                     "door/SCORES.HTM",  "door/mindlot.log", "node3/MODUSER.DAT"};

void fullestfiles(const Bench& b) {
  b.tree.write("door/MINDLOT.INI", kFullestIni);
  b.tree.write("door/MINDLOT.DAT", "The Sysop\r\n01-01-24 10:00:00\r\n1\r\n");
  std::string list = "month 2024-01\r\n";
  for (int i = 0; i < 99; i++)
    list += "score -100 2024-01-0" + std::to_string(1 + i % 9) + " 10:00 1 Listed " +
            std::to_string(i) + "\r\n";
  b.tree.write("door/SCORES.DAT", list);
  for (const char* f : {"door/SCORES.ANS", "door/SCORES.HTM", "door/mindlot.log",
                        "node3/MODUSER.DAT", "door/DAILY.DAB", "door/DAILY.DAT"})
    if (b.tree.exists(f)) b.tree.remove(f);
}

void fullestclean(const Bench& b) {
  fullestfiles(b);
  for (const char* f : {"door/MINDLOT.INI", "door/MINDLOT.DAT", "door/SCORES.DAT"})
    b.tree.remove(f);
}

// The keys of the fullest game up to the bonus answer, each with the
// prompt it brings and how many of that prompt the screen then shows; then
// ENTER at each pause of the list until the door ends.
struct GameKey {
  const char* key;
  const char* prompt;
  size_t count;
};
std::vector<GameKey> fullestkeys() {
  std::vector<GameKey> k = {{"y", kEnterPrompt, 1}, {"\r", kAnswerPrompt, 1}};
  for (size_t q = 1; q <= 10; q++)
    k.push_back({"1", q < 10 ? kAnswerPrompt : kEnterPrompt, q < 10 ? q + 1 : 2});
  k.push_back({"\r", kAnswerPrompt, 11});  // the bonus question
  k.push_back({"1", kEnterPrompt, 3});     // the high score and the list's first screen
  return k;
}
constexpr size_t kMessageKey = 5;  // the message is sent before the 4th answer

// Plays the fullest game on a traced door: the chunks of output, the first
// before any key, then one after each key; the peak is in p.exit_hwm after
// p.end().
std::vector<std::string> playfullest(const Bench& b, Proc& p) {
  p.trace_exit = true;
  Chunks c = startgame(b, p, kFullestNode);
  auto cut = [&] { c.cut(); };
  const std::vector<std::string>& chunks = c.all;
  std::vector<GameKey> keys = fullestkeys();
  for (size_t k = 0; k < keys.size(); k++) {
    if (k == kMessageKey) {
      std::string cmd = host_bin + " send " + b.tree.root + " --node " +
                        std::to_string(kFullestNode) + " '" + kFullestMessage + "' >/dev/null";
      if (system(cmd.c_str()) != 0) fprintf(stderr, "doorbench: the message was not sent\n");
    }
    p.type(keys[k].key);
    waitcount(p, keys[k].prompt, keys[k].count);
    cut();
  }
  // The list's pauses, up to the closing one, then the end: the traced
  // door stops as it ends, with its terminal still open.
  for (size_t pauses = count(p.raw, kEnterPrompt); chunks.size() < 64;) {
    p.type("\r");
    bool ended = false;
    for (int t = 0; t < 300 && !ended && count(p.raw, kEnterPrompt) == pauses; t++) {
      pumpuntil({&p}, 10, [] { return false; });
      ended = p.ending();
    }
    pumpuntil({&p}, 20, [] { return false; });
    pauses = count(p.raw, kEnterPrompt);
    cut();
    if (ended) break;
  }
  return c.all;
}

// The yardstick's fullest game: the door's output at each key, the files
// it reads (a question file and the node's record for each question, the
// message, the high score and the list) and the files it replaces, with
// their contents as the door left them.
std::string fullestscript(const Bench& b, const std::vector<std::string>& chunks,
                          const std::vector<std::string>& written) {
  std::vector<std::string> s;
  for (size_t c = 0; c < chunks.size(); c++)
    s.push_back("blob " + b.blob("full" + std::to_string(c), chunks[c]));
  for (size_t f = 0; f < written.size(); f++)
    s.push_back("blob " + b.blob("fullfile" + std::to_string(f), written[f]));
  s.push_back("open " + b.tree.path("ctrl/NODE.DAB"));
  s.push_back("write 0");
  size_t question = 0;
  std::vector<GameKey> keys = fullestkeys();
  for (size_t k = 0; k + 1 < chunks.size(); k++) {
    s.push_back("key");
    if (k < keys.size() && keys[k].prompt == kAnswerPrompt) {
      question++;
      s.push_back("file QUE/" + std::to_string(1 + (question - 1) % 10) + ".QUE");
    }
    if (k < keys.size()) s.push_back("pread 0 30 15");
    if (k == kMessageKey) s.push_back("file " + b.tree.path("data/MSGS/N003.MSG"));
    if (k + 1 == keys.size()) {  // the bonus answer: the high score, the list, the files
      s.push_back("file MINDLOT.DAT");
      s.push_back("file SCORES.DAT");
      for (size_t f = 0; f < written.size(); f++)
        s.push_back("save " + b.dir + "/saved" + std::to_string(f) + " " +
                    std::to_string(chunks.size() + f));
    }
    s.push_back("write " + std::to_string(k + 1));
  }
  return b.script("fullest", s);
}

// The yardstick through the same game: each key once the bytes before it
// are all there.
void playminimal(const Bench& b, Proc& m, const std::string& script,
                 const std::vector<std::string>& chunks) {
  // The message file as the door found it.
  b.tree.write("data/MSGS/N003.MSG", std::string(kFullestMessage) + "\r\n");
  m.trace_exit = true;
  m.start(b.minimal(script), b.tree.doordir());
  std::vector<GameKey> keys = fullestkeys();
  size_t want = 0;
  for (size_t k = 0; k < chunks.size(); k++) {
    want += chunks[k].size();
    pumpuntil({&m}, 5000, [&] { return m.raw.size() >= want; });
    if (k + 1 < chunks.size()) m.type(k < keys.size() ? keys[k].key : "\r");
  }
  pumpuntil({&m}, 300, [] { return false; });
}

// Where tracing is not allowed (Yama's ptrace_scope 3), wait4's figure.
double peakof(const Proc& p) {
  if (p.exit_hwm > 0) return static_cast<double>(p.exit_hwm);
  static bool told = false;
  if (!told) fprintf(stderr, "doorbench: no exit to trace; the peak memory is wait4's\n");
  told = true;
  return static_cast<double>(p.ru.ru_maxrss);
}

// The peak memory: door and yardstick alternate, 9 runs each, each figure
// the median of its own runs (the page faults of each run map code in
// blocks around each fault, which fall differently with each run's address
// layout: a run moves by up to a hundred K either way).
void peakmemory(const Bench& b) {
  constexpr int kRuns = 9;
  std::vector<double> door, minimal;
  std::string script;
  std::vector<std::string> first;  // the first game's chunks
  for (int i = 0; i < kRuns; i++) {
    fullestfiles(b);
    {
      Proc p;
      std::vector<std::string> chunks = playfullest(b, p);
      p.end();
      door.push_back(peakof(p));
      if (script.empty() && getenv("DOORBENCH_DEBUG"))
        std::ofstream("/tmp/doorbench-fullest.txt") << p.raw;
      if (script.empty()) {
        std::vector<std::string> written;
        for (const char* f : kFullestFiles) written.push_back(b.tree.read(f));
        script = fullestscript(b, chunks, written);
        first = chunks;
      }
    }
    Proc m;
    playminimal(b, m, script, first);
    m.end();
    minimal.push_back(peakof(m));
  }
  fullestclean(b);
  if (getenv("DOORBENCH_DEBUG")) {
    for (double x : door) fprintf(stderr, "door %.0f KB\n", x);
    for (double x : minimal) fprintf(stderr, "minimal %.0f KB\n", x);
  }
  double d = quantile(door, 0.5), m = quantile(minimal, 0.5);
  rows.push_back({"peak memory over the fullest game (median of 9)",
                  fmt("%.0f KB", d) + fmt(" (%.2fx)", d / m), fmt("%.0f KB (1x)", m),
                  "at most 1.2x"});
}

void answer_and_memory(const Bench& b) {
  // Syscalls for one answer: the door at its first question.
  auto atquestion = [](Proc& p) {
    if (!waitcount(p, kFirstPrompt, 1)) return false;
    p.type("n");
    return waitcount(p, kAnswerPrompt, 1);
  };
  std::vector<std::string> chunks;
  {
    Proc p;
    chunks = playgame(b, p, 3);
  }
  if (have_strace() && chunks.size() > 2) {
    std::string script = b.script(
        "answer", {"blob " + b.blob("answer", chunks[2]), "open " + b.tree.path("ctrl/NODE.DAB"),
                   "key", "key", "file QUE/1.QUE", "pread 0 30 15", "write 0", "key"});
    auto next = [](Proc& p, size_t) { return count(p.raw, kAnswerPrompt) >= 2; };
    long dn = tracekey(b.door(3), b.tree.doordir(), atquestion, "2", next);
    long mn = tracekey(
        b.minimal(script), b.tree.doordir(),
        [](Proc& p) {
          sleepms(100);
          p.type("n");
          sleepms(100);
          return true;
        },
        "2", [](Proc& p, size_t) { return count(p.raw, kAnswerPrompt) >= 1; });
    rows.push_back(
        {"syscalls per answered question", std::to_string(dn), std::to_string(mn), "at most 6"});
  } else {
    rows.push_back({"syscalls per answered question", "n/a (no strace)", "n/a", "at most 6"});
  }
  peakmemory(b);
}

// Plays every program of ps to its last answer, then gives each its last
// answer at once: the delays from each one's key to its "Press ENTER".
std::vector<double> endtogether(const std::vector<Proc*>& ps) {
  auto allshow = [&ps](const std::string& s, size_t n) {
    return [&ps, s, n] {
      for (Proc* p : ps)
        if (count(p->raw, s) < n) return false;
      return true;
    };
  };
  for (Proc* p : ps) p->type("n");
  pumpuntil(ps, 30000, allshow(kAnswerPrompt, 1));
  for (size_t q = 1; q < 10; q++) {
    for (Proc* p : ps) p->type("2");
    if (!pumpuntil(ps, 30000, allshow(kAnswerPrompt, q + 1))) {
      size_t shown = 0;
      for (Proc* p : ps) shown += count(p->raw, kAnswerPrompt) > q;
      fprintf(stderr, "doorbench: %zu of %zu at question %zu\n", shown, ps.size(), q + 1);
    }
  }
  sleepms(300);
  std::vector<double> sent(ps.size()), delay(ps.size(), -1);
  std::vector<size_t> from(ps.size());  // where the output after the key begins
  for (size_t i = 0; i < ps.size(); i++) {
    ps[i]->readsome();
    from[i] = ps[i]->raw.size();
    sent[i] = nowms();
    ps[i]->type("2");
  }
  pumpuntil(ps, 30000, [&] {
    bool all_done = true;
    for (size_t i = 0; i < ps.size(); i++) {
      if (delay[i] >= 0) continue;
      if (ps[i]->raw.find(kEnterPrompt, from[i]) != std::string::npos)
        delay[i] = nowms() - sent[i];
      else
        all_done = false;
    }
    return all_done;
  });
  std::vector<double> got;
  for (double d : delay)
    if (d >= 0) got.push_back(d);
  return got;
}

std::string delays(const std::vector<double>& got, size_t of) {
  return fmt("median %.1f ms", quantile(got, 0.5)) + fmt(", p99 %.1f ms", quantile(got, 0.99)) +
         (got.size() < of ? " (" + std::to_string(got.size()) + " ended)" : "");
}

// 255 doors and 255 yardsticks waiting at once, then both crowds play to
// the end together. The yardstick writes only the prompts (the answer
// prompt, then "Press ENTER"), each at its key.
void crowd(const Bench& b) {
  // The title's prompt, then ten answer prompts, then the closing pause,
  // each written once its key has come.
  std::vector<std::string> lines = {
      "blob " + b.blob("crowd-title", kFirstPrompt),
      "blob " +
          b.blob("crowd-answer", std::string("\r\n1, 2, 3, 4, ") + kAnswerPrompt + "\x1b[36muit: "),
      "blob " + b.blob("crowd-enter", std::string("Press \x1b[37m") + kEnterPrompt), "write 0",
      "key"};
  for (int q = 0; q < 10; q++) lines.insert(lines.end(), {"write 1", "key"});
  lines.insert(lines.end(), {"write 2", "key"});
  std::string script = b.script("crowd", lines);
  std::vector<Proc> doors(kNodes), minimals(kNodes);
  std::vector<Proc*> all, ds, ms;
  for (int i = 0; i < kNodes; i++) {
    doors[static_cast<size_t>(i)].start(b.door(i + 1), b.tree.doordir());
    minimals[static_cast<size_t>(i)].start(b.minimal(script), b.tree.doordir());
    all.push_back(&doors[static_cast<size_t>(i)]);
    all.push_back(&minimals[static_cast<size_t>(i)]);
    ds.push_back(&doors[static_cast<size_t>(i)]);
    ms.push_back(&minimals[static_cast<size_t>(i)]);
  }
  if (!pumpuntil(all, 60000, [&all] {
        for (Proc* p : all)
          if (!count(p->raw, kFirstPrompt)) return false;
        return true;
      })) {
    size_t shown = 0;
    for (Proc* p : all) shown += count(p->raw, kFirstPrompt) > 0;
    fprintf(stderr, "doorbench: %zu of %zu at the prompt\n", shown, all.size());
    rows.push_back({"255 idle doors, share of one core", "did not start", "", "at most 0.2 %"});
    return;
  }
  sleepms(500);
  auto cpu = [](const std::vector<Proc>& ps) {
    long long s = 0;
    for (const Proc& p : ps) s += cpuns(p.pid);
    return s;
  };
  double t0 = nowms();
  long long d0 = cpu(doors), m0 = cpu(minimals);
  pumpuntil(all, 10000, [] { return false; });
  double elapsed = nowms() - t0;
  long long d1 = cpu(doors), m1 = cpu(minimals);
  rows.push_back({"255 idle doors, share of one core",
                  fmt("%.3f %%", static_cast<double>(d1 - d0) / 1e4 / elapsed),
                  fmt("%.3f %%", static_cast<double>(m1 - m0) / 1e4 / elapsed), "at most 0.2 %"});
  std::vector<double> door_delays = endtogether(ds);
  std::vector<double> minimal_delays = endtogether(ms);
  rows.push_back({"255 games ending at once: \"Press ENTER\" delay", delays(door_delays, ds.size()),
                  delays(minimal_delays, ms.size()), "p99 at most 20 ms"});
}

// --- telnet callers -------------------------------------------------------------

// A caller that speaks just enough telnet: it agrees to what the server
// offers, refuses what it asks for except the window size, and answers the
// logon's prompts from a table.
struct Caller {
  int fd = -1;
  std::string data;  // the data received, telnet commands taken out
  std::string name;
  double started = 0, first_byte = -1, name_prompt = -1;
  size_t answered = 0;  // data already matched against the prompts
  bool in = false, closed = false;
  int state = 0;  // telnet parser: 0 data, 1 IAC, 2 option, 3 subnegotiation, 4 IAC in it
  unsigned char cmd = 0;

  void send(const std::string& s) {
    if (fd >= 0 && ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) < 0) {
    }
  }
  void feed(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      unsigned char c = p[i];
      switch (state) {
        case 0:
          if (c == 255)
            state = 1;
          else
            data += static_cast<char>(c);
          break;
        case 1:
          if (c >= 251 && c <= 254) {
            cmd = c;
            state = 2;
          } else if (c == 250) {
            state = 3;
          } else {
            if (c == 255) data += static_cast<char>(c);
            state = 0;
          }
          break;
        case 2: {
          std::string r = "\xff";
          if (cmd == 251) r += '\xfd';                     // WILL: DO
          if (cmd == 252) r += '\xfe';                     // WONT: DONT
          if (cmd == 253) r += c == 31 ? '\xfb' : '\xfc';  // DO: WILL for NAWS only
          if (cmd == 254) r += '\xfc';
          r += static_cast<char>(c);
          if (cmd == 253 && c == 31) r += std::string("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9);
          send(r);
          state = 0;
          break;
        }
        case 3:
          if (c == 255) state = 4;
          break;
        case 4:
          state = c == 240 ? 0 : 3;
          break;
      }
    }
  }
  // Answers the prompts that have shown since the last look.
  void answer() {
    static const std::pair<const char*, const char*> kPrompts[] = {
        {"name:", nullptr},           {"Choose a password", "bench pass 1\r"},
        {"again:", "bench pass 1\r"}, {"Password:", "bench pass 1\r"},
        {"Terminal:", "a"},           {"any key", "a"},
        {kFirstPrompt, nullptr},
    };
    for (;;) {
      size_t best = std::string::npos;
      size_t which = 0;
      for (size_t i = 0; i < sizeof kPrompts / sizeof kPrompts[0]; i++) {
        size_t at = data.find(kPrompts[i].first, answered);
        if (at < best) {
          best = at;
          which = i;
        }
      }
      if (best == std::string::npos) return;
      answered = best + strlen(kPrompts[which].first);
      if (which == 0 && name_prompt < 0) name_prompt = nowms();
      if (strcmp(kPrompts[which].first, kFirstPrompt) == 0) {
        in = true;
        return;
      }
      send(kPrompts[which].second ? kPrompts[which].second : name + "\r");
    }
  }
};

void callers(int n) {
  char tmpl[] = "/tmp/mindlot-serve-XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string tree = root + "/host";
  std::string cmd = host_bin + " init " + tree + " --nodes 255 >/dev/null 2>&1 </dev/null";
  if (system(cmd.c_str()) != 0) {
    rows.push_back({"255 telnet callers at once to serve", "init failed", "-", ""});
    return;
  }
  {
    HostServer server;
    if (!server.start(host_bin, tree)) {
      rows.push_back({"255 telnet callers at once to serve", "serve did not start", "-", ""});
    } else {
      std::vector<Caller> cs(static_cast<size_t>(n));
      struct sockaddr_in sin;
      memset(&sin, 0, sizeof sin);
      sin.sin_family = AF_INET;
      sin.sin_port = htons(static_cast<uint16_t>(server.port));
      sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      for (int i = 0; i < n; i++) {
        Caller& c = cs[static_cast<size_t>(i)];
        char nm[32];
        snprintf(nm, sizeof nm, "Bench%03d", i + 1);
        c.name = nm;
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        c.started = nowms();
        if (connect(c.fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 &&
            errno != EINPROGRESS) {
          close(c.fd);
          c.fd = -1;
        }
      }
      double end = nowms() + 30000;
      std::vector<struct pollfd> fds(cs.size() + 1);
      for (;;) {
        size_t in = 0, live = 0;
        for (const Caller& c : cs) {
          in += c.in;
          live += c.fd >= 0 && !c.closed;
        }
        if (in + (cs.size() - live) >= cs.size() || nowms() > end) break;
        for (size_t i = 0; i < cs.size(); i++) fds[i] = {cs[i].closed ? -1 : cs[i].fd, POLLIN, 0};
        fds[cs.size()] = {server.log.master, POLLIN, 0};
        poll(fds.data(), fds.size(), 100);
        if (fds[cs.size()].revents) server.log.pump(0);
        for (size_t i = 0; i < cs.size(); i++) {
          if (!fds[i].revents) continue;
          Caller& c = cs[i];
          unsigned char buf[8192];
          ssize_t r = recv(c.fd, buf, sizeof buf, 0);
          if (r <= 0) {
            if (r == 0 || (errno != EAGAIN && errno != EINTR)) c.closed = true;
            continue;
          }
          if (c.first_byte < 0) c.first_byte = nowms();
          c.feed(buf, static_cast<size_t>(r));
          c.answer();
        }
      }
      // A caller is connected once the logon's first prompt shows: the
      // first byte alone (the telnet negotiation) tells a caller nothing,
      // and a server could send it before any of the work of a connection.
      std::vector<double> lat, first;
      size_t in = 0;
      for (const Caller& c : cs) {
        in += c.in;
        if (c.name_prompt >= 0) lat.push_back(c.name_prompt - c.started);
        if (c.first_byte >= 0) first.push_back(c.first_byte - c.started);
      }
      for (Caller& c : cs)
        if (c.fd >= 0) close(c.fd);
      rows.push_back({std::to_string(n) + " telnet callers connecting at once to serve",
                      std::to_string(in) + " play" +
                          fmt("; connect to the name prompt p99 %.1f ms", quantile(lat, 0.99)) +
                          fmt(" (median %.1f ms", quantile(lat, 0.5)) +
                          fmt("; the first byte p99 %.1f ms)", quantile(first, 0.99)),
                      "-", "all play; connect p99 at most 150 ms"});
      for (int i = 0; i < 50; i++) server.log.pump(20);
      server.stop();
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// --- the work that grows: the day's callers, the score list, a pack, users ---

std::string que_bin;

// The local date as the door's games of the day take it.
std::string today() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  char b[48];
  snprintf(b, sizeof b, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return b;
}

// Starts every argv at once and reads them until each shows needle; the
// delays from each start to its needle (as many as showed it).
std::vector<double> startall(const std::vector<std::vector<std::string>>& argvs,
                             const std::string& cwd, const std::string& needle) {
  std::vector<Proc> ps(argvs.size());
  std::vector<Proc*> all;
  for (size_t i = 0; i < argvs.size(); i++) {
    ps[i].start(argvs[i], cwd);
    all.push_back(&ps[i]);
  }
  std::vector<double> at(ps.size(), -1);
  pumpuntil(all, 60000, [&] {
    bool done = true;
    for (size_t i = 0; i < ps.size(); i++) {
      if (at[i] >= 0) continue;
      if (ps[i].raw.find(needle) != std::string::npos)
        at[i] = nowms() - ps[i].started;
      else
        done = false;
    }
    return done;
  });
  std::vector<double> got;
  for (double d : at)
    if (d >= 0) got.push_back(d);
  return got;
}

// The games of the day: DAILY.DAT of the former kind written with n
// callers of today, then one door started so that it is read (once) into
// whatever the door keeps.
void daycallers(const Bench& b, int n) {
  b.tree.remove("door/DAILY.DAB");
  std::string s = "day " + today() + "\r\n";
  for (int i = 0; i < n; i++)
    s += "user " + std::to_string(i % 65535 + 1) + " 1 0 Caller " + std::to_string(i) + "\r\n";
  b.tree.write("door/DAILY.DAT", s);
  Proc p;
  p.start(b.door(kNodes), b.tree.doordir());
  waitcount(p, kFirstPrompt, 1, 30000);
}

std::string medp99(const std::vector<double>& v, size_t of) {
  return fmt("%.1f", quantile(v, 0.5)) + fmt(" / %.1f ms", quantile(v, 0.99)) +
         (v.size() < of ? " (" + std::to_string(v.size()) + " of " + std::to_string(of) + ")" : "");
}

double exec100(const Bench& b, const std::vector<std::string>& argv, int runs = 100) {
  std::vector<double> t;
  for (int i = 0; i < runs; i++) {
    Proc p;
    if (!p.start(argv, b.tree.doordir(), true)) continue;
    pumpuntil({&p}, 5000, [&] { return p.first_byte >= 0; });
    if (p.first_byte >= 0) t.push_back(p.first_byte - p.started);
    waitcount(p, kFirstPrompt, 1, 5000);
  }
  return quantile(t, 0.5);
}

// The runs with and without the setting alternate, three of each, so that
// the machine's noise falls on both alike; the figures are of all runs.
void daily(const Bench& b, const std::string& title_script) {
  std::vector<std::vector<std::string>> doors, minimals;
  for (int n = 1; n <= kNodes; n++) {
    doors.push_back(b.door(n));
    minimals.push_back(b.minimal(title_script));
  }
  auto add = [](std::vector<double>& to, const std::vector<double>& v) {
    to.insert(to.end(), v.begin(), v.end());
  };
  for (int n : {10000, 100000}) {
    b.tree.write("door/MINDLOT.INI", "games_per_day = 9999\n");
    daycallers(b, n);
    std::vector<double> with, without, yard;
    for (int round = 0; round < 3; round++) {
      b.tree.write("door/MINDLOT.INI", "games_per_day = 9999\n");
      add(with, startall(doors, b.tree.doordir(), kFirstPrompt));
      b.tree.remove("door/MINDLOT.INI");
      add(without, startall(doors, b.tree.doordir(), kFirstPrompt));
      add(yard, startall(minimals, b.tree.doordir(), kFirstPrompt));
    }
    char label[160];
    snprintf(label, sizeof label,
             "255 doors starting at once, games_per_day and %d of the day's callers: to the first "
             "prompt, median / p99 (3 runs)",
             n);
    rows.push_back({label,
                    medp99(with, 3 * doors.size()) +
                        fmt(" (%.2fx", quantile(with, 0.5) / quantile(without, 0.5)) +
                        fmt(" / %.2fx of the runs without the setting: ",
                            quantile(with, 0.99) / quantile(without, 0.99)) +
                        medp99(without, 3 * doors.size()) + ")",
                    medp99(yard, 3 * minimals.size()),
                    "within 1.2x of the run without the setting"});
  }
  // One door at a time, with and without the setting in turn, on one
  // processor.
  std::vector<double> with, without;
  {
    OneProcessor pin;
    for (int i = 0; i < 100; i++) {
      b.tree.write("door/MINDLOT.INI", "games_per_day = 9999\n");
      with.push_back(exec100(b, b.door(2), 1));
      b.tree.remove("door/MINDLOT.INI");
      without.push_back(exec100(b, b.door(2), 1));
    }
  }
  double w = quantile(with, 0.5), wo = quantile(without, 0.5);
  rows.push_back(
      {"one door's exec to the first byte with 100,000 of the day's callers (median of 100)",
       fmt("%.2f ms", w) + fmt(" (%.2fx of ", w / wo) + fmt("%.2f ms without the setting)", wo),
       "-", "within 1.2x of without"});
  b.tree.remove("door/MINDLOT.INI");
  b.tree.remove("door/DAILY.DAB");
  b.tree.remove("door/DAILY.DAT");
}

// 255 games ending at once with score_list = 99 and a full list: with
// scores that none of the games reaches, and with scores some of them beat.
void scorelist(const Bench& b) {
  std::vector<std::string> lines = {
      "blob " + b.blob("list-title", kFirstPrompt),
      "blob " +
          b.blob("list-answer", std::string("\r\n1, 2, 3, 4, ") + kAnswerPrompt + "\x1b[36muit: "),
      "blob " + b.blob("list-enter", std::string("Press \x1b[37m") + kEnterPrompt), "write 0",
      "key"};
  for (int q = 0; q < 10; q++) lines.insert(lines.end(), {"write 1", "key"});
  lines.insert(lines.end(), {"file MINDLOT.DAT", "file SCORES.DAT", "write 2", "key"});
  std::string script = b.script("list", lines);
  b.tree.write("door/MINDLOT.INI", "score_list = 99\n");
  // The games answer every question wrong: scores of -10 to -100 (games
  // started in the same second draw the same points). The list that some
  // enter ends in 20 games of -100, the least a game can score: exactly 20
  // games take those places, one after the other under the list's lock.
  // The high score is on record, as it is once a door has been played.
  b.tree.write("door/MINDLOT.DAT", "The Sysop\r\n01-01-24 10:00:00\r\n999999\r\n");
  for (bool some : {false, true}) {
    std::string list = "month 2024-01\r\n";
    for (int i = 0; i < 99; i++) {
      int score = !some ? 1000 + 99 - i : i < 79 ? -20 - i * 30 / 78 : -100;
      list += "score " + std::to_string(score) + " 2024-01-0" + std::to_string(1 + i % 9) +
              " 10:00 1 Listed " + std::to_string(i) + "\r\n";
    }
    b.tree.write("door/SCORES.DAT", list);
    std::vector<Proc> doors(kNodes), minimals(kNodes);
    std::vector<Proc*> ds, ms;
    for (int i = 0; i < kNodes; i++) {
      doors[static_cast<size_t>(i)].start(b.door(i + 1), b.tree.doordir());
      minimals[static_cast<size_t>(i)].start(b.minimal(script), b.tree.doordir());
      ds.push_back(&doors[static_cast<size_t>(i)]);
      ms.push_back(&minimals[static_cast<size_t>(i)]);
    }
    std::vector<Proc*> all = ds;
    all.insert(all.end(), ms.begin(), ms.end());
    pumpuntil(all, 60000, [&all] {
      for (Proc* p : all)
        if (!count(p->raw, kFirstPrompt)) return false;
      return true;
    });
    sleepms(300);
    std::vector<double> door_delays = endtogether(ds);
    std::vector<double> minimal_delays = endtogether(ms);
    if (getenv("DOORBENCH_DEBUG")) std::ofstream("/tmp/doorbench-lastwords.txt") << ds[0]->raw;
    std::string after = b.tree.read("door/SCORES.DAT");
    size_t entered = count(after, "Caller");  // the door's callers are "Test Caller"
    rows.push_back({std::string("255 games ending at once, score_list = 99 and a full list, ") +
                        (!some ? "none of them entering" : "some entering") +
                        ": last answer to \"Press ENTER\"",
                    delays(door_delays, ds.size()) +
                        (!some ? "" : " (" + std::to_string(entered) + " entered)"),
                    delays(minimal_delays, ms.size()), "p99 at most 20 ms"});
  }
  b.tree.remove("door/MINDLOT.INI");
  b.tree.remove("door/SCORES.DAT");
}

// mindlot-que build of n questions into an empty directory and again over
// the pack it built.
void quebuild(int n) {
  char tmpl[] = "/tmp/mindlot-que-XXXXXX";
  std::string root = mkdtemp(tmpl);
  {
    std::ofstream src(root + "/q.txt");
    for (int i = 0; i < n; i++)
      src << "Q Question number " << i << "?\n* right " << i << "\n- b\n- c\n- d\n\n";
  }
  auto timed = [&] {
    double t0 = nowms();
    std::string cmd = que_bin + " build " + root + "/q.txt " + root + "/pack >/dev/null 2>&1";
    int r = system(cmd.c_str());
    return r == 0 ? nowms() - t0 : -1.0;
  };
  double fresh = timed(), again = timed();
  std::error_code removed;
  std::filesystem::remove_all(root, removed);
  char label[96];
  snprintf(label, sizeof label, "mindlot-que build of %d question files into an empty directory",
           n);
  rows.push_back({label, fmt("%.2f s", fresh / 1000) + fmt(" (%.2fx of a rebuild)", fresh / again),
                  fmt("rebuild %.2f s", again / 1000), "fresh within 1.5x of a rebuild"});
}

// A host tree of `users` users made by mindlot-host init, its NAME.DAT and
// ACCOUNT.DAT filled to that many; the last user, "Bench Last", has the
// password "bench pass".
std::string usertree(const std::string& root, int users) {
  std::string tree = root + "/host" + std::to_string(users);
  std::string cmd = host_bin + " init " + tree + " --nodes 4 >/dev/null 2>&1 </dev/null";
  if (system(cmd.c_str()) != 0) return "";
  std::string names, accounts;
  {
    std::ifstream n(tree + "/data/USER/NAME.DAT", std::ios::binary);
    std::stringstream ss;
    ss << n.rdbuf();
    names = ss.str();
    std::ifstream a(tree + "/data/USER/ACCOUNT.DAT", std::ios::binary);
    std::stringstream sa;
    sa << a.rdbuf();
    accounts = sa.str();
  }
  int have = static_cast<int>(names.size() / 27);
  for (int u = have + 1; u <= users; u++) {
    std::string name = u == users ? "Bench Last" : "Bench User " + std::to_string(u);
    name.resize(25, '\x03');
    names += name + "\r\n";
    accounts += "1000 10\r\n";
  }
  {
    std::ofstream n(tree + "/data/USER/NAME.DAT", std::ios::binary | std::ios::trunc);
    n << names;
    std::ofstream a(tree + "/data/USER/ACCOUNT.DAT", std::ios::binary | std::ios::trunc);
    a << accounts;
  }
  cmd = host_bin + " passwd " + tree + " 'Bench Last' --password 'bench pass' >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return "";
  return tree;
}

// A paid play and a logon through serve on hosts of a few users and of
// 65,534: the host tool's own cost, with a door that only leaves its
// credits (the yardstick is that door alone).
void manyusers() {
  char tmpl[] = "/tmp/mindlot-users-XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string fake = root + "/paydoor";
  {
    std::ofstream f(fake);
    f << "#!/bin/sh\nprintf '1024\\r\\n' > \"$1MODUSER.DAT\"\n";
  }
  chmod(fake.c_str(), 0755);
  std::string few = usertree(root, 8), many = usertree(root, 65534);
  if (few.empty() || many.empty()) {
    rows.push_back({"host tool with 65,534 users", "init failed", "-", ""});
    return;
  }
  auto play = [&](const std::string& tree) {
    std::vector<double> t;
    for (int i = 0; i < 20; i++) {
      Proc p;
      double t0 = nowms();
      p.start({host_bin, "play", tree, "--node", "1", "--user", "Bench Last", "--door", fake,
               "--cp437"},
              root);
      pumpuntil({&p}, 10000, [&] { return !p.readsome(); });
      p.end();
      if (i > 0) t.push_back(nowms() - t0);  // the first may turn a former file into a new one
    }
    return quantile(t, 0.5);
  };
  auto alone = [&] {
    std::vector<double> t;
    for (int i = 0; i < 20; i++) {
      Proc p;
      double t0 = nowms();
      p.start({fake, many + "/node1/"}, many + "/door");
      pumpuntil({&p}, 10000, [&] { return !p.readsome(); });
      p.end();
      t.push_back(nowms() - t0);
    }
    return quantile(t, 0.5);
  };
  double pf = play(few), pm = play(many), pa = alone();
  unlink((many + "/node1/MODUSER.DAT").c_str());
  rows.push_back({"host tool with 65,534 users: a paid play (median of 19)",
                  fmt("%.1f ms", pm) + fmt(" (%.1f ms with 8 users)", pf),
                  fmt("%.1f ms (the door alone)", pa), "at most 10 ms, independent of the users"});
  // The password's check alone, as the logon makes it (yescrypt, slow by
  // design), against the same hash: one after each logon, so that the
  // machine's noise falls on both alike and what the logon costs beside it
  // is the host tool's own.
  Tree manytree;
  manytree.root = many;
  manytree.nodes = 4;
  Account last;
  bool hashed = getaccount(manytree, 65534, &last);
  std::vector<double> hashes;
  auto logon = [&](const std::string& tree, double* beside) {
    std::vector<double> t, own;
    HostServer server;
    if (!server.start(host_bin, tree) || !hashed) return -1.0;
    for (int i = 0; i < 10; i++) {
      TelnetCaller c;
      double t0 = nowms();
      if (!c.connect(server.port) || !c.waitfor("Your name:")) continue;
      c.type("Bench Last\r\n");
      if (!c.waitfor("Password:")) continue;
      c.type("bench pass\r\n");
      if (!c.waitfor("Terminal:")) continue;
      c.type("a");
      if (!c.waitfor("instructions (y/N) ?")) continue;
      t.push_back(nowms() - t0);
      c.close();
      double h0 = nowms();
      if (checkpassword("bench pass", last.hash)) {
        hashes.push_back(nowms() - h0);
        own.push_back(t.back() - hashes.back());
      }
      // The node free again before the next caller.
      for (int w = 0; w < 250; w++) {
        std::ifstream nd(tree + "/ctrl/NODE.DAB", std::ios::binary);
        if (nd.get() == STATUS_WAITING) break;
        sleepms(20);
      }
    }
    server.stop();
    *beside = quantile(own, 0.5);
    return quantile(t, 0.5);
  };
  double bf = 0, bm = 0, lf = logon(few, &bf), lm = logon(many, &bm);
  rows.push_back(
      {"host tool with 65,534 users: a logon through serve to the door's first prompt "
       "(median of 10)",
       fmt("%.1f ms", lm) + fmt(" (%.1f ms with 8 users); ", lf) +
           fmt("beside the hash %.1f ms", bm) + fmt(" (%.1f ms with 8 users)", bf),
       fmt("the password's hash alone: %.1f ms", quantile(hashes, 0.5)),
       "at most 10 ms beside the password's hash, independent of the users"});
  std::error_code removed;
  std::filesystem::remove_all(root, removed);
}

// The processes below pid (its children and theirs).
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> out, todo = {pid};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    std::ifstream in("/proc/" + std::to_string(p) + "/task/" + std::to_string(p) + "/children");
    pid_t c;
    while (in >> c) {
      out.push_back(c);
      todo.push_back(c);
    }
  }
  return out;
}

std::string comm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string s;
  std::getline(in, s);
  return s;
}

// Key to echo through serve, relayed on a pseudo-terminal or on the
// caller's own socket: the time from "n" at the door's first prompt to its
// echo "No" (one key per logon, the only prompt both ways share, since a
// door on a socket has no node file for the message line); and what the
// relay and the door behind it each spend per key of the message line
// (system calls from strace, processor time from schedstat).
void relay() {
  char tmpl[] = "/tmp/mindlot-relay-XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string tree = root + "/host";
  if (system((host_bin + " init " + tree + " --nodes 4 >/dev/null 2>&1 </dev/null").c_str()) != 0) {
    rows.push_back({"key to echo through serve", "init failed", "-", ""});
    return;
  }
  double median[2] = {-1, -1};
  double relay_calls = -1, door_calls = -1, relay_us = -1, door_us = -1;
  constexpr int kLogons = 10, kKeys = 40, kTraced = 10;
  for (int m = 0; m < 2; m++) {
    HostServer server;
    std::vector<std::string> extra;
    if (m == 1) extra.push_back("--socket");
    if (!server.start(host_bin, tree, extra)) {
      fprintf(stderr, "doorbench: serve did not start:\n%s\n", server.log.text().c_str());
      continue;
    }
    // Another node in use, so that Ctrl-P has someone to write to (once
    // the server has freed the nodes of no connection of its own).
    if (system(
            (host_bin + " node " + tree + " 4 --status inuse --user 1 >/dev/null 2>&1").c_str()) !=
        0)
      fprintf(stderr, "doorbench: node 4 could not be marked in use\n");
    std::vector<double> t;
    for (int i = 0; i < kLogons; i++) {
      TelnetCaller c;
      std::string name = "Relay Caller " + std::to_string(m * kLogons + i);
      if (!c.connect(server.port) || !firstlogon(c, name, "relay pass", "a") ||
          !c.waitfor("instructions (y/N) ?")) {
        fprintf(stderr, "doorbench: %s did not get in:\n%s\n", name.c_str(),
                c.screen.text().c_str());
        continue;
      }
      c.pump(20);
      size_t before = occurrences(c.screen.raw, "No");
      double t0 = nowms();
      c.type("n");
      if (c.waitcount("No", before + 1, 5000))
        t.push_back(nowms() - t0);
      else
        fprintf(stderr, "doorbench: no echo:\n%s\n", c.screen.raw.c_str());
      if (m == 1 || i + 1 < kLogons) {
        c.close();
        for (int w = 0; w < 250; w++) {
          std::ifstream nd(tree + "/ctrl/NODE.DAB", std::ios::binary);
          if (nd.get() == STATUS_WAITING) break;
          sleepms(20);
        }
        continue;
      }
      median[m] = quantile(t, 0.5);
      // The last caller on the relay goes on to the message line.
      c.type("\x10");
      if (!c.waitfor("uit [")) continue;
      c.type("A");
      if (!c.waitfor("Message: ")) continue;
      pid_t door = -1, relay_pid = -1;
      for (pid_t p : descendants(server.log.pid)) {
        if (comm(p) == "mindlot") door = p;
        if (comm(p) == "mindlot-host") relay_pid = p;
      }
      auto key = [&c]() {
        size_t n = occurrences(c.screen.raw, "x");
        c.type("x");
        c.waitcount("x", n + 1, 5000);
      };
      long long d0 = cpuns(door), r0 = cpuns(relay_pid);
      for (int k = 0; k < kKeys; k++) {
        sleepms(2);
        key();
      }
      door_us = static_cast<double>(cpuns(door) - d0) / 1000 / kKeys;
      relay_us = static_cast<double>(cpuns(relay_pid) - r0) / 1000 / kKeys;
      if (have_strace()) {
        char trace[] = "/tmp/mindlot-trace-XXXXXX";
        int fd = mkstemp(trace);
        close(fd);
        Proc st;
        st.start({"/usr/bin/strace", "-qq", "-f", "-o", trace, "-p", std::to_string(door), "-p",
                  std::to_string(relay_pid)},
                 root);
        sleepms(500);  // attached
        for (int k = 0; k < kTraced; k++) {
          sleepms(5);
          key();
        }
        sleepms(100);
        kill(st.pid, SIGINT);
        st.end();
        std::ifstream in(trace);
        std::string l;
        long dn = 0, rn = 0;
        bool counting = false;
        while (std::getline(in, l)) {
          size_t sp = l.find(' ');
          if (sp == std::string::npos) continue;
          pid_t who = atoi(l.c_str());
          std::string call = l.substr(sp + 1);
          while (!call.empty() && call[0] == ' ') call.erase(0, 1);
          if (call.rfind("+++", 0) == 0 || call.rfind("---", 0) == 0 ||
              call.find('(') == std::string::npos || call.rfind("<...", 0) == 0)
            continue;
          // From the relay's first call that carries a key on (its read of
          // the socket on the ppoll loop; on the ring, which reads in the
          // kernel, its write of the key to the door): each key's whole
          // round.
          if (!counting && who == relay_pid && call.find("\"x\"") != std::string::npos)
            counting = true;
          if (counting) (who == door ? dn : rn)++;
        }
        unlink(trace);
        door_calls = static_cast<double>(dn) / kTraced;
        relay_calls = static_cast<double>(rn) / kTraced;
      }
      c.close();
    }
    if (median[m] < 0) median[m] = quantile(t, 0.5);
    server.stop();
  }
  rows.push_back({"key to echo through serve (pty relay) vs serve --socket, median of 10",
                  fmt("%.3f ms", median[0]), fmt("%.3f ms on the socket", median[1]), "-"});
  // The yardstick beside it: the bare relay to cat, 400 keys on the
  // loopback as the telnet caller's, 2 ms apart as the door's.
  barerelay::Figures bare = barerelay::measurebare(400, 2000, true);
  rows.push_back({"the relay's cost per key of the message line (system calls, processor time)",
                  fmt("%.1f calls, ", relay_calls) + fmt("%.0f us", relay_us),
                  fmt("the door behind it: %.1f calls, ", door_calls) + fmt("%.0f us", door_us) +
                      fmt("; a bare relay: 6 calls, %.0f us ", bare.relay_us) +
                      fmt("(cat behind it: %.0f us)", bare.door_us),
                  "the relay at most the door's own cost per key"});
  std::error_code removed;
  std::filesystem::remove_all(root, removed);
}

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
  int wait_secs = 300;  // the door's inactivity limit
  bool quick = false;   // leaves the inactivity wait out: a minute in all
  for (int i = 1; i < argc; i++) quick = quick || strcmp(argv[i], "--quick") == 0;
  int ncallers = atoi(arg(argc, argv, "--callers", "255").c_str());
  // The programs run in the door directory: their paths must not be relative.
  for (std::string* b : {&door_bin, &host_bin, &minimal_bin, &que_bin}) {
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
  if (part("answers")) answer_and_memory(b);
  if (part("crowd")) crowd(b);
  if (part("scores")) scorelist(b);
  if (part("daily")) daily(b, title_script);
  if (part("que") && !que_bin.empty()) {
    quebuild(10000);
    quebuild(32768);
  }
  if (part("users")) manyusers();
  if (part("relay")) relay();
  if (part("callers")) callers(ncallers);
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
                                       "one door's exec",
                                       "mindlot-que",
                                       "65,534 users",
                                       "key to echo",
                                       "the relay's cost",
                                       "telnet callers"};
  printf("| figure | door | minimal program | goal |\n|---|---|---|---|\n");
  for (const char* key : kOrder)
    for (const Row& r : rows)
      if (r.figure.find(key) != std::string::npos)
        printf("| %s | %s | %s | %s |\n", r.figure.c_str(), r.door.c_str(), r.minimal.c_str(),
               r.goal.c_str());
  return 0;
}
