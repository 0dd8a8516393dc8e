// One caller's visit to the door, the part that play and serve share: the
// node marked as running the door, the drop file, the door started in its
// directory (on the caller's socket here; on a pseudo-terminal in
// relay.cc) and afterwards the credits paid and the node freed.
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
#include "session/dropfile.h"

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
  for (const DropFormat& f : DROP_FORMATS)
    if (!f.node_files && osfind((dir + f.file).c_str(), nullptr)) arg = dir + f.file;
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

}  // namespace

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
