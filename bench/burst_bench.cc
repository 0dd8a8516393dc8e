// A burst of telnet callers at `mindlot-host serve`: how long each takes to
// be connected and to be greeted by the logon prompt.
//
//   burst_bench [--callers N]
//
// A host tree of N nodes (default 255) is served on an ephemeral port of
// 127.0.0.1; N sockets connect at once, each from an address of its own, each timed from its
// connect call to the connection being made (writable) and to the first "Your name: ". The target:
// every caller gets in, with a connect p99 within 150 ms. The exit code is 0 when it is met.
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

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  int callers = 255;
  for (int i = 1; i + 1 < argc; i += 2)
    if (!strcmp(argv[i], "--callers")) callers = atoi(argv[i + 1]);
  if (callers < 1 || callers > 255) {
    fprintf(stderr, "usage: burst_bench [--callers 1..255]\n");
    return 2;
  }
  std::string bin = MINDLOT_BIN;
  std::string host = bin.substr(0, bin.rfind('/')) + "/mindlot-host";
  HostTree tree(callers);
  HostServer server;
  if (!server.start(host, tree.root)) {
    fprintf(stderr, "burst_bench: the server did not start\n");
    return 1;
  }
  struct Call {
    int fd;
    double start, connected = -1, greeted = -1;
    std::string got;
  };
  std::vector<Call> calls;
  for (int i = 0; i < callers; i++) {
    Call c;
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(server.port));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Each from an address of its own, as a crowd of callers comes.
    std::string from = "127.0.1." + std::to_string(i + 1);
    fromaddress(c.fd, from.c_str());
    c.start = nowmsf();
    int r = connect(c.fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    if (r == 0)
      c.connected = nowmsf();
    else if (errno != EINPROGRESS)
      c.connected = -2;
    calls.push_back(c);
  }
  double end = nowmsf() + 20000;
  for (;;) {
    std::vector<struct pollfd> p;
    for (auto& c : calls) {
      short ev = c.connected == -1 ? POLLOUT : c.greeted < 0 ? POLLIN : 0;
      p.push_back({ev && c.connected != -2 ? c.fd : -1, ev, 0});
    }
    int left = static_cast<int>(end - nowmsf());
    if (left <= 0 || poll(p.data(), p.size(), left) <= 0) break;
    double now = nowmsf();
    bool waiting = false;
    for (size_t i = 0; i < calls.size(); i++) {
      Call& c = calls[i];
      if ((p[i].revents & POLLOUT) && c.connected == -1) c.connected = now;
      if (p[i].revents & (POLLIN | POLLHUP)) {
        char buf[512];
        ssize_t n = read(c.fd, buf, sizeof buf);
        if (n > 0) c.got.append(buf, static_cast<size_t>(n));
        if (c.got.find("Your name: ") != std::string::npos || n <= 0) c.greeted = now;
      }
      waiting |= c.connected != -2 && c.greeted < 0;
    }
    if (!waiting) break;
  }
  std::vector<double> connect_ms, greet_ms;
  int in = 0;
  for (auto& c : calls) {
    if (c.connected >= 0) connect_ms.push_back(c.connected - c.start);
    if (c.got.find("Your name: ") != std::string::npos) {
      in++;
      greet_ms.push_back(c.greeted - c.start);
    }
    close(c.fd);
  }
  double p99 = percentile(connect_ms, 0.99);
  printf("burst: %d callers at once, %d got in\n", callers, in);
  printf("connect ms: p50 %.2f  p99 %.2f  max %.2f\n", percentile(connect_ms, 0.5), p99,
         percentile(connect_ms, 1.0));
  printf("greeting ms: p50 %.2f  p99 %.2f  max %.2f\n", percentile(greet_ms, 0.5),
         percentile(greet_ms, 0.99), percentile(greet_ms, 1.0));
  return in == callers && p99 >= 0 && p99 <= 150 ? 0 : 1;
}
