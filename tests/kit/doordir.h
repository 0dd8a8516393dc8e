// The door's own files in tests: a test that runs in the door directory,
// where the door opens MINDLOT.CFG, QUE\n.QUE and MINDLOT.DAT by relative
// names, a disk that fills up part way through a write, and nodes that
// race for the door's files.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Changes into dir for the object's lifetime; declare it after the tree
// that holds dir, so the old directory is back before the tree goes.
struct ScopedCwd {
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  std::string saved;
};

// Runs fn in a child process in which no file can grow beyond bytes, as
// on a full disk: a write past it fails. Returns fn's result (0 to 255),
// or -1 when the child did not end normally.
int withfulldisk(long bytes, const std::function<int()>& fn);

// Runs fn(0) to fn(count - 1) in child processes that all start at once,
// as nodes racing for the same file, each waiting for its locks in real
// time. Returns each child's result (0 to 255), -1 for one that did not
// end normally; fewer than count when the processes could not be made.
std::vector<int> atonce(int count, const std::function<int(int)>& fn);
