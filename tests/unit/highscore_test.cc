// The high score in MINDLOT.DAT: when a record is created, replaced or
// kept, how a short file reads, the date line, the lock that all nodes
// take, a write that fails, and many nodes finishing at once.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/game.h"
#include "kit/doordir.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "session/session.h"

namespace {

const DateTime kWhen{2024, 3, 7, 9, 5, 3};

class HighScoreTest : public DoorTest {
 protected:
  HostTree tree{1};
  ScopedCwd cwd{tree.doordir()};
  std::string record() const { return tree.read("door/MINDLOT.DAT"); }
  ino_t inode() const {
    struct stat st;
    return stat(tree.path("door/MINDLOT.DAT").c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_F(HighScoreTest, CreateReplaceOrKeep) {
  const std::string kOld40 = "Old Caller\r\n01-02-99 03:04:05\r\n40\r\n";
  const std::string kNew = "Test Caller\r\n03-07-124 09:05:03\r\n";
  struct {
    const char* what;
    const char* before;  // nullptr: no MINDLOT.DAT
    int32_t score;
    std::string after;
    bool replaced;
  } kCases[] = {
      {"the first game creates it, even with a negative score", nullptr, -7, kNew + "-7\r\n",
       false},
      {"-3 beats -5", "Old Caller\r\n01-02-99 03:04:05\r\n-5\r\n", -3, kNew + "-3\r\n", true},
      {"an equal score keeps the record", kOld40.c_str(), 40, kOld40, false},
      {"a lower score keeps the record", kOld40.c_str(), -41, kOld40, false},
      {"41 beats 40", kOld40.c_str(), 41, kNew + "41\r\n", true},
      {"a score line that is no number reads 0", "Old\r\n01-02-99 03:04:05\r\nmany\r\n", 1,
       kNew + "1\r\n", true},
      {"a score in 32 bits", "Old\r\n01-02-99 03:04:05\r\n2147483647\r\n", 2000000000,
       "Old\r\n01-02-99 03:04:05\r\n2147483647\r\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    tree.remove("door/MINDLOT.DAT");
    if (c.before) tree.write("door/MINDLOT.DAT", c.before);
    ino_t before = inode();
    HighScore shown;
    ASSERT_TRUE(keephighscore("Test Caller", c.score, kWhen, &shown));
    EXPECT_EQ(record(), c.after);
    if (c.before) {
      EXPECT_EQ(inode() != before, c.replaced);
    }
    // What is shown is what the file now holds.
    std::string a = c.after;
    size_t l1 = a.find("\r\n"), l2 = a.find("\r\n", l1 + 2);
    EXPECT_EQ(std::string(shown.name), a.substr(0, l1) + "\n");
    EXPECT_EQ(std::string(shown.date), a.substr(l1 + 2, l2 - l1 - 2) + "\n");
    EXPECT_EQ(shown.score, atol(a.c_str() + l2 + 2));
    EXPECT_FALSE(tree.exists("door/MINDLOT.TMP"));
  }
}

TEST_F(HighScoreTest, ShortFileRepeatsTheLastLine) {
  struct {
    const char* what;
    std::string file;
    std::string name, date;
    int32_t score;
  } kCases[] = {
      {"empty: every line is what game_line held", "", "Answer 4\n", "Answer 4\n", 0},
      {"one line", "17 points\r\n", "17 points\n", "17 points\n", 17},
      {"two lines", "Old\r\n-9 o'clock\r\n", "Old\n", "-9 o'clock\n", -9},
      {"a Ctrl-Z ends the record",
       "Old\r\n\x1a"
       "01-02-99\r\n5\r\n",
       "Old\n", "Old\n", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    tree.write("door/MINDLOT.DAT", c.file);
    snprintf(game.game_line, sizeof game.game_line, "Answer 4\n");
    HighScore shown;
    // A score below the one read keeps the file as it is.
    ASSERT_TRUE(keephighscore("Test Caller", c.score - 1, kWhen, &shown));
    EXPECT_EQ(std::string(shown.name), c.name);
    EXPECT_EQ(std::string(shown.date), c.date);
    EXPECT_EQ(shown.score, c.score);
    EXPECT_EQ(record(), c.file);
  }
}

// The file keeps the year counted from 1900; callers read four digits.
TEST_F(HighScoreTest, DateLine) {
  struct {
    DateTime when;
    const char* line;
    const char* shown;
  } kCases[] = {
      {{2024, 3, 7, 9, 5, 3}, "03-07-124 09:05:03", "03-07-2024 09:05:03"},
      {{1999, 12, 31, 23, 59, 59}, "12-31-99 23:59:59", "12-31-1999 23:59:59"},
      {{2000, 1, 1, 0, 0, 0}, "01-01-100 00:00:00", "01-01-2000 00:00:00"},
  };
  for (const auto& c : kCases) {
    tree.remove("door/MINDLOT.DAT");
    HighScore shown;
    ASSERT_TRUE(keephighscore("Test Caller", 5, c.when, &shown));
    EXPECT_EQ(record(), std::string("Test Caller\r\n") + c.line + "\r\n5\r\n");
    char date[90];
    showndate(shown.date, date, sizeof date);
    EXPECT_EQ(std::string(date), std::string(c.shown) + "\n");
  }
  // A line of another shape (another program's, a year already in four
  // digits) is shown as it is.
  for (const char* odd : {"2024-03-07 09:05", "03-07-2024 09:05:03", "3-7-124", "", "03-07-x"}) {
    char date[90];
    showndate(odd, date, sizeof date);
    EXPECT_STREQ(date, odd);
  }
}

TEST_F(HighScoreTest, WaitsForTheLockAndGivesUpWhenItIsStuck) {
  const std::string kOld = "Old\r\n01-02-99 03:04:05\r\n10\r\n";
  tree.write("door/MINDLOT.DAT", kOld);
  // Another node holds the lock: a handle of its own on MINDLOT.LCK.
  int other = oslockfile("MINDLOT.LCK", MODE_SHARED, 0, nullptr);
  ASSERT_GE(other, 0);
  HighScore shown;
  EXPECT_FALSE(keephighscore("Test Caller", 20, kWhen, &shown));
  EXPECT_EQ(fake.sleep_ms, uint64_t{HIGH_LOCK_WAIT_MS});
  EXPECT_EQ(record(), kOld);

  // Released while this node waits: it goes on with the record it then reads.
  fake.sleep_ms = 0;
  fake.onsleep = [&] {
    if (fake.sleep_ms < 5 * FAKE_LOCK_STEP_MS) return;
    osclose(other);
    other = -1;
  };
  EXPECT_TRUE(keephighscore("Test Caller", 20, kWhen, &shown));
  EXPECT_EQ(fake.sleep_ms, 5u * FAKE_LOCK_STEP_MS);
  EXPECT_EQ(record(), "Test Caller\r\n03-07-124 09:05:03\r\n20\r\n");
  EXPECT_EQ(shown.score, 20);
  EXPECT_TRUE(tree.exists("door/MINDLOT.LCK"));  // never removed
}

// The lock is the one the games of the day and the score list take too.
TEST_F(HighScoreTest, ACallerWhoHangsUpWaitsForTheLockOnlyAMoment) {
  const std::string kOld = "Old\r\n01-02-99 03:04:05\r\n10\r\n";
  tree.write("door/MINDLOT.DAT", kOld);
  int other = oslockfile("MINDLOT.LCK", MODE_SHARED, 0, nullptr);
  ASSERT_GE(other, 0);
  session.remote_port = 1;
  fake.lost = true;
  HighScore shown;
  // Held for good: the door ends as a hang-up after the grace, not as a
  // file error after the whole wait.
  EXPECT_EQ(runexit([&] { keephighscore("Test Caller", 20, kWhen, &shown); }), 0);
  EXPECT_EQ(fake.sleep_ms, uint64_t{HIGH_LOCK_GONE_MS});
  EXPECT_EQ(record(), kOld);

  // Held for one update by a node finishing too: the game is still recorded.
  fake.sleep_ms = 0;
  fake.onsleep = [&] {
    if (fake.sleep_ms < 2 * FAKE_LOCK_STEP_MS) return;
    osclose(other);
    other = -1;
  };
  EXPECT_TRUE(keephighscore("Test Caller", 20, kWhen, &shown));
  EXPECT_EQ(record(), "Test Caller\r\n03-07-124 09:05:03\r\n20\r\n");
}

TEST_F(HighScoreTest, ACallerWhoHangsUpStopsTheWaitForTheLock) {
  // Another node holds the lock; two and a half seconds in, the remote
  // caller's line drops: the door ends a moment later with 0, the record
  // untouched.
  const std::string kOld = "Old\r\n01-02-99 03:04:05\r\n10\r\n";
  tree.write("door/MINDLOT.DAT", kOld);
  FileHandle other(oslockfile("MINDLOT.LCK", MODE_SHARED, 0, nullptr));
  ASSERT_TRUE(other.ok());
  session.remote_port = 1;
  fake.lost_at_ms = 2500;
  HighScore shown;
  EXPECT_EQ(runexit([&] { keephighscore("Test Caller", 20, kWhen, &shown); }), 0);
  EXPECT_EQ(fake.sleep_ms, 2500u + HIGH_LOCK_GONE_MS);
  EXPECT_EQ(record(), kOld);
}

TEST_F(HighScoreTest, AScoreThatCannotBeatTheRecordTakesNoLock) {
  // Another node holds the lock for good: a score below the record or equal
  // to it is shown the record at once; one above it waits for the lock.
  const std::string kOld = "Old\r\n01-02-99 03:04:05\r\n40\r\n";
  tree.write("door/MINDLOT.DAT", kOld);
  FileHandle other(oslockfile("MINDLOT.LCK", MODE_SHARED, 0, nullptr));
  ASSERT_TRUE(other.ok());
  for (int32_t score : {-5, 39, 40}) {
    HighScore shown;
    EXPECT_TRUE(keephighscore("Test Caller", score, kWhen, &shown)) << score;
    EXPECT_EQ(shown.score, 40) << score;
    EXPECT_STREQ(shown.name, "Old\n") << score;
  }
  EXPECT_EQ(fake.sleep_ms, 0u);
  HighScore shown;
  EXPECT_FALSE(keephighscore("Test Caller", 41, kWhen, &shown));
  EXPECT_EQ(fake.sleep_ms, uint64_t{HIGH_LOCK_WAIT_MS});
  EXPECT_EQ(record(), kOld);
}

TEST_F(HighScoreTest, FailedWriteKeepsTheOldRecord) {
  const std::string kOld = "Old\r\n01-02-99 03:04:05\r\n10\r\n";
  tree.write("door/MINDLOT.DAT", kOld);
  // The disk fills up in the middle of the record.
  HighScore shown;
  EXPECT_EQ(
      withfulldisk(8, [&] { return keephighscore("Test Caller", 20, kWhen, &shown) ? 0 : 3; }), 3);
  EXPECT_EQ(record(), kOld);
  EXPECT_FALSE(tree.exists("door/MINDLOT.TMP"));
}

TEST_F(HighScoreTest, RecordThatCannotBeWrittenIsAnError) {
  // A directory in its place: not found as a file, and nothing can be
  // renamed over it.
  ASSERT_EQ(mkdir(tree.path("door/MINDLOT.DAT").c_str(), 0755), 0);
  HighScore shown;
  EXPECT_FALSE(keephighscore("Test Caller", 20, kWhen, &shown));
  EXPECT_FALSE(tree.exists("door/MINDLOT.TMP"));
}

// A record by another spelling (a tree copied from DOS) is found under the
// lock, and kept when this game does not beat it.
TEST_F(HighScoreTest, ARecordSpeltOtherwiseIsStillTheRecord) {
  tree.write("door/mindlot.dat", "Old\r\n01-02-99 03:04:05\r\n40\r\n");
  HighScore shown;
  bool set = true;
  EXPECT_TRUE(keephighscore("Test Caller", 30, kWhen, &shown, &set));
  EXPECT_FALSE(set);
  EXPECT_EQ(shown.score, 40);
  EXPECT_FALSE(tree.exists("door/MINDLOT.DAT"));
  EXPECT_TRUE(readhighscore(&shown));
  EXPECT_EQ(shown.score, 40);
}

// Games that may set a record bid in MINDLOT.NEW; the node that holds the
// lock next takes in every bid (the first of equal scores), sets the best,
// and empties the queue. Lines that are no bid are passed over.
TEST_F(HighScoreTest, TheLockHolderTakesInEveryBid) {
  const std::string kBids =
      "\r\nbid 50 03-07-124 09:01:00 Caller A\r\n"
      "\r\nbid 70 03-07-124 09:02:00 Caller B\r\n"
      "\r\nbid 70 03-07-124 09:03:00 Caller C\r\n"
      "\r\nbid x 03-07-124 09:04:00 Caller D\r\n"
      "\r\nbid 90 03-07-124\r\n"
      "\r\nbid 95 03-0";  // cut off by a node killed in its write
  struct {
    const char* record;  // MINDLOT.DAT before; nullptr: none
    int32_t score;
    const char* after;
    bool set;
  } kCases[] = {
      {"Old\r\n01-02-99 03:04:05\r\n40\r\n", 60, "Caller B\r\n03-07-124 09:02:00\r\n70\r\n", false},
      {nullptr, 60, "Caller B\r\n03-07-124 09:02:00\r\n70\r\n", false},
      {"Old\r\n01-02-99 03:04:05\r\n40\r\n", 80, "Test Caller\r\n03-07-124 09:05:03\r\n80\r\n",
       true},
      {"Old\r\n01-02-99 03:04:05\r\n75\r\n", 76, "Test Caller\r\n03-07-124 09:05:03\r\n76\r\n",
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.score);
    tree.remove("door/MINDLOT.DAT");
    if (c.record) tree.write("door/MINDLOT.DAT", c.record);
    tree.write("door/MINDLOT.NEW", kBids);
    HighScore shown;
    bool set = !c.set;
    EXPECT_TRUE(keephighscore("Test Caller", c.score, kWhen, &shown, &set));
    EXPECT_EQ(record(), c.after);
    EXPECT_EQ(set, c.set);
    EXPECT_EQ(tree.read("door/MINDLOT.NEW"), "");
  }
}

// A node that finds the lock taken waits for it to be free; when the node
// that had it has taken in this game's bid, the game is done, the record
// its own, without taking the lock.
TEST_F(HighScoreTest, AWaitingGameIsSetByTheNodeThatHadTheLock) {
  tree.write("door/MINDLOT.DAT", "Old\r\n01-02-99 03:04:05\r\n10\r\n");
  int other = oslockfile("MINDLOT.LCK", MODE_SHARED, 0, nullptr);
  ASSERT_GE(other, 0);
  fake.onsleep = [&] {
    if (other < 0 || fake.sleep_ms < 3 * FAKE_LOCK_STEP_MS) return;
    EXPECT_EQ(tree.read("door/MINDLOT.NEW"), "\r\nbid 20 03-07-124 09:05:03 Test Caller\r\n");
    tree.write("door/MINDLOT.DAT", "Test Caller\r\n03-07-124 09:05:03\r\n20\r\n");
    tree.write("door/MINDLOT.NEW", "");
    osclose(other);
    other = -1;
  };
  HighScore shown;
  bool set = false;
  EXPECT_TRUE(keephighscore("Test Caller", 20, kWhen, &shown, &set));
  EXPECT_TRUE(set);
  EXPECT_EQ(shown.score, 20);
  EXPECT_FALSE(tree.exists("door/MINDLOT.TMP"));
  // It took no lock of its own: nothing was written after the other node.
  EXPECT_EQ(record(), "Test Caller\r\n03-07-124 09:05:03\r\n20\r\n");
}

// Parses a record as a reader that takes no lock sees it; false for
// anything but three whole lines whose name matches the score.
bool wholerecord(const std::string& s, long* score) {
  size_t a = s.find("\r\n");
  size_t b = a == std::string::npos ? a : s.find("\r\n", a + 2);
  size_t c = b == std::string::npos ? b : s.find("\r\n", b + 2);
  if (c == std::string::npos || c + 2 != s.size()) return false;
  std::string number = s.substr(b + 2, c - b - 2);
  if (s.substr(0, a) != "Caller " + number || s.substr(a + 2, b - a - 2) != "03-07-124 09:05:03")
    return false;
  char* end;
  *score = strtol(number.c_str(), &end, 10);
  return !number.empty() && *end == 0;
}

TEST_F(HighScoreTest, ManyNodesFinishingAtOnce) {
  // Writers end their games together, each with a score of its own, in a
  // shuffled order; readers poll the file meanwhile without the lock.
  constexpr int kWriters = 24, kReaders = 4;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> writers, readers;
  for (int i = 0; i < kWriters; i++) {
    long score = (i * 7) % kWriters * 10 - 50;  // -50 to 180, the best in the middle of the pack
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform.sharewait = kHostPlatform.sharewait;  // really wait for the lock
      close(go[1]);
      char b;
      if (read(go[0], &b, 1) != 0) _exit(4);
      char name[32];
      snprintf(name, sizeof name, "Caller %ld", score);
      HighScore shown;
      if (!keephighscore(name, static_cast<int32_t>(score), kWhen, &shown)) _exit(2);
      _exit(shown.score >= score ? 0 : 3);  // never below this game's score
    }
    writers.push_back(pid);
  }
  for (int i = 0; i < kReaders; i++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char b;
      if (read(go[0], &b, 1) != 0) _exit(4);
      long last = -1000;
      for (int n = 0; n < 200000 && last < 180; n++) {
        FILE* f = fopen("MINDLOT.DAT", "rb");
        if (!f) continue;  // before the first record
        char buf[256];
        size_t got = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[got] = 0;
        long score;
        if (!wholerecord(buf, &score)) _exit(5);
        if (score < last) _exit(6);  // a higher score was lost
        last = score;
      }
      _exit(0);
    }
    readers.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // all start at once
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }
  for (pid_t pid : readers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader status " << status;
  }
  EXPECT_EQ(record(), "Caller 180\r\n03-07-124 09:05:03\r\n180\r\n");
  EXPECT_FALSE(tree.exists("door/MINDLOT.TMP"));
}

}  // namespace
