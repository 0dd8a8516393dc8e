/*
 * Tests the door under process-wide conditions: ScopedCwd changes the working directory of the
 * test process itself, while the size limit and the real lock wait are set only in forked
 * children, so the parent keeps its own. Results travel back as exit statuses, so a gtest failure
 * recorded inside a child is not seen by the parent.
 */
#include "kit/doordir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

ScopedCwd::ScopedCwd(const std::string& dir) {
  char buf[4096];
  // When getcwd fails, saved stays empty and neither the constructor nor the destructor changes
  // directory.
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

std::vector<int> atonce(int count, const std::function<int(int)>& fn) {
  std::vector<int> codes;
  int go[2];
  if (pipe(go) != 0) return codes;
  std::vector<pid_t> pids;
  for (int i = 0; i < count; i++) {
    pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      platform.sharewait = kHostPlatform.sharewait;
      // Each child must close its own copy of the write end, or its read would never see the end
      // of file.
      close(go[1]);
      // The pipe's end, when the parent closes it, starts every child.
      char b;
      if (read(go[0], &b, 1) != 0) _exit(4);
      _exit(fn(i));
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : pids) {
    int status = 0;
    bool done = waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    codes.push_back(done ? WEXITSTATUS(status) : -1);
  }
  return codes;
}
