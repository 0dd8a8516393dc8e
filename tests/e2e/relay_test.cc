// The host's relay between a door on its pseudo-terminal and a caller on a
// socket, run on both of its loops (io_uring and the ppoll fallback) with
// stand-in doors: what neither side can do to the other (flood it, take
// nothing from it), the door ending with its output still on the way, the
// caller hanging up, and the host stopping.
#include <gtest/gtest.h>
#include <liburing.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "hosttool.h"
#include "kit/hosttree.h"
#include "platform/platform.h"

namespace {

// Whether this kernel gives a process an io_uring at all (a container's
// seccomp filter or kernel.io_uring_disabled may refuse it).
bool ringhere() {
  io_uring ring;
  if (io_uring_queue_init(4, &ring, 0) != 0) return false;
  io_uring_queue_exit(&ring);
  return true;
}

// A relay over a socket pair to a stand-in door (a shell script), on the
// loop the case names; the test plays the caller on the other end.
struct RelayCase {
  bool poll;
  HostTree tree{1};
  int sv[2] = {-1, -1};
  RelayEnds ends = {-1, -1, relaykeysasis, relayoutasis, nullptr, "", "", 10000, false};

  explicit RelayCase(bool use_poll, const std::string& script) : poll(use_poll) {
    tree.write("door/standin", "#!/bin/sh\n" + script);
    chmod(tree.path("door/standin").c_str(), 0755);
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) sv[0] = sv[1] = -1;
    ends.in_fd = ends.out_fd = sv[0];
  }
  ~RelayCase() {
    for (int fd : sv)
      if (fd >= 0) close(fd);
    unsetenv(RELAY_ENV);
  }
  // Little room in the socket's buffers, so that output waits in the relay.
  void smallbuffers() {
    int room = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  // Runs the relay to its end: the door's exit code; *ms its time.
  int run(bool* gone, long* ms) {
    if (poll)
      setenv(RELAY_ENV, "poll", 1);
    else
      unsetenv(RELAY_ENV);
    Tree t;
    t.root = tree.root;
    t.nodes = tree.nodes;
    long start = nowms();
    int code = runrelayed(t, 1, tree.path("door/standin"), false, 24, 80, ends, gone);
    *ms = nowms() - start;
    return code;
  }
  // The loop that ran is the one asked for, wherever a ring can be had.
  void checkloop() const {
    if (poll) {
      EXPECT_FALSE(ends.ring);
    } else if (ringhere()) {
      EXPECT_TRUE(ends.ring) << "io_uring is given here, but the relay did not run on it";
    }
  }
  // Everything the caller's end reads until the relay's end is closed.
  std::string readall() {
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
  }
};

// Reads the caller's end until want has come (or 10 s have passed).
bool waitfor(int fd, const std::string& want, std::string* got) {
  long end = nowms() + 10000;
  while (got->find(want) == std::string::npos && nowms() < end) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(end - nowms())) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got->append(buf, static_cast<size_t>(n));
  }
  return got->find(want) != std::string::npos;
}

class Relay : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Loops, Relay, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Poll" : "Ring");
                         });

TEST_P(Relay, KeysInOutputOutAndTheDoorsExitCode) {
  // The door's terminal is raw: the line comes back as typed, and the
  // door's bytes pass unchanged (a clear gets no ESC [ H added: the door
  // sends its own).
  RelayCase c(GetParam(), "read line\nprintf 'got %s|\\033[2J|' \"$line\"\nexit 3\n");
  ASSERT_EQ(write(c.sv[1], "hello\n", 6), 6);
  bool gone = true;
  long ms;
  int code = c.run(&gone, &ms);
  shutdown(c.sv[0], SHUT_WR);
  EXPECT_EQ(code, 3);
  EXPECT_FALSE(gone);
  EXPECT_EQ(c.readall(), "got hello|\x1b[2J|");
  c.checkloop();
}

TEST_P(Relay, ADoorFloodingACallerWhoTakesNothingIsStalled) {
  RelayCase c(GetParam(), "exec yes 0123456789abcdefghijklmnopqrstuvwxyz\n");
  c.smallbuffers();
  c.ends.stall_ms = 300;
  bool gone = false;
  long ms;
  c.run(&gone, &ms);
  EXPECT_TRUE(gone);
  EXPECT_TRUE(c.ends.stalled);
  // The buffers fill at once; then the limit runs out, and the door is
  // hung up.
  EXPECT_GE(ms, 300);
  EXPECT_LT(ms, 5000);
  EXPECT_LE(c.ends.pending.size(), 65536u + 2 * 4096u);
  c.checkloop();
}

TEST_P(Relay, ACallerFloodingKeysTheDoorDoesNotReadCannotStopItsOutput) {
  // The door reads no key: its terminal's input fills, then the relay's
  // keys, then the socket; its output still comes, and its end ends the
  // relay.
  RelayCase c(GetParam(), "printf first; sleep 0.3; printf last; exit 0\n");
  std::string keys(4096, 'k');
  size_t flooded = 0;
  for (;;) {
    ssize_t n = send(c.sv[1], keys.data(), keys.size(), MSG_DONTWAIT);
    if (n <= 0) break;
    flooded += static_cast<size_t>(n);
  }
  ASSERT_GT(flooded, 8192u);
  bool gone = true;
  long ms;
  int code = c.run(&gone, &ms);
  shutdown(c.sv[0], SHUT_WR);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(gone);
  EXPECT_EQ(c.readall(), "firstlast");
  EXPECT_LT(ms, 5000);
  c.checkloop();
}

TEST_P(Relay, ADoorThatEndsWithOutputOnTheWayHasItAllDelivered) {
  // 80 KB fit in the terminal's buffer and the relay's: the door writes
  // them all, says it is done and ends before the caller reads a byte.
  RelayCase c(GetParam(), "yes abcdefghi | head -c 81920\ntouch ended\nexit 0\n");
  c.smallbuffers();
  std::string ended = c.tree.path("door/ended");
  std::string got;
  std::atomic<bool> door_was_done{false};
  std::thread caller([&] {
    long end = nowms() + 10000;
    while (access(ended.c_str(), F_OK) != 0 && nowms() < end) sleepms(5);
    door_was_done = access(ended.c_str(), F_OK) == 0;
    got = c.readall();
  });
  bool gone = true;
  long ms;
  int code = c.run(&gone, &ms);
  shutdown(c.sv[0], SHUT_WR);
  caller.join();
  EXPECT_TRUE(door_was_done);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(gone);
  std::string want;
  while (want.size() < 81920) want += "abcdefghi\n";
  want.resize(81920);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  c.checkloop();
}

TEST_P(Relay, ACallerWhoHangsUpEndsTheDoor) {
  RelayCase c(GetParam(), "exec cat\n");
  std::string got;
  bool echoed = false;
  std::thread caller([&] {
    if (write(c.sv[1], "ping", 4) != 4) return;
    echoed = waitfor(c.sv[1], "ping", &got);
    shutdown(c.sv[1], SHUT_RDWR);
  });
  bool gone = false;
  long ms;
  c.run(&gone, &ms);
  caller.join();
  EXPECT_TRUE(echoed) << got;
  EXPECT_TRUE(gone);
  EXPECT_FALSE(c.ends.stalled);
  EXPECT_LT(ms, 5000);  // the door is hung up, not waited for
  c.checkloop();
}

void onterm(int) {
  relay_stop = 1;
}

TEST_P(Relay, AStopOfTheHostEndsItAtOnce) {
  RelayCase c(GetParam(), "exec cat\n");
  struct sigaction sa = {}, before;
  sa.sa_handler = onterm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, &before);
  relay_stop = 0;
  pthread_t relay = pthread_self();
  std::string got;
  bool echoed = false;
  std::thread host([&] {
    // Only the relay's thread takes the signal, in its wait.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    if (write(c.sv[1], "ping", 4) != 4) return;
    echoed = waitfor(c.sv[1], "ping", &got);
    pthread_kill(relay, SIGTERM);
  });
  bool gone = false;
  long ms;
  c.run(&gone, &ms);
  host.join();
  sigaction(SIGTERM, &before, nullptr);
  bool stopped = relay_stop;
  relay_stop = 0;
  EXPECT_TRUE(echoed) << got;
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(gone);
  EXPECT_FALSE(c.ends.stalled);
  EXPECT_LT(ms, 5000);
  c.checkloop();
}

// Where the kernel refuses io_uring (here a seccomp filter, as in a
// container, makes io_uring_setup fail with EPERM) the relay starts on
// the ppoll loop and serves the caller all the same.
TEST(RelayFallback, ARingRefusedAtTheStartLeavesThePollLoop) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                              filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
      _exit(10);
    if (ringhere()) _exit(11);  // the filter did not take
    int code;
    bool gone = true;
    {
      RelayCase c(false, "read line\nprintf 'got %s' \"$line\"\nexit 3\n");
      if (write(c.sv[1], "hello\n", 6) != 6) _exit(12);
      long ms;
      code = c.run(&gone, &ms);
      shutdown(c.sv[0], SHUT_WR);
      if (c.ends.ring) _exit(13);
      if (c.readall() != "got hello") _exit(14);
    }
    _exit(code == 3 && !gone ? 0 : 15);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  // qemu-user installs no seccomp filter for the program it runs, nor does
  // a kernel built without them: nothing can refuse the ring here.
  if (WEXITSTATUS(st) == 10) GTEST_SKIP() << "no seccomp filter can be installed here";
  EXPECT_EQ(WEXITSTATUS(st), 0) << "10: no filter, 11: ring still given, 12: no write, "
                                   "13: ran on a ring, 14: wrong output, 15: wrong end";
}

}  // namespace
