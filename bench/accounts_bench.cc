// The host tool with many users: a paid `play` and a telnet logon to the
// door's first prompt, with 4 users and with 65,534.
//
//   accounts_bench [--users N] [--runs R] [--host PATH]
//
// Each host tree has every user with a password (one hash for all of
// them, as yescrypt's cost is not what is measured) and an account, in
// ACCOUNT.DAT of the format the host tool reads; the tool converts an old
// one at its first change, so each run starts with one play not measured.
//   play: `mindlot-host play` of user N/2 on node 1, on a pseudo-terminal,
//     with a stand-in door that leaves 1,024 credits in MODUSER.DAT and
//     ends: from the start to the tool's exit, which pays the credits and
//     frees the node.
//   logon: `mindlot-host serve`, user N/2 logs on; from the terminal
//     answer, the last key of the logon, to the door's first prompt
//     ("Will you be needing instructions"): the account read, the drop
//     file written, the node marked and the door started.
// Medians of R runs (default 21); beside the play's time, the processor
// time of the tool and the door it ran, which a busy machine changes less. --host picks another
// build of the tool to compare with (the door beside it is used).
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hosttool.h"
#include "kit/hosttree.h"
#include "kit/telnet.h"
#include "platform/platform.h"

namespace {

double nowmsf() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

std::string username(size_t n) {
  return "Bench User " + std::to_string(n);
}

// Runs the tool with args on a pseudo-terminal of its own, as a sysop
// runs play, reading its output until it ends; its exit code.
int run(const std::string& host, const std::vector<std::string>& args, const std::string& cwd,
        double* cpu_ms = nullptr) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(host.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  fflush(stdout);
  int master = -1;
  int pid = ptyfork(24, 80, false, &master);
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execv(host.c_str(), argv.data());
    _exit(127);
  }
  char buf[4096];
  while (read(master, buf, sizeof buf) > 0) {
  }
  int st = 0;
  struct rusage ru;
  wait4(pid, &st, 0, &ru);
  close(master);
  // The processor time of the tool and of the door it waited for.
  if (cpu_ms)
    *cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
              (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct Figures {
  double play_ms, play_cpu_ms, logon_ms;
};

bool measure(const std::string& host, size_t users, int runs, Figures* f) {
  HostTree tree(2);
  std::string hash;
  if (!hashpassword("secret", &hash)) return false;
  std::string names, accounts;
  for (size_t n = 1; n <= users; n++) {
    char rec[NAME_RECORD_MAX];
    names.append(rec, namerecord(username(n).c_str(), 25, rec));
    accounts += "0 10 " + hash + "\r\n";
  }
  tree.write("data/USER/NAME.DAT", names);
  tree.write("data/USER/ACCOUNT.DAT", accounts);
  std::string door = tree.path("door/paydoor");
  tree.write("door/paydoor", "#!/bin/sh\necho 1024 > \"$1MODUSER.DAT\"\n");
  chmod(door.c_str(), 0755);
  std::string who = username(users / 2 + 1);
  std::vector<std::string> play = {"play", tree.root, "--node", "1", "--user", who, "--door", door};
  if (int code = run(host, play, tree.root); code != 0) {  // converts an old ACCOUNT.DAT
    fprintf(stderr, "accounts_bench: play ended with %d\n", code);
    return false;
  }
  std::vector<double> plays, cpu;
  for (int i = 0; i < runs; i++) {
    double t0 = nowmsf(), used = 0;
    if (int code = run(host, play, tree.root, &used); code != 0) {
      fprintf(stderr, "accounts_bench: play ended with %d\n", code);
      return false;
    }
    plays.push_back(nowmsf() - t0);
    cpu.push_back(used);
  }
  f->play_ms = median(plays);
  f->play_cpu_ms = median(cpu);

  HostServer server;
  if (!server.start(host, tree.root)) return false;
  std::vector<double> logons;
  for (int i = 0; i < runs; i++) {
    TelnetCaller c;
    if (!c.connect(server.port) || !c.waitfor("Your name:") || (c.type(who + "\r"), false) ||
        !c.waitfor("Password:") || (c.type("secret\r"), false) || !c.waitfor("Terminal:", 60000)) {
      fprintf(stderr, "accounts_bench: the logon failed:\n%s\n", c.screen.text().c_str());
      return false;
    }
    double t0 = nowmsf();
    c.type("a");
    if (!c.waitfor("Will you be needing instructions")) {
      fprintf(stderr, "accounts_bench: no door prompt:\n%s\n", c.screen.text().c_str());
      return false;
    }
    logons.push_back(nowmsf() - t0);
    c.close();
    if (!nodewaits(tree, 1) || !nodewaits(tree, 2)) {
      fprintf(stderr, "accounts_bench: a node was not freed\n");
      return false;
    }
  }
  f->logon_ms = median(logons);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t users = 65534;
  int runs = 21;
  std::string bin = MINDLOT_BIN;
  std::string host = bin.substr(0, bin.rfind('/')) + "/mindlot-host";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--users")) users = strtoul(argv[i + 1], nullptr, 10);
    if (!strcmp(argv[i], "--runs")) runs = atoi(argv[i + 1]);
    if (!strcmp(argv[i], "--host")) host = argv[i + 1];
  }
  if (users < 4 || users > 65534 || runs < 1) {
    fprintf(stderr, "usage: accounts_bench [--users 4..65534] [--runs R] [--host PATH]\n");
    return 2;
  }
  // The yardstick: /bin/true started and ended on a pseudo-terminal the
  // same way, which every play pays too.
  std::vector<double> yard;
  for (int i = 0; i < runs; i++) {
    double t0 = nowmsf();
    run("/bin/true", {}, "/");
    yard.push_back(nowmsf() - t0);
  }
  printf("%-8s %16s %16s %16s\n", "users", "paid play (ms)", "its cpu (ms)", "logon (ms)");
  printf("%-8s %16.2f %16s %16s  (/bin/true on a pseudo-terminal)\n", "-", median(yard), "-", "-");
  for (size_t n : {size_t(4), users}) {
    Figures f;
    if (!measure(host, n, runs, &f)) {
      fprintf(stderr, "accounts_bench: the run with %zu users failed\n", n);
      return 1;
    }
    printf("%-8zu %16.2f %16.2f %16.2f\n", n, f.play_ms, f.play_cpu_ms, f.logon_ms);
    fflush(stdout);
  }
  return 0;
}
