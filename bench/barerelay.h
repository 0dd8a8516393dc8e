// The bare relay, the yardstick of the host's relay: a poll loop that
// moves bytes between a caller's socket and a door's raw pseudo-terminal
// and does nothing else (no protocol, no buffers, no limits), with cat as
// the door; the least a relay costs a key on this machine. bench/relay_bench
// runs it beside the host's relay loops, bench/doorbench beside the door.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace barerelay {

// The processor time of this process's child named cat, in ns; -1 when
// there is none.
inline long long catns() {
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

inline long long threadns(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Figures {
  double relay_us = -1, door_us = -1;
  bool ring = false;
};

// Types keys keys on sv1 one at a time, each after the echo of the last,
// and sets f to the processor time per key of the relay thread and of cat.
inline void typekeys(int sv1, clockid_t relay_clock, int keys, int gap_us, Figures* f) {
  char buf[64];
  auto key = [&] { return write(sv1, "x", 1) == 1 && read(sv1, buf, sizeof buf) > 0; };
  for (int i = 0; i < 50; i++) key();  // the door started, the caches warm
  long long r0 = threadns(relay_clock), d0 = catns();
  int done = 0;
  while (done < keys && key()) {
    done++;
    usleep(gap_us);  // the relay goes back to sleep between keys, as between a caller's
  }
  if (done > 0) {
    f->relay_us = static_cast<double>(threadns(relay_clock) - r0) / 1000 / done;
    f->door_us = static_cast<double>(catns() - d0) / 1000 / done;
  }
  shutdown(sv1, SHUT_RDWR);
}

// A connection on the loopback, both ends without Nagle's delay, as the
// host's telnet server and its callers have.
inline bool tcppair(int sv[2]) {
  int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bool ok = l >= 0 && bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            listen(l, 1) == 0 && getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  sv[1] = ok ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  ok = ok && sv[1] >= 0 && connect(sv[1], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  sv[0] = ok ? accept4(l, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  if (l >= 0) close(l);
  int one = 1;
  for (int i = 0; i < 2; i++)
    if (sv[i] >= 0) setsockopt(sv[i], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return ok && sv[0] >= 0;
}

// The bare relay to cat: a raw pseudo-terminal, and one poll, one read and
// one write for each way a byte goes.
// On a socket pair, or with tcp on a loopback connection as a telnet
// caller's.
inline Figures measurebare(int keys, int gap_us, bool tcp) {
  Figures f;
  int sv[2];
  if (tcp ? !tcppair(sv) : socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return f;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return f;
  pid_t cat = fork();
  if (cat == 0) {
    setsid();
    int slave = open(ptsname(master), O_RDWR);
    struct termios tio;
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    dup2(slave, 0);
    dup2(slave, 1);
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  clockid_t relay_clock;
  pthread_getcpuclockid(pthread_self(), &relay_clock);
  std::thread caller(typekeys, sv[1], relay_clock, keys, gap_us, &f);
  struct pollfd fds[2] = {{sv[0], POLLIN, 0}, {master, POLLIN, 0}};
  char buf[4096];
  for (bool open = true; open;) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2 && open; i++) {
      if (!fds[i].revents) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      open = n > 0 && write(fds[1 - i].fd, buf, static_cast<size_t>(n)) == n;
    }
  }
  caller.join();
  kill(cat, SIGKILL);
  waitpid(cat, nullptr, 0);
  close(master);
  close(sv[0]);
  close(sv[1]);
  return f;
}

}  // namespace barerelay
