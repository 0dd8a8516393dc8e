// The processor time the host's relay spends on a key, on each of its
// loops (io_uring, ppoll), beside that of the program behind it measured in
// the same run: a door that only echoes (cat on the pseudo-terminal, a
// poll-free read and write). Beside them, a bare relay: a poll loop that
// moves bytes between the socket and the terminal and does nothing else
// (no protocol, no buffers, no limits), the least a relay costs on this
// machine. Keys go one at a time over a socket pair, each after the echo
// of the last; a relay's time is its thread's processor clock, cat's its
// /proc/PID/schedstat.
//
//   build/relay_bench [--keys N] [--rounds R]
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "barerelay.h"
#include "hosttool.h"
#include "kit/hosttree.h"

namespace {

using barerelay::Figures;
using barerelay::threadns;
using barerelay::typekeys;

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
  std::thread caller(typekeys, sv[1], relay_clock, keys, 200, &f);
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
    for (int loopno = 0; loopno < 3; loopno++) {
      bool poll = loopno == 1;
      Figures f =
          loopno == 2 ? barerelay::measurebare(keys, 200, false) : measure(tree, poll, keys);
      const char* loop = loopno == 2 ? "bare relay (yardstick)"
                         : poll      ? "ppoll"
                         : f.ring    ? "io_uring"
                                     : "ppoll (no ring here)";
      printf("| %s | %.1f us | %.1f us | %.2f |\n", loop, f.relay_us, f.door_us,
             f.door_us > 0 ? f.relay_us / f.door_us : 0.0);
      fflush(stdout);
    }
  }
  return 0;
}
