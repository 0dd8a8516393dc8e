// A crash at a chosen step: runs a function in a child process that dies,
// as by kill -9, at a given call of the file layer (osfaulthook), so a test
// can show what the next node finds after a node killed at each step.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

namespace killat {

// The calls of the file layer seen in the child, and the one it dies at
// (from 1).
inline long calls_seen, kill_at;

inline void killhere() {
  if (++calls_seen == kill_at) raise(SIGKILL);
}

}  // namespace killat

// Runs f in a child process that is killed at its at-th call of the file
// layer; true when it was killed, false when f ran to its end first.
template <typename F>
bool killedat(long at, F f) {
  pid_t pid = fork();
  if (pid == 0) {
    killat::calls_seen = 0;
    killat::kill_at = at;
    osfaulthook = killat::killhere;
    f();
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
}
