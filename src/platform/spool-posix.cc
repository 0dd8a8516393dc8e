// The league's spool on POSIX: appending to the mailer's flow files and
// the process id that the mailer's busy flags hold.
//
// A flow file is shared with the mailer, so a line is added with one
// write(2) on a descriptor opened O_APPEND: the kernel puts the whole line
// at the end of the file as it is at that moment, never over or inside a
// line that another writer has just added. The busy flag that the league
// holds meanwhile (game/league.cc) keeps the mailer from reading the file
// half written.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

int osopenappend(const char* path, uint32_t mode, const char** why) {
  int fd = open(
      path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    if (why) *why = strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = "not a regular file";
    close(fd);
    return -1;
  }
  // A file just made gets exactly the mode, whatever the umask.
  if (st.st_size == 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    if (why) *why = strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

long osgetpid() {
  return static_cast<long>(getpid());
}

bool osprocessalive(long pid) {
  // Signal 0 tests for the process: EPERM means it is there, another
  // user's.
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}
