// One address holding slow logons at `mindlot-host serve`: the ordinary
// callers served meanwhile.
//
//   slowlogon_bench [--seconds S] [--host PATH]
//
// A host tree of 64 nodes is served on 127.0.0.1. From 127.0.0.1, 280
// connections are opened at once and each sends one byte of a name a
// second, never the Enter; one that is let go or turned away connects
// again. Meanwhile, from addresses of their own, 31 ordinary callers come
// one after another, evenly over S seconds (default 120, the whole logon's
// limit). The row: the ordinary callers greeted by the name prompt, the
// ones told that every node is busy, and the most nodes the slow address
// held at once (nodes not waiting in NODE.DAB, looked at between the
// ordinary callers). --host picks another build of the tool to compare with.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/hosttree.h"
#include "kit/telnet.h"

namespace {

double nowmsf() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A connection to 127.0.0.1:port from the address from, not waited for.
int dial(int port, const char* from) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  struct sockaddr_in sin = {};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || !fromaddress(fd, from) ||
      (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 && errno != EINPROGRESS)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

struct Slow {
  int fd = -1;
  std::string got;  // what the server sent
  double next = 0;  // when the next byte goes
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 120;
  std::string bin = MINDLOT_BIN;
  std::string host = bin.substr(0, bin.rfind('/')) + "/mindlot-host";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
    if (!strcmp(argv[i], "--host")) host = argv[i + 1];
  }
  constexpr int kNodes = 64, kSlow = 280, kOrdinary = 31;
  HostTree tree(kNodes);
  HostServer server;
  if (!server.start(host, tree.root)) {
    fprintf(stderr, "slowlogon_bench: the server did not start\n");
    return 1;
  }
  std::vector<Slow> slow(kSlow);
  int greeted = 0, busy = 0, other = 0, held_most = 0;
  double start = nowmsf(), end = start + seconds * 1000;
  for (int k = 0; k < kOrdinary; k++) {
    double at = start + (k + 0.5) * seconds * 1000 / kOrdinary;
    while (nowmsf() < at) {
      // The slow address: each connection a byte a second, connecting
      // again when it was let go.
      std::vector<struct pollfd> p;
      for (Slow& s : slow) {
        if (s.fd < 0) {
          s.fd = dial(server.port, nullptr);
          s.got.clear();
          s.next = nowmsf() + 1000;
        }
        p.push_back({s.fd, POLLIN, 0});
      }
      poll(p.data(), p.size(), 50);
      for (size_t i = 0; i < slow.size(); i++) {
        Slow& s = slow[i];
        if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          char buf[512];
          ssize_t n = recv(s.fd, buf, sizeof buf, 0);
          if (n > 0) s.got.append(buf, static_cast<size_t>(n));
          if (n == 0 || (n < 0 && errno != EAGAIN)) {
            close(s.fd);
            s.fd = -1;
            continue;
          }
        }
        if (nowmsf() >= s.next) {
          send(s.fd, "x", 1, MSG_NOSIGNAL);
          s.next += 1000;
        }
      }
      // The nodes taken: the ordinary callers have hung up by now.
      int held = 0;
      for (int n = 1; n <= kNodes; n++) held += tree.node(n).status != STATUS_WAITING;
      held_most = std::max(held_most, held);
      server.log.pump(1);
    }
    std::string from = "127.0.6." + std::to_string(k + 1);
    TelnetCaller c;
    if (!c.connect(server.port, from.c_str())) {
      other++;
      continue;
    }
    c.pump(300);
    if (c.waitfor("Your name:", 2000))
      greeted++;
    else if (c.screen.raw.find("All nodes are busy") != std::string::npos)
      busy++;
    else {
      other++;
      if (getenv("SLOW_DEBUG")) fprintf(stderr, "caller %d saw: %s\n", k, c.screen.raw.c_str());
    }
  }
  (void)end;
  printf("%-9s %8s %6s %6s %12s\n", "seconds", "greeted", "busy", "other", "slow held");
  printf("%-9.0f %5d/%-2d %6d %6d %7d of %d\n", seconds, greeted, kOrdinary, busy, other, held_most,
         kNodes);
  for (Slow& s : slow)
    if (s.fd >= 0) close(s.fd);
  server.stop();
  return greeted == kOrdinary ? 0 : 1;
}
