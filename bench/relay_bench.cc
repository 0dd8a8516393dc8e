// The processor time the host's relay spends on a key, on each of its
// loops (io_uring, ppoll), beside that of the program behind it measured in
// the same run: a door that only echoes (cat on the pseudo-terminal, a
// poll-free read and write). Keys go one at a time over a socket pair,
// each after the echo of the last; the relay's time is its thread's
// processor clock, cat's its /proc/PID/schedstat.
//
//   build/relay_bench [--keys N] [--rounds R]
#include <dirent.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "hosttool.h"
#include "kit/hosttree.h"

namespace {

// The processor time of this process's child named cat, in ns; -1 when
// there is none.
long long catns() {
  long long ns = -1;
  DIR* d = opendir("/proc");
  if (!d) return ns;
  while (struct dirent* e = readdir(d)) {
    int pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::string dir = std::string("/proc/") + e->d_name;
    std::ifstream st(dir + "/stat");
    std::string line;
    std::getline(st, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(cat)") == std::string::npos) continue;
    if (atoi(line.c_str() + close + 4) != getpid()) continue;  // the field after the state
    std::ifstream ss(dir + "/schedstat");
    ss >> ns;
  }
  closedir(d);
  return ns;
}

long long threadns(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Figures {
  double relay_us = -1, door_us = -1;
  bool ring = false;
};

// One relay to cat over a socket pair, keys keys long.
Figures measure(HostTree& tree, bool poll, int keys) {
  Figures f;
  if (poll)
    setenv(RELAY_ENV, "poll", 1);
  else
    unsetenv(RELAY_ENV);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return f;
  RelayEnds ends = {sv[0], sv[0], relaykeysasis, relayoutasis, nullptr, "", "", 60000, false};
  Tree t;
  t.root = tree.root;
  t.nodes = tree.nodes;
  clockid_t relay_clock;
  pthread_getcpuclockid(pthread_self(), &relay_clock);
  std::thread caller([&] {
    char buf[64];
    auto key = [&] { return write(sv[1], "x", 1) == 1 && read(sv[1], buf, sizeof buf) > 0; };
    for (int i = 0; i < 50; i++) key();  // the door started, the caches warm
    long long r0 = threadns(relay_clock), d0 = catns();
    int done = 0;
    while (done < keys && key()) {
      done++;
      usleep(200);  // the relay goes back to sleep between keys, as between a caller's
    }
    if (done > 0) {
      f.relay_us = static_cast<double>(threadns(relay_clock) - r0) / 1000 / done;
      f.door_us = static_cast<double>(catns() - d0) / 1000 / done;
    }
    shutdown(sv[1], SHUT_RDWR);
  });
  bool gone;
  runrelayed(t, 1, tree.path("door/cat"), false, 24, 80, ends, &gone);
  caller.join();
  f.ring = ends.ring;
  close(sv[0]);
  close(sv[1]);
  unsetenv(RELAY_ENV);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 2000, rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--keys") == 0) keys = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--rounds") == 0) rounds = atoi(argv[i + 1]);
  }
  HostTree tree(1);
  tree.write("door/cat", "#!/bin/sh\nexec cat\n");
  chmod(tree.path("door/cat").c_str(), 0755);
  printf("| loop | relay per key | cat behind it per key | relay / cat |\n|---|---|---|---|\n");
  for (int r = 0; r < rounds; r++) {
    for (bool poll : {false, true}) {
      Figures f = measure(tree, poll, keys);
      const char* loop = poll ? "ppoll" : f.ring ? "io_uring" : "ppoll (no ring here)";
      printf("| %s | %.1f us | %.1f us | %.2f |\n", loop, f.relay_us, f.door_us,
             f.door_us > 0 ? f.relay_us / f.door_us : 0.0);
      fflush(stdout);
    }
  }
  return 0;
}
