// What the platform's open does with names that are not regular files, and
// the two kinds of whole-file share lock: flock, and the POSIX whole-file
// locks that a network file system makes of it (MINDLOT_LOCKS=posix).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "game/game.h"
#include "host/host.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "node/node.h"
#include "platform/platform.h"
#include "session/sysdrop.h"

namespace {

// Sets MINDLOT_LOCKS for the life of the object.
struct LockMode {
  explicit LockMode(const char* mode) { setenv("MINDLOT_LOCKS", mode, 1); }
  ~LockMode() { unsetenv("MINDLOT_LOCKS"); }
};

// Runs fn in a child process; its result (0 to 255), or -1.
int inchild(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Ends the test binary when an open hangs, so a hang fails in seconds.
struct HangGuard {
  HangGuard() { alarm(10); }
  ~HangGuard() { alarm(0); }
};

class OpenFileTest : public DoorTest {
 protected:
  HostTree tree{1};
  int sock = -1;
  void TearDown() override {
    if (sock >= 0) close(sock);
    DoorTest::TearDown();
  }
  // Puts a FIFO in the place of the file rel.
  std::string fifo(const std::string& rel) {
    tree.remove(rel);
    EXPECT_EQ(mkfifo(tree.path(rel).c_str(), 0666), 0);
    return tree.path(rel);
  }
  // Puts a listening socket in the place of the file rel.
  std::string socketfile(const std::string& rel) {
    tree.remove(rel);
    std::string path = tree.path(rel);
    sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a {};
    a.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof a.sun_path);
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(sock, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
    return path;
  }
  // Puts a link to a device in the place of the file rel.
  std::string devicelink(const std::string& rel) {
    tree.remove(rel);
    EXPECT_EQ(symlink("/dev/zero", tree.path(rel).c_str()), 0);
    return tree.path(rel);
  }
};

const char kNotAFile[] = ": not a regular file but a FIFO, a device or a socket";

TEST_F(OpenFileTest, OnlyRegularFilesOpen) {
  tree.write("door/MINDLOT.CFG", "x");
  std::string pipe = fifo("data/MSGS/N001.MSG");
  struct {
    const char* what;
    std::string path;
    unsigned mode;
    int error;  // 0: opens
  } kCases[] = {
      {"a regular file", tree.path("door/MINDLOT.CFG"), OPEN_READ | SHARE_DENY_NONE, 0},
      {"a FIFO read", pipe, OPEN_READ | SHARE_DENY_WRITE, DOSERR_NOT_A_FILE},
      {"a FIFO written with no reader", pipe, OPEN_WRITE | OPEN_APPEND | SHARE_DENY_ALL,
       DOSERR_NOT_A_FILE},
      {"a FIFO read and written", pipe, OPEN_RDWR | SHARE_DENY_ALL, DOSERR_NOT_A_FILE},
      {"a FIFO with create", pipe, OPEN_WRITE | OPEN_CREATE | OPEN_APPEND, DOSERR_NOT_A_FILE},
      {"a FIFO by its DOS name", tree.root + "\\DATA\\msgs\\n001.msg", OPEN_READ,
       DOSERR_NOT_A_FILE},
      {"a link to a device", devicelink("data/USER/NAME.DAT"), OPEN_READ | SHARE_DENY_WRITE,
       DOSERR_NOT_A_FILE},
      {"a device", "/dev/null", OPEN_RDWR | SHARE_DENY_NONE, DOSERR_NOT_A_FILE},
      {"a socket", socketfile("node1/XTRN.DAT"), OPEN_READ | SHARE_DENY_WRITE, DOSERR_NOT_A_FILE},
      {"a directory", tree.path("door"), OPEN_READ | SHARE_DENY_NONE, DOSERR_ACCESS_DENIED},
  };
  HangGuard guard;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FileHandle h(osopen(c.path.c_str(), c.mode));
    if (c.error == 0) {
      EXPECT_TRUE(h.ok());
    } else {
      EXPECT_FALSE(h.ok());
      EXPECT_EQ(oserror(), c.error);
    }
  }
}

// A stream opened whole refuses what osopen refuses, though a short file
// is read with no look at its kind, and one longer than the buffer is read
// on from its handle.
TEST_F(OpenFileTest, AStreamOpenedWholeTakesOnlyRegularFiles) {
  std::string longer(sizeof(TextFile::buf) + 10, 'x');
  longer += "\r\nend\r\n";
  tree.write("door/SHORT.TXT", "one\r\ntwo\r\n");
  tree.write("door/EMPTY.TXT", "");
  tree.write("door/LONG.TXT", longer);
  tree.write("door/EXACT.TXT", std::string(sizeof(TextFile::buf), 'y'));
  std::string pipe = fifo("data/MSGS/N001.MSG");
  struct {
    const char* what;
    std::string path;
    int error;              // 0: opens
    const char* last_line;  // its last line when it opens
  } kCases[] = {
      {"a short file", tree.path("door/SHORT.TXT"), 0, "two\n"},
      {"by its DOS name", tree.root + "\\DOOR\\short.txt", 0, "two\n"},
      {"an empty file", tree.path("door/EMPTY.TXT"), 0, ""},
      {"a file longer than the buffer", tree.path("door/LONG.TXT"), 0, "end\n"},
      {"a file of exactly the buffer", tree.path("door/EXACT.TXT"), 0, nullptr},
      {"a FIFO without a writer", pipe, DOSERR_NOT_A_FILE, nullptr},
      {"a link to an endless device", devicelink("data/USER/NAME.DAT"), DOSERR_NOT_A_FILE, nullptr},
      {"an empty device", "/dev/null", DOSERR_NOT_A_FILE, nullptr},
      {"a directory", tree.path("door"), DOSERR_ACCESS_DENIED, nullptr},
      {"nothing", tree.path("door/NONE.TXT"), DOSERR_FILE_NOT_FOUND, nullptr},
  };
  HangGuard guard;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TextFile f;
    bool opened = textopen(f, c.path.c_str());
    if (c.error != 0) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(oserror(), c.error);
      EXPECT_FALSE(textgets(f, nullptr, 0));
      continue;
    }
    ASSERT_TRUE(opened);
    std::string last;
    size_t total = 0;
    char line[8192];
    while (textgets(f, line, sizeof line)) {
      last = line;
      total += last.size();
    }
    if (c.last_line) {
      EXPECT_EQ(last, c.last_line);
    } else {
      EXPECT_EQ(total, sizeof(TextFile::buf));
    }
    EXPECT_FALSE(textgets(f, line, sizeof line));
  }
}

TEST_F(OpenFileTest, NopenSaysSoAtOnce) {
  std::string pipe = fifo("data/MSGS/N001.MSG");
  HangGuard guard;
  EXPECT_EQ(nopen(pipe.c_str(), NOPEN_RDWR), -1);
  EXPECT_EQ(oserror(), DOSERR_NOT_A_FILE);
  EXPECT_EQ(fake.sleep_ms, 0u);
  EXPECT_EQ(fake.screen, "\r\n" + pipe + kNotAFile + "\r\n");
}

// Each host file the door opens at start, replaced: the door ends with its
// message for the file and the line that tells why.
TEST_F(OpenFileTest, TheDoorSaysWhichFileIsNoFile) {
  struct {
    const char* file;
    const char* dosname;  // as the door names it
  } kCases[] = {
      {"node1/XTRN.DAT", "XTRN.DAT"},
      {"ctrl/NODE.DAB", "../ctrl/NODE.DAB"},
      {"data/USER/NAME.DAT", "../data/USER/NAME.DAT"},
  };
  HangGuard guard;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    doorreset();
    fake.screen.clear();
    tree.drop(Drop());
    tree.write("ctrl/NODE.DAB", std::string(NODE_RECORD_SIZE, '\0'));
    tree.users({"Test Caller"});
    fifo(c.file);
    snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.nodedir(1).c_str());
    EXPECT_FALSE(loadsession());
    std::string why = tree.nodedir(1) + c.dosname + kNotAFile;
    EXPECT_NE(fake.screen.find(why), std::string::npos) << visible(fake.screen);
    tree.remove(c.file);
  }
}

TEST_F(OpenFileTest, OtherHostsDropFilesToo) {
  HangGuard guard;
  for (uint8_t kind : {DROP_DOOR32, DROP_DOORSYS}) {
    std::string pipe = fifo("node1/DOOR.SYS");
    SysDrop d;
    Failure err;
    EXPECT_FALSE(readsysdrop(kind, pipe.c_str(), &d, &err));
    EXPECT_EQ(std::string(err.text), "Can't open " + pipe + "\n" + pipe + kNotAFile + "\n");
  }
}

class LockKindTest : public DoorTest {
 protected:
  HostTree tree{2};
  std::string path(const char* name) const { return tree.path(name); }
};

// The same opens against the same holders, under both kinds of lock.
TEST_F(LockKindTest, WhereTheKindsDiffer) {
  tree.write("door/MINDLOT.LCK", "");
  tree.write("data/MSGS/N001.MSG", "hi");
  for (const char* mode : {"flock", "posix"}) {
    SCOPED_TRACE(mode);
    bool posix = strcmp(mode, "posix") == 0;
    LockMode m(mode);
    // A record lock of another node on NODE.DAB meets a whole-file lock
    // there only as a network file system carries them out: the reason
    // NODE.DAB is always opened deny-none.
    {
      FileHandle node(osopen(path("ctrl/NODE.DAB").c_str(), OPEN_RDWR | SHARE_DENY_NONE));
      ASSERT_TRUE(oslock(node.h, 0, NODE_RECORD_SIZE));
      FileHandle reader(osopen(path("ctrl/NODE.DAB").c_str(), OPEN_READ | SHARE_DENY_WRITE));
      EXPECT_EQ(reader.ok(), !posix);
      if (posix) {
        EXPECT_EQ(oserror(), DOSERR_SHARING);
      }
      FileHandle other(osopen(path("ctrl/NODE.DAB").c_str(), OPEN_RDWR | SHARE_DENY_NONE));
      EXPECT_TRUE(oslock(other.h, NODE_RECORD_SIZE, NODE_RECORD_SIZE));
    }
    // An exclusive lock asked for with read access only, as the high
    // score's lock is: it holds against a second one in both kinds.
    {
      FileHandle a(osopen(path("door/MINDLOT.LCK").c_str(), OPEN_READ | SHARE_DENY_ALL));
      ASSERT_TRUE(a.ok());
      FileHandle b(osopen(path("door/MINDLOT.LCK").c_str(), OPEN_READ | SHARE_DENY_ALL));
      EXPECT_FALSE(b.ok());
      EXPECT_EQ(oserror(), DOSERR_SHARING);
      char c;
      EXPECT_EQ(osread(a.h, &c, 1), 0);
    }
    // A sysop's flock(1) on a message file holds it against flock only.
    {
      int fd = open(path("data/MSGS/N001.MSG").c_str(), O_RDONLY);
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
      FileHandle h(osopen(path("data/MSGS/N001.MSG").c_str(), OPEN_READ | SHARE_DENY_WRITE));
      EXPECT_EQ(h.ok(), posix);
      close(fd);
    }
  }
}

// A node that may only read the lock file, as another user: run in a child
// that gives up root, so the test holds when the tests run as root.
TEST_F(LockKindTest, AnExclusiveLockNeedsWriteAccessOnlyAsNfsDoes) {
  tree.write("door/MINDLOT.LCK", "");
  for (const char* dir : {"", "/door"}) ASSERT_EQ(chmod((tree.root + dir).c_str(), 0755), 0);
  ASSERT_EQ(chmod(path("door/MINDLOT.LCK").c_str(), 0444), 0);
  std::string lockfile = path("door/MINDLOT.LCK");
  for (const char* mode : {"flock", "posix"}) {
    SCOPED_TRACE(mode);
    LockMode m(mode);
    int status = inchild([&] {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 9;
      FileHandle h(osopen(lockfile.c_str(), OPEN_READ | SHARE_DENY_ALL));
      if (h.ok()) return 0;
      return oserror() == DOSERR_ACCESS_DENIED ? 1 : 2;
    });
    // Read access serves a local flock; the POSIX lock that a network file
    // system takes needs write access and is refused, never taken weaker.
    EXPECT_EQ(status, strcmp(mode, "flock") == 0 ? 0 : 1);
  }
}

}  // namespace
