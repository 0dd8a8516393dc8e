// Files shared with other nodes: DOS paths, share modes against a file that
// another process really holds, nopen's retries, the idle wait, find-first.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "host/host.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "platform/platform.h"
#include "term/input.h"
#include "term/output.h"

namespace {

// Another process that holds a file until it is released: another node's
// open through the same layer, so it takes the same kind of lock.
struct Holder {
  pid_t pid = -1;
  Holder(const std::string& path, int how) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      int h = osopen(path.c_str(),
                     how == LOCK_SH ? OPEN_READ | SHARE_DENY_WRITE : OPEN_RDWR | SHARE_DENY_ALL);
      char c = h >= 0;
      if (write(ready[1], &c, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char c;
    close(ready[1]);
    if (read(ready[0], &c, 1) != 1 || c != 1) release();
    close(ready[0]);
  }
  void release() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~Holder() { release(); }
};

class FileTest : public DoorTest {
 protected:
  HostTree tree{1};
  std::string msg;
  void SetUp() override {
    DoorTest::SetUp();
    msg = tree.path("data/MSGS/N001.MSG");
    tree.write("data/MSGS/N001.MSG", "hello");
  }
};

TEST_F(FileTest, DosPathsResolveWithoutRegardToCase) {
  tree.write("door/pack/17.que", "x");
  char out[4096];
  std::string dos = tree.root + "\\DOOR\\PACK\\17.QUE";
  ASSERT_TRUE(osresolve(dos.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), tree.path("door/pack/17.que"));
  // A missing file keeps its spelling, so it can be created there.
  dos = tree.root + "\\Door\\NEW.DAT";
  ASSERT_TRUE(osresolve(dos.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), tree.path("door/NEW.DAT"));
  int h = osopen((tree.root + "\\Door\\Pack\\17.Que").c_str(), OPEN_READ | SHARE_DENY_NONE);
  EXPECT_GE(h, 0);
  osclose(h);
}

TEST_F(FileTest, ShareModesAgainstAnotherProcess) {
  struct {
    int held;  // how the other process holds the file
    unsigned mode;
    int error;  // 0: opens
  } kCases[] = {
      {LOCK_SH, OPEN_READ | SHARE_DENY_WRITE, 0},  // readers share
      {LOCK_SH, OPEN_RDWR | SHARE_DENY_ALL, DOSERR_SHARING},
      {LOCK_SH, OPEN_WRITE | SHARE_DENY_ALL, DOSERR_SHARING},
      {LOCK_EX, OPEN_READ | SHARE_DENY_WRITE, DOSERR_SHARING},
      {LOCK_EX, OPEN_RDWR | SHARE_DENY_NONE, 0},  // deny-none takes no share lock
  };
  for (const auto& c : kCases) {
    Holder other(msg, c.held);
    int h = osopen(msg.c_str(), c.mode);
    if (c.error == 0) {
      EXPECT_GE(h, 0) << c.mode;
    } else {
      EXPECT_EQ(h, -1) << c.mode;
      EXPECT_EQ(oserror(), c.error) << c.mode;
    }
    osclose(h);
  }
}

TEST_F(FileTest, RefusedOpenLeavesTheFileAlone) {
  Holder other(msg, LOCK_SH);
  EXPECT_EQ(osopen(msg.c_str(), OPEN_WRITE | OPEN_TRUNC | SHARE_DENY_ALL), -1);
  EXPECT_EQ(tree.read("data/MSGS/N001.MSG"), "hello");
}

TEST_F(FileTest, NopenSharesReaders) {
  Holder other(msg, LOCK_SH);
  FileHandle h(nopen(msg.c_str(), NOPEN_READ));
  EXPECT_TRUE(h.ok());
  EXPECT_EQ(fake.sleep_ms, 0u);
  EXPECT_EQ(fake.screen, "");
}

TEST_F(FileTest, NopenWaitsOutAHolderWithTheCollisionLine) {
  Holder other(msg, LOCK_EX);
  // The other node lets go during the 20th pause: 11 attempts at once and
  // 19 after pauses were refused before the open succeeds.
  int sleeps = 0;
  uint32_t start_ticks = clockticks();
  fake.onsleep = [&] {
    if (clockticks() != start_ticks) {
      start_ticks = clockticks();
      if (++sleeps == 20) other.release();
    }
  };
  FileHandle h(nopen(msg.c_str(), NOPEN_RDWR));
  EXPECT_TRUE(h.ok());
  EXPECT_EQ(fake.screen, "\r\nNOPEN COLLISION - File: " + msg + " Count: 30\r\n");
}

TEST_F(FileTest, NopenShortHoldIsQuiet) {
  Holder other(msg, LOCK_EX);
  int ticks = 0;
  uint32_t last = clockticks();
  fake.onsleep = [&] {
    if (clockticks() != last && ++ticks == 5) other.release();
    last = clockticks();
  };
  FileHandle h(nopen(msg.c_str(), NOPEN_RDWR));
  EXPECT_TRUE(h.ok());
  EXPECT_EQ(fake.screen, "");  // 15 refusals: below the collision line's 26
}

TEST_F(FileTest, NopenGivesUpAfter51Attempts) {
  Holder other(msg, LOCK_EX);
  int64_t before = fake.now_ms;
  EXPECT_EQ(nopen(msg.c_str(), NOPEN_RDWR), -1);
  EXPECT_EQ(fake.screen, "\a\r\nNOPEN: ACCESS DENIED\r\n\a");
  // 40 pauses of one tick each: about 2.2 seconds of waiting in all.
  int64_t waited = fake.now_ms - before;
  EXPECT_GE(waited, 40 * 40);
  EXPECT_LE(waited, 41 * 60 + 100);
}

TEST_F(FileTest, NopenStopsWaitingForACallerWhoHasGone) {
  // A remote caller hangs up half a second into the wait: the door ends
  // there, silently, as at the key wait.
  Holder other(msg, LOCK_EX);
  session.remote_port = 1;
  fake.lost_at_ms = fake.now_ms + 500;
  EXPECT_EQ(runexit([&] { nopen(msg.c_str(), NOPEN_RDWR); }), 0);
  EXPECT_LE(fake.now_ms, fake.lost_at_ms + 100);
  EXPECT_EQ(fake.screen, "");
}

TEST_F(FileTest, NopenMissingFileFailsAtOnce) {
  EXPECT_EQ(nopen(tree.path("data/MSGS/NONE.MSG").c_str(), NOPEN_READ), -1);
  EXPECT_EQ(oserror(), DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(fake.sleep_ms, 0u);
  EXPECT_EQ(fake.screen, "");
}

TEST_F(FileTest, NopenCreateAndAppend) {
  std::string path = tree.path("data/MSGS/0007.MSG");
  for (const char* text : {"one ", "two"}) {
    FileHandle h(nopen(path.c_str(), NOPEN_WRITE | OPEN_CREATE | OPEN_APPEND));
    ASSERT_TRUE(h.ok());
    oswrite(h.h, text, strlen(text));
  }
  EXPECT_EQ(tree.read("data/MSGS/0007.MSG"), "one two");
}

TEST_F(FileTest, WaitmsCountsTicks) {
  struct {
    uint16_t ms;
    int ticks;  // tick changes waited for
  } kCases[] = {{0, 1}, {10, 1}, {50, 1}, {100, 2}, {30000, 546}, {65535, 546}};
  for (const auto& c : kCases) {
    // Start right after a tick so each tick is a full 55 ms.
    uint32_t before = clockticks();
    while (clockticks() == before) fake.now_ms++;
    before = clockticks();
    waitms(c.ms);
    uint32_t waited = clockticks() - before;
    EXPECT_EQ(waited, static_cast<uint32_t>(c.ticks)) << c.ms;
  }
}

TEST_F(FileTest, WaitmsGivesTheProcessorAway) {
  // Every look at the clock comes after a sleep: a one-second wait takes a
  // few dozen of them, never a spin.
  waitms(1000);
  EXPECT_GE(fake.sleep_ms, 900u);
  EXPECT_EQ(fake.polls, 0u);
}

TEST_F(FileTest, WaitmsOnTheRealClockUsesNoProcessor) {
  platform = kHostPlatform;
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  waitms(500);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  getrusage(RUSAGE_SELF, &after);
  double wall = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
               (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
               (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
               (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
  EXPECT_GE(wall, 0.40);
  EXPECT_LT(cpu, wall * 0.2);
}

TEST_F(FileTest, WaitmsEndsEarlyOnBreak) {
  int n = 0;
  fake.onsleep = [&] {
    if (++n == 3) kbd.aborted = 1;
  };
  waitms(30000);
  EXPECT_LT(fake.now_ms, 1000);
}

TEST_F(FileTest, FindFirst) {
  tree.write("door/.hidden", "x");
  tree.write("door/SIZE.DAT", "12345");
  EXPECT_EQ(fileexists(tree.path("door/SIZE.DAT").c_str()), 1);
  EXPECT_EQ(fileexists(tree.path("door/size.dat").c_str()), 1);
  EXPECT_EQ(filesize(tree.path("door/SIZE.DAT").c_str()), 5);
  EXPECT_EQ(fileexists(tree.path("door/QUE").c_str()), 0);  // a directory
  EXPECT_EQ(fileexists(tree.path("door/.hidden").c_str()), 0);
  EXPECT_EQ(filesize(tree.path("door/NONE").c_str()), -1);
  EXPECT_EQ(filesize(tree.path("nodir/NONE").c_str()), -1);
  EXPECT_EQ(filesize(tree.path("door/S*.DAT").c_str()), 5);  // wildcards
}

// A name missing as spelt is looked for in its directory's listing first,
// and the walk from the top is left for a directory that is not there as
// spelt: every spelling, link and missing part finds what the walk found.
TEST_F(FileTest, LookupsOfPathsSpeltOtherwise) {
  tree.write("door/pack/17.que", "1234567");
  tree.write("node1/XTRN.DAT", "x");
  ASSERT_EQ(symlink("17.que", tree.path("door/pack/LINK.QUE").c_str()), 0);
  ASSERT_EQ(symlink("gone", tree.path("door/pack/dangling").c_str()), 0);
  ASSERT_EQ(symlink("../pack", tree.path("door/pack/up").c_str()), 0);
  struct {
    const char* path;  // below the tree, as a DOS path may spell it
    long size;         // what osfind finds, -1 for nothing
    const char* real;  // what osresolve makes of it
    int error;         // what osopen says, 0 when it opens
  } kCases[] = {
      {"door/pack/17.que", 7, "door/pack/17.que", 0},
      {"door/pack/17.QUE", 7, "door/pack/17.que", 0},
      {"DOOR\\Pack\\17.Que", 7, "door/pack/17.que", 0},
      {"door/pack/NONE.QUE", -1, "door/pack/NONE.QUE", DOSERR_FILE_NOT_FOUND},
      {"Door/Pack/NONE.QUE", -1, "door/pack/NONE.QUE", DOSERR_FILE_NOT_FOUND},
      {"nodir/pack/17.que", -1, "nodir/pack/17.que", DOSERR_FILE_NOT_FOUND},
      {"door/pack/link.que", 7, "door/pack/LINK.QUE", 0},  // a link to a file
      {"door/pack/dangling", -1, "door/pack/dangling", DOSERR_FILE_NOT_FOUND},
      {"door/pack/DANGLING", -1, "door/pack/dangling", DOSERR_FILE_NOT_FOUND},
      {"door/pack/up", -1, "door/pack/up", DOSERR_ACCESS_DENIED},  // a link to a directory
      {"door/pack/UP/17.QUE", 7, "door/pack/up/17.que", 0},
      {"door/pack", -1, "door/pack", DOSERR_ACCESS_DENIED},
      {"door/pack/", -1, "door/pack/", DOSERR_ACCESS_DENIED},
      {"NODE1/", -1, "node1/", DOSERR_ACCESS_DENIED},
      {"NODE1/xtrn.dat", 1, "node1/XTRN.DAT", 0},
      {"door/PACK/1*.QUE", 7, "door/pack/1*.QUE", DOSERR_FILE_NOT_FOUND},
  };
  for (const auto& c : kCases) {
    std::string dos = tree.root + "/" + c.path;
    FindInfo info{-1};
    bool found = osfind(dos.c_str(), &info);
    EXPECT_EQ(found ? info.size : -1, c.size) << c.path;
    char out[4096];
    ASSERT_TRUE(osresolve(dos.c_str(), out, sizeof out)) << c.path;
    EXPECT_EQ(std::string(out), tree.path(c.real)) << c.path;
    int h = osopen(dos.c_str(), OPEN_READ | SHARE_DENY_NONE);
    EXPECT_EQ(h >= 0 ? 0 : oserror(), c.error) << c.path;
    osclose(h);
  }
  // A file that is missing is made where the directories are as spelt.
  std::string dos = tree.root + "/DOOR/PACK/NEW.DAT";
  int h = osopen(dos.c_str(), OPEN_WRITE | OPEN_CREATE | SHARE_DENY_NONE);
  EXPECT_GE(h, 0);
  osclose(h);
  EXPECT_TRUE(tree.exists("door/pack/NEW.DAT"));
}

// A directory whose listing takes more than one read: every name is found
// in any spelling, wherever it falls in the listing, and a missing one is
// missing after the whole of it.
TEST_F(FileTest, LookupsInALargeDirectory) {
  std::string dir = tree.path("door/BIG");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const int kFiles = 1500;  // about 90 K of listing
  for (int i = 0; i < kFiles; i++) {
    char name[64];
    snprintf(name, sizeof name, "/question-file-with-a-long-name-%04d.que", i);
    int fd = open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  for (int i = 0; i < kFiles; i += 37) {
    char name[64];
    snprintf(name, sizeof name, "/QUESTION-FILE-WITH-A-LONG-NAME-%04d.QUE", i);
    EXPECT_TRUE(osfind((dir + name).c_str(), nullptr)) << name;
  }
  EXPECT_FALSE(osfind((dir + "/QUESTION-FILE-WITH-A-LONG-NAME-9999.QUE").c_str(), nullptr));
}

TEST_F(FileTest, TextStreams) {
  std::string path = tree.path("door/T.TXT");
  {
    TextFile f;
    ASSERT_TRUE(textattach(f, osopen(path.c_str(), OPEN_WRITE | OPEN_CREATE | OPEN_TRUNC), true));
    textprintf(f, "%s\n%ld\n", "name", -5L);
  }
  EXPECT_EQ(tree.read("door/T.TXT"), "name\r\n-5\r\n");
  tree.write("door/T.TXT",
             "a\r\nb\x1a"
             "c\r\n");
  TextFile f;
  ASSERT_TRUE(textattach(f, osopen(path.c_str(), OPEN_READ), false));
  char line[81] = "";
  EXPECT_TRUE(textgets(f, line, sizeof line));
  EXPECT_STREQ(line, "a\n");
  EXPECT_TRUE(textgets(f, line, sizeof line));
  EXPECT_STREQ(line, "b");
  EXPECT_FALSE(textgets(f, line, sizeof line));  // Ctrl-Z ended it
  EXPECT_STREQ(line, "b");
}

// The lines textgets gives, found a byte at a time by the rules of a DOS
// text stream: CR dropped, a line feed ends a line, Ctrl-Z ends the file, a
// line cut at size-1 bytes.
static std::vector<std::string> textlines(const std::string& bytes, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c == '\r') continue;
    line += c;
    if (c == '\n' || line.size() == size - 1) lines.push_back(std::move(line)), line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Runs of plain bytes are copied in one go; the rules hold wherever a CR,
// a line's end or the buffer's end falls.
TEST_F(FileTest, TextLinesWhereverTheBufferEnds) {
  const size_t kBuf = sizeof(TextFile::buf);
  const std::string kInputs[] = {
      "a\r\nb\r\n\r\nlast",
      std::string(kBuf - 1, 'x') + "\r\ntail\r\n",
      std::string(kBuf - 2, 'x') + "\r\r\n\rnext",
      std::string(kBuf, 'y') + "\n" + std::string(300, 'z'),
      std::string(kBuf * 2 + 5, 'w') +
          "\x1a"
          "after",
      "",
  };
  std::string path = tree.path("door/T.TXT");
  for (const std::string& in : kInputs) {
    tree.write("door/T.TXT", in);
    for (size_t size : {size_t{2}, size_t{81}, size_t{8192}}) {
      for (bool whole : {false, true}) {
        SCOPED_TRACE(std::to_string(in.size()) + " bytes, lines of " + std::to_string(size) +
                     (whole ? ", opened whole" : ", read through the handle"));
        TextFile f;
        ASSERT_TRUE(whole ? textopen(f, path.c_str())
                          : textattach(f, osopen(path.c_str(), OPEN_READ), false));
        std::vector<std::string> got;
        std::vector<char> line(size);
        while (textgets(f, line.data(), size)) got.push_back(line.data());
        EXPECT_EQ(got, textlines(in, size));
      }
    }
  }
}

TEST_F(FileTest, RecordLocksBelongToTheHandle) {
  std::string path = tree.path("ctrl/NODE.DAB");
  tree.write("ctrl/NODE.DAB", std::string(60, '\0'));
  int a = osopen(path.c_str(), OPEN_RDWR | SHARE_DENY_NONE);
  int b = osopen(path.c_str(), OPEN_RDWR | SHARE_DENY_NONE);
  ASSERT_TRUE(oslock(a, 15, 15));
  EXPECT_FALSE(oslock(b, 20, 5));  // any part of the range is refused
  EXPECT_EQ(oserror(), DOSERR_LOCK);
  EXPECT_TRUE(oslock(b, 0, 15));  // the next record is free
  // Closing another descriptor of the file does not drop a's lock.
  int c = osopen(path.c_str(), OPEN_READ | SHARE_DENY_NONE);
  osclose(c);
  EXPECT_FALSE(oslock(b, 15, 15));
  EXPECT_TRUE(osunlock(a, 15, 15));
  EXPECT_TRUE(oslock(b, 15, 15));
  osclose(a);
  osclose(b);
}

TEST_F(FileTest, AWaitedRecordLockIsHadWhenItsHolderLetsGoOrRefusedAtItsTime) {
  std::string path = tree.path("ctrl/NODE.DAB");
  tree.write("ctrl/NODE.DAB", std::string(60, '\0'));
  FileHandle a(osopen(path.c_str(), OPEN_RDWR | SHARE_DENY_NONE));
  FileHandle b(osopen(path.c_str(), OPEN_RDWR | SHARE_DENY_NONE));
  ASSERT_TRUE(oslock(a.h, 15, 15));
  long start = nowms();
  EXPECT_FALSE(oslockwait(b.h, 20, 5, 100));
  EXPECT_EQ(oserror(), DOSERR_LOCK);
  EXPECT_GE(nowms() - start, 100);
  // Let go while b waits (the thread keeps the wait's alarm to this one).
  std::thread holder([&] {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    osunlock(a.h, 15, 15);
  });
  EXPECT_TRUE(oslockwait(b.h, 20, 5, 60000));
  holder.join();
  EXPECT_FALSE(oslock(a.h, 15, 15));  // b has it now
}

}  // namespace

// The one whole-file read: its bytes with a 0 after them, the limit held,
// and a missing file told apart from one that is there and cannot be read.
TEST(ReadWhole, BytesLimitAndMissing) {
  HostTree tree(1);
  tree.write("door/FIVE.TXT", "12345");
  tree.write("door/EMPTY.TXT", "");
  struct {
    const char* rel;
    long max;
    uint8_t got;
    const char* bytes;
  } kCases[] = {
      {"door/FIVE.TXT", 5, WHOLE_READ, "12345"},
      {"door/FIVE.TXT", 4, WHOLE_TOO_LARGE, nullptr},
      {"door/EMPTY.TXT", 0, WHOLE_READ, ""},
      {"door/NONE.TXT", 5, WHOLE_MISSING, nullptr},
      {"none/NONE.TXT", 5, WHOLE_MISSING, nullptr},
      {"door/QUE", 5, WHOLE_FAILED, nullptr},  // a directory
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.rel) + " max " + std::to_string(c.max));
    WholeFile w;
    EXPECT_EQ(osreadwhole(tree.path(c.rel).c_str(), OPEN_READ | SHARE_DENY_NONE, c.max, &w), c.got);
    if (!c.bytes) continue;
    ASSERT_NE(w.bytes, nullptr);
    EXPECT_EQ(w.n, strlen(c.bytes));
    EXPECT_STREQ(w.bytes, c.bytes);
  }
}
