// One caller's visit to the door, the part that play and serve share: the
// node marked as running the door, the drop file, the door started in its
// directory on a pseudo-terminal and relayed to the caller, and afterwards
// the credits paid and the node freed.
//
// Bytes out of the door pass unchanged but for one addition. The door
// clears the screen with ESC [ 2 J, which on the terminals it was written
// for (ANSI.SYS and the BBS terminals after it) also puts the cursor in the
// top left corner; terminals that follow the VT100, as every terminal
// emulator of today does, leave the cursor where it was, so each new
// screen would start where the last one ended. The relay sends ESC [ H
// after every clear; on a BBS terminal that is a move to where the cursor
// already is.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "hosttool.h"
#include "platform/platform.h"
#include "session/sysdrop.h"

bool settlecredits(const Tree& t, int node, std::string* note) {
  note->clear();
  std::string path = nodedir(t, node) + "MODUSER.DAT";
  if (!fileexists(path.c_str())) return true;
  char line[200];
  uint16_t user = dropuser(t, node);
  if (user == 0) {
    // No drop file says whose win it is: set aside rather than paid to
    // whoever calls next.
    std::string aside = setaside(t, node);
    if (aside.empty()) return false;
    snprintf(line, sizeof line,
             "node %d: credits left without a drop file naming the winner; kept as %s", node,
             aside.c_str());
    *note = line;
    return true;
  }
  Account after;
  Payment p = applycredits(t, node, user, &after);
  if (p.failed) {
    if (!fileexists(path.c_str())) return true;  // set aside as unreadable
    snprintf(line, sizeof line,
             "node %d: the %ld credits of its last call are still not paid; the node does not "
             "start until they are",
             node, static_cast<long>(p.credits));
    *note = line;
    return false;
  }
  snprintf(line, sizeof line, "node %d: paid %ld credits from its last call to user #%u", node,
           static_cast<long>(p.credits), user);
  *note = line;
  return true;
}

bool beginvisit(const Tree& t, int node, const Caller& c, uint16_t rate) {
  return writedrop(t, node, c) && setplaying(t, node, c, rate);
}

void execdoor(const Tree& t, int node, const std::string& door, bool utf8, long stall_secs) {
  // The door starts with the signals as a new program has them, whatever
  // the host held back or ignored for itself.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (chdir(doordir(t).c_str()) != 0) {
    fprintf(stderr, "mindlot-host: cannot enter %s\r\n", doordir(t).c_str());
    _exit(127);
  }
  if (utf8)
    setenv("MINDLOT_UTF8", "1", 1);
  else
    unsetenv("MINDLOT_UTF8");
  if (stall_secs > 0)
    setenv(STALL_ENV, std::to_string(stall_secs).c_str(), 1);
  else
    unsetenv(STALL_ENV);
  // The node directory relative to the door's: short enough for the door's
  // 45 characters wherever the tree lies. A DOOR32.SYS or DOOR.SYS (the
  // only drop file in the node directory when there is one) is named
  // itself, as the hosts of those kinds do.
  std::string dir = "../node" + std::to_string(node) + "/", arg = dir;
  for (const char* name : {DOOR32_NAME, DOORSYS_NAME})
    if (osfind((dir + name).c_str(), nullptr)) arg = dir + name;
  execl(door.c_str(), door.c_str(), arg.c_str(), static_cast<char*>(nullptr));
  fprintf(stderr, "mindlot-host: cannot run %s\r\n", door.c_str());
  _exit(127);
}

std::string endvisit(const Tree& t, int node, const Caller& c) {
  Account after;
  // A balance that cannot be read is not shown as a balance of nothing.
  bool known = getaccount(t, c.number, &after);
  Payment p = applycredits(t, node, c.number, &after);
  releasenode(t, node);
  char paid[14], balance[14], line[200];
  ultocomma(static_cast<uint32_t>(p.credits), paid);
  if (p.failed && p.credits > 0) {
    snprintf(line, sizeof line,
             "%s won %s credits; they are not paid yet and stay in MODUSER.DAT until node %d "
             "starts again.",
             c.name.c_str(), paid, node);
    return line;
  }
  if (!known && !(p.credits > 0 && !p.failed)) {
    snprintf(line, sizeof line, "%s's credits cannot be shown: the account file cannot be read.",
             c.name.c_str());
    return line;
  }
  int32_t won = p.credits;
  ultocomma(static_cast<uint32_t>(after.credits < 0 ? -after.credits : after.credits), balance);
  if (won > 0)
    snprintf(line, sizeof line, "%s won %s credits and now has %s%s.", c.name.c_str(), paid,
             after.credits < 0 ? "-" : "", balance);
  else
    snprintf(line, sizeof line, "%s has %s%s credits.", c.name.c_str(),
             after.credits < 0 ? "-" : "", balance);
  return line;
}

const char* exitmeaning(int code) {
  switch (code) {
    case 0:
      return "the game ended";
    case 1:
      return "a start-up or file error";
    case STALL_EXIT:
      return "the caller took no output";
    case 255:
      return "the caller quit";
    case 127:
      return "the door program could not be run";
    default:
      return "ended";
  }
}

volatile sig_atomic_t relay_stop;

namespace {

constexpr int HANGUP_WAIT_MS = 10000;  // time the door gets to end after a hang-up

// Finds the screen clears in the door's output, across reads.
struct ClearFilter {
  size_t matched = 0;  // bytes of ESC [ 2 J seen so far
};

void filterclears(ClearFilter& f, const char* p, size_t n, std::string* out) {
  static const char kClear[] = "\x1b[2J";
  for (size_t i = 0; i < n; i++) {
    out->push_back(p[i]);
    if (p[i] == kClear[f.matched]) {
      if (++f.matched == sizeof kClear - 1) {
        out->append("\x1b[H");
        f.matched = 0;
      }
    } else {
      f.matched = p[i] == kClear[0] ? 1 : 0;
    }
  }
}

// Sets or clears O_NONBLOCK; the flags before.
int setnonblock(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
  return flags;
}

// Writes what the descriptor takes now from the front of buf. False when
// the descriptor has failed for good.
bool writesome(int fd, std::string* buf) {
  if (buf->empty()) return true;
  ssize_t n = write(fd, buf->data(), buf->size());
  if (n > 0) {
    buf->erase(0, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Waits up to ms for the process to end; its exit code, or -1. The wait
// is woken by the end itself (the process's pidfd turns readable), so a
// door that has closed its terminal is reaped the moment it exits; without
// a pidfd (a kernel before 5.3) it is looked for every 20 ms.
int waitexit(pid_t pid, int ms) {
  long end = nowms() + ms;
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int code = -1;
  for (;;) {
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    long left = end - nowms();
    if (r < 0 || left <= 0) break;
    struct pollfd p = {pidfd, POLLIN, 0};
    poll(&p, pidfd >= 0 ? 1 : 0, pidfd >= 0 ? static_cast<int>(left) : std::min(left, 20L));
  }
  if (pidfd >= 0) close(pidfd);
  return code;
}

// Ends the door: it gets time to end by itself, then the signals.
int reapdoor(pid_t pid) {
  int code = waitexit(pid, HANGUP_WAIT_MS);
  for (int sig : {SIGTERM, SIGKILL}) {
    if (code >= 0) break;
    kill(pid, sig);
    code = waitexit(pid, 5000);
  }
  return code;
}

// Holds the stop signals back: *saved is the mask to put back afterwards,
// *waiting the one to sleep with, which lets them through.
void holdstops(sigset_t* saved, sigset_t* waiting) {
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : STOP_SIGNALS) sigaddset(&stops, sig);
  sigprocmask(SIG_BLOCK, &stops, saved);
  *waiting = *saved;
  for (int sig : STOP_SIGNALS) sigdelset(waiting, sig);
}

}  // namespace

// The door on the caller's socket: the socket stays open across exec (the
// connection's own descriptor is close-on-exec), the door speaks telnet on
// it by itself, and this process only waits. Nothing here reads the socket
// while the door runs, so no key is taken from the door.
int runonsocket(const Tree& t, int node, const std::string& door, bool utf8, int fd,
                long stall_secs) {
  pid_t self = getpid();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The door holds the caller's connection itself, so it would outlive
    // this process should it die, playing on while the node is freed for
    // the next caller: it is hung up then, as on a pseudo-terminal whose
    // master goes. The request outlives exec.
    if (prctl(PR_SET_PDEATHSIG, SIGHUP) != 0 || getppid() != self) _exit(127);
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0 || fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) _exit(127);
    execdoor(t, node, door, utf8, stall_secs);
  }
  // One wait, woken only by the door's end (its pidfd turns readable) or a
  // stop signal. The stop signals are held back outside the wait, as in
  // runrelayed, so one that comes just before it still ends it at once.
  sigset_t saved, waiting;
  holdstops(&saved, &waiting);
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int code = -1;
  for (;;) {
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    if (r < 0) break;  // gone without a status to collect
    if (relay_stop) {
      // The host stops: the caller is hung up on as on a pseudo-terminal.
      shutdown(fd, SHUT_RDWR);
      code = reapdoor(pid);
      break;
    }
    // Without a pidfd (a kernel before 5.3) the end is looked for five
    // times a second.
    struct pollfd p = {pidfd, POLLIN, 0};
    struct timespec tick = {0, 200000000};
    ppoll(&p, pidfd >= 0 ? 1 : 0, pidfd >= 0 ? nullptr : &tick, &waiting);
  }
  if (pidfd >= 0) close(pidfd);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return code;
}

// The relay is one loop over non-blocking descriptors that sleeps in one
// poll until something can move, with a timeout only while output waits
// for the caller. Keys wait in a buffer of RELAY_KEYS_MAX bytes and output
// in one of about RELAY_OUT_MAX: a full buffer stops the reading of its
// source (the door then waits in its terminal write, the caller's client
// in its TCP send), never the relay, so neither side can stop the other
// from being served. Output the caller takes none of for ends.stall_ms is
// a caller who is gone. The stop signals are held back outside the poll,
// so one that comes between the test of relay_stop and the sleep still
// ends it at once.
int runrelayed(const Tree& t, int node, const std::string& door, bool utf8, int rows, int cols,
               RelayEnds& ends, bool* gone) {
  constexpr size_t RELAY_KEYS_MAX = 4096, RELAY_OUT_MAX = 65536;
  *gone = false;
  // The door's terminal starts raw, so keys typed before the door has set
  // it up are neither echoed nor changed by the line discipline.
  int master = -1;
  pid_t pid = ptyfork(static_cast<uint16_t>(rows), static_cast<uint16_t>(cols), true, &master);
  if (pid < 0) return -1;
  if (pid == 0) execdoor(t, node, door, utf8);
  sigset_t saved, waiting;
  holdstops(&saved, &waiting);
  setnonblock(master, true);
  int in_flags = setnonblock(ends.in_fd, true);
  int out_flags = setnonblock(ends.out_fd, true);

  ClearFilter f;
  std::string keys = ends.ahead, out, shown;
  out.swap(ends.pending);
  bool door_done = false;
  long stalled_since = nowms();
  // Whether the relay has waited for room for what it holds since then. A
  // relay kept from running (a busy machine) that has not yet offered the
  // caller what it holds tries once more before it calls the caller
  // stalled; one that has waited does not, since a socket reports room only
  // once a good part of its buffer is free, and a write into the little
  // that is would make a caller who takes nothing look like one who does,
  // for as long as the kernel's buffers (megabytes) take to fill.
  bool offered = false;
  while (!(door_done && out.empty())) {
    if (relay_stop) *gone = true;
    if (*gone) break;
    long now = nowms();
    if (out.empty()) {
      stalled_since = now;
      offered = false;
    }
    if (now - stalled_since >= ends.stall_ms) {
      size_t before = out.size();
      bool failed = !offered && !writesome(ends.out_fd, &out);
      if (!failed && out.size() < before) {
        stalled_since = now;
        continue;
      }
      *gone = true;
      ends.stalled = !failed;  // takes no output: as good as gone
      break;
    }
    short door_events = static_cast<short>((!door_done && out.size() < RELAY_OUT_MAX ? POLLIN : 0) |
                                           (!door_done && !keys.empty() ? POLLOUT : 0));
    short in_events = keys.size() < RELAY_KEYS_MAX ? POLLIN : 0;
    short out_events = out.empty() ? 0 : POLLOUT;
    struct pollfd p[3] = {{door_events ? master : -1, door_events, 0},
                          {in_events ? ends.in_fd : -1, in_events, 0},
                          {out_events ? ends.out_fd : -1, out_events, 0}};
    struct timespec ts, *timeout = nullptr;
    if (!out.empty()) {
      long left = stalled_since + ends.stall_ms - now;
      ts = {left / 1000, (left % 1000) * 1000000L};
      timeout = &ts;
    }
    if (ppoll(p, 3, timeout, &waiting) < 0) continue;  // a signal: relay_stop is looked at
    if (out_events) offered = true;
    // What is read is written on at once, without a poll between: a key
    // costs the relay one wake, its read and its write each way.
    if ((p[0].revents & POLLOUT) && !writesome(master, &keys)) keys.clear();
    if ((p[0].revents & (POLLHUP | POLLERR)) && !(door_events & POLLIN)) {
      keys.clear();  // the door is gone; what it still wrote is read once there is room
    } else if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        shown.clear();
        filterclears(f, buf, static_cast<size_t>(n), &shown);
        bool queued = !out.empty();
        ends.tocaller(ends.ctx, shown.data(), shown.size(), &out);
        size_t now_queued = out.size();
        if (!queued && now_queued > 0) {
          if (!writesome(ends.out_fd, &out)) *gone = true;
          if (out.size() < now_queued) {
            stalled_since = nowms();
            offered = false;
          }
        }
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        door_done = true;  // the door has ended and closed its terminal
        keys.clear();
      }
    }
    if (p[1].revents) {
      char buf[4096];
      ssize_t n = read(ends.in_fd, buf, sizeof buf);
      if (n > 0) {
        bool waiting_keys = !keys.empty();
        *gone = !ends.fromcaller(ends.ctx, buf, static_cast<size_t>(n), &keys, &out);
        if (!*gone && !waiting_keys && !door_done && !writesome(master, &keys)) keys.clear();
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        *gone = true;
      }
    }
    if (p[2].revents) {
      size_t before = out.size();
      if (!writesome(ends.out_fd, &out)) *gone = true;
      if (out.size() < before) {
        stalled_since = nowms();
        offered = false;
      }
    }
  }
  if (in_flags >= 0) fcntl(ends.in_fd, F_SETFL, in_flags);
  if (out_flags >= 0) fcntl(ends.out_fd, F_SETFL, out_flags);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (*gone) {
    close(master);  // hangs the door up
    master = -1;
  }
  ends.pending.swap(out);
  int code = reapdoor(pid);
  if (master >= 0) close(master);
  return code;
}
