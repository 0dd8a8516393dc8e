// Locked read-modify-writes of one node record by many processes at once,
// as every node's door and the host do: none may fail and none may be lost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "kit/hosttree.h"
#include "node/node.h"
#include "platform/platform.h"

namespace {

TEST(NodeFile, SixtyFourProcessesOnOneRecordNeverFail) {
  constexpr int kProcesses = 64, kChanges = 40;
  HostTree tree(2);
  std::string path = tree.path("ctrl/NODE.DAB");
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcesses; p++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The real sleep: the attempts' spacing is what is under test. Each
      // process opens the file itself, as each node does, so that the
      // locks are its own.
      platform = kHostPlatform;
      int h = osopen(path.c_str(), OPEN_RDWR | SHARE_DENY_NONE);
      int failed = h < 0 ? kChanges : 0;
      for (int i = 0; i < kChanges && h >= 0; i++) {
        NodeRecord r;
        if (!readnodefrom(h, 2, &r, true)) {
          failed++;
          continue;
        }
        r.user = static_cast<uint16_t>(r.user + 1);
        if (!writenodeto(h, 2, r)) failed++;
      }
      _exit(failed > 100 ? 100 : failed);
    }
    kids.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    failed += WIFEXITED(status) ? WEXITSTATUS(status) : kChanges;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(tree.node(2).user, kProcesses * kChanges);
}

}  // namespace
