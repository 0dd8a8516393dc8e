#include "kit/doordir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

ScopedCwd::ScopedCwd(const std::string& dir) {
  char buf[4096];
  if (getcwd(buf, sizeof buf)) saved = buf;
  if (saved.empty() || chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot change into " << dir;
}

ScopedCwd::~ScopedCwd() {
  if (!saved.empty() && chdir(saved.c_str()) != 0) ADD_FAILURE() << "cannot change back";
}

int withfulldisk(long bytes, const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    struct rlimit lim = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    setrlimit(RLIMIT_FSIZE, &lim);
    _exit(fn());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
