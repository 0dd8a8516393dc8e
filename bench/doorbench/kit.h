// doorbench's shared pieces: programs on pseudo-terminals, the host tree
// of 255 nodes, the yardstick's scripts, strace's counts and the rows.
// Each family of rows has a file of its own beside this (exec.cc,
// keys.cc, ...); main.cc runs them and prints the table.
#pragma once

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

namespace doorbench {

const char kFirstPrompt[] = "Will you be needing instructions (y/N) ? ";
const char kAnswerPrompt[] = "or \x1b[37mQ";  // part of the answer prompt, in colour
const char kEnterPrompt[] = "ENTER ";
constexpr int kNodes = 255;
constexpr int kBusy = 250;  // nodes in use, by users 1 to 250

// The programs measured; their paths are absolute.
extern std::string door_bin, host_bin, minimal_bin, que_bin, limit_bin;

double nowms();
void sleepms(double ms);
size_t count(const std::string& hay, const std::string& needle);
double quantile(std::vector<double> v, double q);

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
bool pumpuntil(const std::vector<Proc*>& ps, int timeout_ms, const std::function<bool()>& done);
bool waitcount(Proc& p, const std::string& needle, size_t n, int timeout_ms = 10000);
long wakeups(pid_t pid);
// Nanoseconds on the processor.
long long cpuns(pid_t pid);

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

bool have_strace();
// Runs argv under strace, brings it to `ready`, types key, waits until
// done(p, bytes before the key) holds, hangs up; the count of system calls
// for the key.
long tracekey(const std::vector<std::string>& argv, const std::string& cwd,
              const std::function<bool(Proc&)>& ready, const std::string& key,
              const std::function<bool(Proc&, size_t)>& done);

// --- the rows -----------------------------------------------------------------

struct Row {
  std::string figure, door, minimal, goal;
};
extern std::vector<Row> rows;

std::string fmt(const char* f, double v);
// The door's start-up reads: every file it opened before its first write.
std::vector<std::string> startupfiles(const Bench& b);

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

// The local date as the door's games of the day take it.
std::string today();
// Starts every argv at once and reads them until each shows needle; the
// delays from each start to its needle (as many as showed it).
std::vector<double> startall(const std::vector<std::vector<std::string>>& argvs,
                             const std::string& cwd, const std::string& needle);
std::string medp99(const std::vector<double>& v, size_t of);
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
Chunks startgame(const Bench& b, Proc& p, int node);
// One game played to its end: the chunks of output between keys.
std::vector<std::string> playgame(const Bench& b, Proc& p, int node);
// Plays every program of ps to its last answer, then gives each its last
// answer at once: the delays from each one's key to its "Press ENTER".
std::vector<double> endtogether(const std::vector<Proc*>& ps);
std::string delays(const std::vector<double>& got, size_t of);

// --- the families of rows ----------------------------------------------------------

struct IdleWait {
  Proc door, minimal;
  long door_at = -1, minimal_at = -1;  // wakeups when the prompt showed
};
void startidle(const Bench& b, const std::string& title_script, IdleWait& w);
void idlerate(IdleWait& w);
void idleend(IdleWait& w, int wait_secs);
void exectime(const Bench& b, const std::string& title_script, const std::string& title);
void hotkeys(const Bench& b);
void answer(const Bench& b);
void peakmemory(const Bench& b);
void crowd(const Bench& b);
void scorelist(const Bench& b);
void daily(const Bench& b, const std::string& title_script);
void doubling(const Bench& b);
void recentfirst(const Bench& b);
void league(const Bench& b);
void quebuild(int n);
void manyusers();
void relay();
void callers(int n);

}  // namespace doorbench
