// The score list in SCORES.DAT: the best games kept in order, the file as
// written and as a damaged one reads, the monthly reset with its line of
// honour, the table and the bulletin, the lock, many nodes finishing at
// once, and a node killed while it writes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "game/game.h"
#include "kit/doordir.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "kit/killat.h"
#include "session/session.h"
#include "session/settings.h"
#include "term/output.h"

namespace {

ScoreEntry entry(int32_t score, const char* name, uint16_t year = 2024, uint8_t month = 3,
                 uint8_t day = 7, uint8_t node = 1) {
  ScoreEntry e{};
  e.score = score;
  e.year = year;
  e.month = month;
  e.day = day;
  e.hour = 9;
  e.minute = 5;
  e.node = node;
  snprintf(e.name, sizeof e.name, "%.25s", name);
  return e;
}

class ScoresTest : public DoorTest {
 protected:
  HostTree tree{1};
  ScopedCwd cwd{tree.doordir()};
  // SCORES.DAT without the line that says how much of SCORES.NEW it holds.
  std::string file() const {
    std::string s = tree.read("door/SCORES.DAT");
    size_t at = s.find("merged ");
    return at == std::string::npos ? s : s.substr(0, at) + s.substr(s.find('\n', at) + 1);
  }
  // The list's scores and names, best first: "40 Ann, 12 Bob".
  static std::string names(const ScoreList& l) {
    std::string s;
    for (int i = 0; i < l.count; i++)
      s += (i ? ", " : "") + std::to_string(l.entries[i].score) + " " + l.entries[i].name;
    return s;
  }
};

TEST_F(ScoresTest, KeepsTheBestInOrder) {
  struct {
    int32_t score;
    const char* name;
    int place;  // what keepscore returns
    const char* list;
  } kSteps[] = {
      {10, "Ann", 0, "10 Ann"},
      {-5, "Bob", 1, "10 Ann, -5 Bob"},
      {30, "Cid", 0, "30 Cid, 10 Ann, -5 Bob"},
      {10, "Dee", 2, "30 Cid, 10 Ann, 10 Dee"},  // after the earlier 10; -5 drops out
      {10, "Eve", SCORE_NOT_LISTED, "30 Cid, 10 Ann, 10 Dee"},
      {-99, "Fay", SCORE_NOT_LISTED, "30 Cid, 10 Ann, 10 Dee"},
      {31, "Gus", 0, "31 Gus, 30 Cid, 10 Ann"},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.name);
    ScoreList shown;
    EXPECT_EQ(keepscore(entry(s.score, s.name), 3, false, &shown), s.place);
    EXPECT_EQ(names(shown), s.list);
    ScoreList read;
    ASSERT_TRUE(readscores(&read));
    EXPECT_EQ(names(read), s.list);
    EXPECT_FALSE(tree.exists("door/SCORES.TMP"));
  }
  EXPECT_EQ(file(),
            "month 2024-03\r\n"
            "score 31 2024-03-07 09:05 1 Gus\r\n"
            "score 30 2024-03-07 09:05 1 Cid\r\n"
            "score 10 2024-03-07 09:05 1 Ann\r\n");
  // A smaller setting shortens the list at the next game.
  ScoreList shown;
  EXPECT_EQ(keepscore(entry(0, "Hal"), 1, false, &shown), SCORE_NOT_LISTED);
  EXPECT_EQ(names(shown), "31 Gus");
}

TEST_F(ScoresTest, DamagedFileReadsWhatCanBeRead) {
  tree.write("door/SCORES.DAT",
             "month 2024-03\r\n"
             "score 5 2024-03-01 10:00 2 Low Caller\r\n"
             "score 50 2024-03-02 11:00 3 High Caller\r\n"  // out of order: put back in order
             "score x 2024-03-01 10:00 2 Bad Score\r\n"
             "score 7 24-03-01 10:00 2 Short Year\r\n"
             "score 7 2024-13-01 10:00 2 Bad Month\r\n"
             "score 7 2024-03-01 10:00 256 Node Too High\r\n"
             "score 7 2024-03-01 10:00 2\r\n"
             "score 6 2024-03-01 10:00 2 \r\n"
             "score 7 2024-03-01 10:00 2 " +
                 std::string(200, 'L') +
                 "\r\n"
                 "score -2147483648 2024-03-01 10:00 2 Lowest\r\n"
                 "score 2147483648 2024-03-01 10:00 2 Too High\r\n"
                 "what is this\r\n"
                 "score 9 2024-03-04 12:30 255 Mid Caller\r\n");
  ScoreList l;
  ASSERT_TRUE(readscores(&l));
  EXPECT_EQ(names(l), "50 High Caller, 9 Mid Caller, 6 , 5 Low Caller, -2147483648 Lowest");
  EXPECT_EQ(l.year, 2024);
  EXPECT_EQ(l.month, 3);
  EXPECT_FALSE(l.has_honour);
  EXPECT_EQ(l.entries[1].node, 255);
  EXPECT_STREQ(l.entries[2].name, "");  // a caller without a name
  EXPECT_EQ(l.entries[1].hour, 12);
  EXPECT_EQ(l.entries[1].minute, 30);
}

// A list cut short in the middle of a line (a full disk, a copy cut off)
// or of random bytes: the cut line is no game (its name would be cut too),
// and the file is kept aside as SCORES.BAD, with a line in the log, when a
// game next replaces it.
TEST_F(ScoresTest, ADamagedListIsKeptAsideWhenItIsReplaced) {
  snprintf(settings.log, sizeof settings.log, "%s", tree.path("door.log").c_str());
  std::string noise(300, 0);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<char>((i * 151 + 7) % 251 + 1);
  const struct {
    const char* name;
    std::string file;
    const char* kept;  // the games read from it
  } kCases[] = {
      {"cut mid-line", "month 2024-03\r\nscore 40 2024-03-01 10:00 2 Ann Alpha\r\nscore 30 2024-0",
       "40 Ann Alpha"},
      {"cut in a name", "month 2024-03\r\nscore 40 2024-03-01 10:00 2 A", ""},
      {"random bytes", noise, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tree.write("door/SCORES.DAT", c.file);
    tree.remove("door/SCORES.BAD");
    tree.remove("door.log");
    ScoreList l;
    ASSERT_TRUE(readscores(&l));
    EXPECT_EQ(names(l), c.kept);
    EXPECT_GE(keepscore(entry(25, "Cid Gamma"), 10, false, &l), 0);
    EXPECT_EQ(tree.read("door/SCORES.BAD"), c.file);
    ASSERT_TRUE(readscores(&l));
    EXPECT_EQ(l.damaged, 0);
    EXPECT_NE(names(l).find("25 Cid Gamma"), std::string::npos);
    ASSERT_TRUE(tree.exists("door.log"));
    EXPECT_NE(tree.read("door.log").find("SCORES.DAT held "), std::string::npos);
    EXPECT_NE(tree.read("door.log").find("kept as SCORES.BAD"), std::string::npos);
  }
}

TEST_F(ScoresTest, MonthlyResetKeepsTheWinner) {
  ScoreList l;
  ASSERT_EQ(keepscore(entry(40, "Feb Best", 2024, 2, 10), 5, true, &l), 0);
  ASSERT_EQ(keepscore(entry(20, "Feb Second", 2024, 2, 29), 5, true, &l), 1);
  // The first game of March starts the list again, even a poor one.
  EXPECT_EQ(keepscore(entry(-8, "March First", 2024, 3, 1), 5, true, &l), 0);
  EXPECT_EQ(names(l), "-8 March First");
  ASSERT_TRUE(l.has_honour);
  EXPECT_STREQ(l.honour.name, "Feb Best");
  EXPECT_EQ(file(),
            "month 2024-03\r\n"
            "honour 40 2024-02-10 09:05 1 Feb Best\r\n"
            "score -8 2024-03-01 09:05 1 March First\r\n");
  EXPECT_EQ(keepscore(entry(3, "March Second", 2024, 3, 31), 5, true, &l), 0);
  EXPECT_EQ(names(l), "3 March Second, -8 March First");
  // A year later: the honour is March's; a month that had no games keeps
  // the honour before it (its line says which month it was).
  EXPECT_EQ(keepscore(entry(1, "Next Year", 2025, 3, 1), 5, true, &l), 0);
  EXPECT_STREQ(l.honour.name, "March Second");
  tree.write("door/SCORES.DAT", "month 2025-04\r\nhonour 3 2024-03-31 09:05 1 March Second\r\n");
  EXPECT_EQ(keepscore(entry(2, "June", 2025, 6, 1), 5, true, &l), 0);
  EXPECT_STREQ(l.honour.name, "March Second");
  // Without the monthly reset the list goes on across months.
  EXPECT_EQ(keepscore(entry(9, "July", 2025, 7, 1), 5, false, &l), 0);
  EXPECT_EQ(names(l), "9 July, 2 June");
}

TEST_F(ScoresTest, TableWithTheCallersOwnEntry) {
  ScoreList l;
  keepscore(entry(187, "Ann Alpha", 2024, 2, 3, 2), 10, true, &l);
  keepscore(entry(-4,
                  "Bob Beta\x9b"
                  "2J",
                  2024, 3, 5, 12),
            10, true, &l);
  int at = keepscore(entry(25, "Cid Gamma", 2024, 3, 7, 3), 10, true, &l);
  fake.screen.clear();
  showscores(l, 10, true, at);
  EXPECT_EQ(takescreen(),
            "Best games of March 2024\r\n\r\n"
            " No.  Name                       Score  Date        Node\r\n"
            "  1.  Cid Gamma                     25  2024-03-07     3 <- you\r\n"
            // A C1 control (9Bh, CSI) in another caller's name is the
            // letter (¢) without its accent on a console of raw bytes.
            "  2.  Bob Betac2J                   -4  2024-03-05    12\r\n"
            "\r\nChampion of February 2024 : Ann Alpha with 187\r\n");
  // The colours: the caller's row bright yellow with a red mark, the others
  // bright green numbers and bright white text.
  session.term_flags = TERM_ANSI | TERM_COLOR;
  showscores(l, 1, false, 0);
  std::string s = takescreen();
  EXPECT_EQ(s.find("Champion"), s.rfind("Champion"));
  EXPECT_NE(s.find("\x1b[1m\x1b[35mBest games of Mindlot"), std::string::npos) << visible(s);
  EXPECT_NE(s.find("\x1b[33m  1.  Cid Gamma "), std::string::npos) << visible(s);
  EXPECT_NE(s.find("\x1b[31m<- you"), std::string::npos) << visible(s);
  EXPECT_EQ(s.find("Bob Beta"), std::string::npos);  // one entry shown
}

TEST_F(ScoresTest, StuckLockLeavesTheList) {
  tree.write("door/SCORES.DAT", "month 2024-03\r\nscore 5 2024-03-01 10:00 2 Low Caller\r\n");
  FileHandle other(oslockfile("SCORES.LCK", MODE_SHARED, 0, nullptr));
  ASSERT_TRUE(other.ok());
  ScoreList l;
  EXPECT_EQ(keepscore(entry(10, "Ann"), 5, false, &l), SCORE_ERROR);
  EXPECT_EQ(file(), "month 2024-03\r\nscore 5 2024-03-01 10:00 2 Low Caller\r\n");
}

// A game that does not make the list neither waits for its lock nor
// writes it: the file stays as it was, to its last byte and its inode.
TEST_F(ScoresTest, AGameThatLeavesTheListAloneOnlyReadsIt) {
  const std::string kList =
      "month 2024-03\r\n"
      "score 50 2024-03-01 10:00 2 High Caller\r\n"
      "a line of the sysop's\r\n"
      "score 9 2024-03-04 12:30 3 Mid Caller\r\n"
      "score 5 2024-03-01 10:00 2 Low Caller";  // the last line cut short: not a game
  tree.write("door/SCORES.DAT", kList);
  struct stat before;
  ASSERT_EQ(stat(tree.path("door/SCORES.DAT").c_str(), &before), 0);
  FileHandle other(osopen("SCORES.LCK", OPEN_RDWR | OPEN_CREATE | SHARE_DENY_ALL));
  ASSERT_TRUE(other.ok());
  ScoreList l;
  EXPECT_EQ(keepscore(entry(5, "Ann"), 2, false, &l), SCORE_NOT_LISTED);
  EXPECT_EQ(names(l), "50 High Caller, 9 Mid Caller");
  EXPECT_EQ(keepscore(entry(60, "Bob"), 2, false, &l), SCORE_ERROR);  // it would: the lock
  EXPECT_EQ(keepscore(entry(8, "Cid"), 2, false, &l), SCORE_NOT_LISTED);
  EXPECT_EQ(names(l), "50 High Caller, 9 Mid Caller");
  EXPECT_EQ(fake.sleep_ms, uint64_t{HIGH_LOCK_WAIT_MS});  // Bob's wait alone
  struct stat after;
  ASSERT_EQ(stat(tree.path("door/SCORES.DAT").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(file(), kList);
  // A Ctrl-Z ends the text.
  tree.write("door/SCORES.DAT",
             "month 2024-03\r\nscore 5 2024-03-01 10:00 2 Low\r\n\x1a"
             "score 9 2024-03-04 12:30 3 Mid\r\n");
  ASSERT_TRUE(readscores(&l));
  EXPECT_EQ(names(l), "5 Low");
}

// Games that may change the list wait in SCORES.NEW for the next node that
// holds the lock: one killed after its append is put on the list by the
// next game that changes it, and what is merged leaves the queue, so a
// list written by hand afterwards meets none of it again. An earlier
// door's count of the queue's bytes that its list holds skips those, and
// one past the queue's end (a node killed while it emptied it) counts
// from 0.
TEST_F(ScoresTest, GamesWaitingInTheirFileAreMergedOnce) {
  const std::string kWaiting =
      "game 3.1.1 40 2024-03-07 09:00 3 Killed Caller\r\n"
      "game 3.1.2 x 2024-03-07 09:00 3 Damaged\r\n"
      "game 4.1.1 7 2024-03-0";  // cut off
  const std::string kHeld = "\r\ngame 2.1.1 50 2024-03-06 09:00 2 Held\r\n";
  struct {
    const char* what;
    std::string merged;  // the list's line
    std::string queue;
  } kCases[] = {
      {"a count past the queue's end", "merged 900\r\n", kWaiting},
      {"a count of the games the list holds", "merged " + std::to_string(kHeld.size()) + "\r\n",
       kHeld + kWaiting},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    tree.write("door/SCORES.DAT", "month 2024-03\r\nscore 5 2024-03-01 10:00 2 Low\r\n" + c.merged);
    tree.write("door/SCORES.NEW", c.queue);
    ScoreList l;
    // The line that a node killed in its write left is ended by the next
    // append and read as nothing.
    EXPECT_EQ(keepscore(entry(20, "Ann"), 5, false, &l), 1);
    EXPECT_EQ(names(l), "40 Killed Caller, 20 Ann, 5 Low");
    EXPECT_FALSE(tree.exists("door/SCORES.NEW"));
    EXPECT_FALSE(tree.exists("door/SCORES.MRG"));
    // Nothing is merged twice.
    EXPECT_EQ(keepscore(entry(30, "Bob"), 5, false, &l), 1);
    EXPECT_EQ(names(l), "40 Killed Caller, 30 Bob, 20 Ann, 5 Low");
    EXPECT_FALSE(tree.exists("door/SCORES.NEW"));
    // A list written by hand, without the merged line, meets no game again.
    tree.write("door/SCORES.DAT", file());
    EXPECT_EQ(keepscore(entry(10, "Cid"), 5, false, &l), 3);
    EXPECT_EQ(names(l), "40 Killed Caller, 30 Bob, 20 Ann, 10 Cid, 5 Low");
    // A game the list does not take leaves both files alone.
    EXPECT_EQ(keepscore(entry(1, "Dee"), 4, false, &l), SCORE_NOT_LISTED);
    EXPECT_FALSE(tree.exists("door/SCORES.NEW"));
    tree.remove("door/SCORES.DAT");
  }
}

// A node killed at any step of its game's way onto the list (its append,
// the queue taken aside, the list replaced, the queue removed) leaves the
// rest to the next node, which puts every game on the list exactly once:
// also a queue that a node killed earlier left taken aside, on the list or
// not yet.
TEST_F(ScoresTest, ANodeKilledAtAnyStepOfAMergeLeavesEveryGameOnce) {
  const std::string kList = "month 2024-03\r\nscore 5 2024-03-01 10:00 2 Low\r\n";
  const std::string kQueued = "\r\ngame 3.9.1.1 40 2024-03-07 09:00 3 Queued\r\n";
  const std::string kAside = "\r\ngame 4.9.1.1 30 2024-03-07 09:00 4 Aside\r\n";
  const std::string kLate = "\r\ngame 5.9.1.1 35 2024-03-07 09:00 5 Late\r\n";
  const char* kAll = "40 Queued, 30 Aside, 20 Next, 5 Low";
  struct {
    const char* what;
    std::string list, queue, aside;  // SCORES.DAT, .NEW, .MRG before
    const char* after;               // the list after, but for the killed node's game
  } kCases[] = {
      {"a queue", kList, kQueued, "", "40 Queued, 20 Next, 5 Low"},
      {"a queue taken aside, not on the list", kList, kQueued, kAside, kAll},
      {"a queue taken aside and on the list",
       "month 2024-03\r\nscore 30 2024-03-07 09:00 4 Aside\r\nscore 5 2024-03-01 10:00 2 "
       "Low\r\nmerged 4.9.1.1\r\n",
       kQueued, kAside, kAll},
      {"a queue taken aside, on the list up to its first game",
       "month 2024-03\r\nscore 30 2024-03-07 09:00 4 Aside\r\nscore 5 2024-03-01 10:00 2 "
       "Low\r\nmerged 4.9.1.1\r\n",
       kQueued, kAside + kLate, "40 Queued, 35 Late, 30 Aside, 20 Next, 5 Low"},
      {"an earlier door's count of the queue's bytes",
       "month 2024-03\r\nscore 30 2024-03-07 09:00 4 Aside\r\nscore 5 2024-03-01 10:00 2 "
       "Low\r\nmerged " +
           std::to_string(kAside.size()) + "\r\n",
       kAside + kQueued, "", kAll},
  };
  for (const auto& c : kCases) {
    long steps = 0;
    for (long at = 1;; at++) {
      SCOPED_TRACE(std::string(c.what) + ", killed at call " + std::to_string(at));
      tree.write("door/SCORES.DAT", c.list);
      tree.write("door/SCORES.NEW", c.queue);
      tree.remove("door/SCORES.MRG");
      if (!c.aside.empty()) tree.write("door/SCORES.MRG", c.aside);
      bool killed = killedat(at, [] {
        ScoreList l;
        keepscore(entry(25, "Killed"), 9, false, &l);
      });
      ScoreList l;
      EXPECT_EQ(keepscore(entry(20, "Next"), 9, false, &l) == SCORE_ERROR, false);
      std::string all = names(l);
      // The killed node's game is on the list once if its append was made.
      size_t at25 = all.find("25 Killed, ");
      if (at25 != std::string::npos) all.erase(at25, 11);
      EXPECT_EQ(all, c.after);
      ScoreList read;
      ASSERT_TRUE(readscores(&read));
      EXPECT_EQ(names(read), names(l));
      EXPECT_FALSE(tree.exists("door/SCORES.MRG"));
      EXPECT_FALSE(tree.exists("door/SCORES.NEW"));
      if (!killed) {
        EXPECT_NE(at25, std::string::npos);
        break;
      }
      steps = at;
    }
    EXPECT_GE(steps, 10) << c.what;
  }
}

// An append that was under way in the queue when it was taken aside, and
// ends after the merging node has read it, is merged by that node too.
TEST_F(ScoresTest, AnAppendUnderWayWhenTheQueueIsTakenAsideIsMerged) {
  tree.write("door/SCORES.NEW", "\r\ngame 3.9.1.1 40 2024-03-07 09:00 3 Queued\r\n");
  static int appender;
  appender = -1;
  osfaulthook = [] {
    struct stat st;
    bool aside = stat("SCORES.MRG", &st) == 0, writing = stat("SCORES.TMP", &st) == 0;
    if (appender < 0 && aside && !writing) {
      // Another node's append holds the queue's shared lock as it is
      // taken aside...
      appender = open("SCORES.MRG", O_RDWR | O_APPEND);
      EXPECT_TRUE(ossharewait(appender, false, 0));
    } else if (appender >= 0 && writing) {
      // ...and makes its write while the list is written.
      const char kLate[] = "\r\ngame 5.9.1.1 10 2024-03-07 09:00 5 Late\r\n";
      EXPECT_EQ(write(appender, kLate, sizeof kLate - 1), static_cast<ssize_t>(sizeof kLate - 1));
      close(appender);
      osfaulthook = nullptr;
    }
  };
  ScoreList l;
  int at = keepscore(entry(20, "Ann"), 5, false, &l);
  osfaulthook = nullptr;
  EXPECT_EQ(at, 1);
  EXPECT_EQ(names(l), "40 Queued, 20 Ann, 10 Late");
  EXPECT_FALSE(tree.exists("door/SCORES.MRG"));
  ASSERT_TRUE(readscores(&l));
  EXPECT_EQ(names(l), "40 Queued, 20 Ann, 10 Late");
}

// An append that opened the queue just before another node took it aside
// goes to the queue that now has the name, where the next merge finds it.
TEST_F(ScoresTest, AnAppendMeetingAQueueTakenAsideMakesTheNext) {
  tree.write("door/SCORES.NEW", "\r\ngame 3.9.1.1 40 2024-03-07 09:00 3 Queued\r\n");
  static long calls;
  calls = 0;
  osfaulthook = [] {
    // Between the open of the queue's lock and that of its writer.
    if (++calls == 2) rename("SCORES.NEW", "SCORES.MRG");
  };
  const char kLine[] = "\r\ngame 5.9.1.1 10 2024-03-07 09:00 5 Late\r\n";
  bool appended = appendqueued(SCORE_PENDING_FILE, kLine, sizeof kLine - 1);
  osfaulthook = nullptr;
  EXPECT_TRUE(appended);
  EXPECT_EQ(tree.read("door/SCORES.NEW"), kLine);
  EXPECT_EQ(tree.read("door/SCORES.MRG"), "\r\ngame 3.9.1.1 40 2024-03-07 09:00 3 Queued\r\n");
}

// Parses SCORES.DAT as a reader without the lock sees it: false unless
// every line is whole and the scores are in order.
bool wholelist(const std::string& s, int* count) {
  if (s.compare(0, 15, "month 2024-03\r\n") != 0) return false;
  long last = 2147483647L;
  *count = 0;
  for (size_t at = 15; at < s.size();) {
    size_t end = s.find("\r\n", at);
    if (end == std::string::npos) return false;
    long score;
    char name[64];
    if (sscanf(s.c_str() + at, "score %ld 2024-03-07 09:05 %*d %63[^\r]", &score, name) != 2)
      return false;
    if (score > last || std::string(name) != "Caller " + std::to_string(score)) return false;
    last = score;
    ++*count;
    at = end + 2;
  }
  return true;
}

// Every game is counted, and each that ends on the list is told its place
// on it (the list only gets better, so a game of the last list was on
// every list since its own), in rounds enough to meet the races between a
// queue taken aside and the appends to it.
TEST_F(ScoresTest, ManyNodesFinishingAtOnce) {
  constexpr int kNodes = 24, kKeep = 10, kRounds = 5;
  for (int round = 0; round < kRounds; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    tree.remove("door/SCORES.DAT");
    std::vector<int> codes = atonce(kNodes, [](int i) {
      int32_t score = (i * 7) % kNodes * 10 - 50;  // -50 to 180, shuffled
      char name[32];
      snprintf(name, sizeof name, "Caller %d", static_cast<int>(score));
      ScoreList l;
      int at = keepscore(entry(score, name, 2024, 3, 7, static_cast<uint8_t>(i % 4 + 1)), kKeep,
                         true, &l);
      return at == SCORE_ERROR ? 2 : score >= 90 && at == SCORE_NOT_LISTED ? 3 : 0;
    });
    ASSERT_EQ(codes.size(), size_t{kNodes});
    for (int code : codes) EXPECT_EQ(code, 0);
    ScoreList l;
    ASSERT_TRUE(readscores(&l));
    EXPECT_EQ(names(l),
              "180 Caller 180, 170 Caller 170, 160 Caller 160, 150 Caller 150, 140 Caller 140, "
              "130 Caller 130, 120 Caller 120, 110 Caller 110, 100 Caller 100, 90 Caller 90");
    int count;
    EXPECT_TRUE(wholelist(file(), &count));
    EXPECT_FALSE(tree.exists("door/SCORES.TMP"));
    EXPECT_FALSE(tree.exists("door/SCORES.MRG"));
  }
}

TEST_F(ScoresTest, KilledWhileWritingLeavesAWholeFile) {
  // A node that keeps writing the list is killed at moments spread over
  // its writes; whatever moment it is killed at, the list a reader finds
  // is the old one or the new one, whole.
  for (int round = 0; round < 20; round++) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      for (int32_t n = 0;; n++) {
        char name[32];
        snprintf(name, sizeof name, "Caller %d", static_cast<int>(n % 500));
        ScoreList l;
        keepscore(entry(n % 500, name), 99, false, &l);
        if (n == 0 && write(ready[1], "r", 1) != 1) _exit(3);
      }
    }
    close(ready[1]);
    char b;
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(round * 700));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    int count = 0;
    EXPECT_TRUE(wholelist(file(), &count)) << "round " << round << "\n" << visible(file());
    EXPECT_GE(count, 1);
  }
}

TEST_F(ScoresTest, Bulletin) {
  tree.write("door/MINDLOT.INI", "score_list = 2\nscore_reset = monthly\n");
  tree.write("door/SCORES.DAT",
             "month 2024-03\r\nhonour 99 2024-02-10 09:05 1 Feb Best\r\n"
             "score 12 2024-03-02 11:00 3 High Caller\r\n"
             "score 5 2024-03-01 10:00 2 Low Caller\r\n"
             "score 1 2024-03-01 10:00 2 Third Caller\r\n");
  const std::string kPlain =
      "Best games of March 2024\r\n\r\n"
      " No.  Name                       Score  Date        Node\r\n"
      "  1.  High Caller                   12  2024-03-02     3\r\n"
      "  2.  Low Caller                     5  2024-03-01     2\r\n"
      "\r\nChampion of February 2024 : Feb Best with 99\r\n";
  struct {
    std::vector<std::string> args;
    int code;
    std::string file;  // BULL.TXT afterwards; "-" for none
  } kCases[] = {
      {{"scores", "--plain", "--out", "BULL.TXT"}, 0, kPlain},
      {{"scores", "--out", "BULL.TXT"}, 0, "ansi"},
      {{"scores", "--ansi", "--out", "BULL.TXT"}, 0, "ansi"},
      {{"scores", "--colour"}, 1, "-"},
      {{"scores", "--out"}, 1, "-"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.back());
    tree.remove("door/BULL.TXT");
    std::vector<char*> argv = {const_cast<char*>("mindlot")};
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    fake.screen.clear();
    EXPECT_EQ(doormain(static_cast<int>(argv.size()), argv.data()), c.code);
    if (c.file == "-") {
      EXPECT_FALSE(tree.exists("door/BULL.TXT"));
      EXPECT_EQ(takescreen(), "Usage: MINDLOT scores [--ansi|--plain|--html] [--out FILE]\r\n");
    } else if (c.file == "ansi") {
      std::string b = tree.read("door/BULL.TXT");
      EXPECT_EQ(b.compare(0, 4, "\x1b[0m"), 0) << visible(b);
      EXPECT_NE(b.find("\x1b[1m\x1b[35mBest games of March 2024"), std::string::npos) << visible(b);
      EXPECT_NE(b.find("\x1b[32m  1.  \x1b[37mHigh Caller"), std::string::npos) << visible(b);
      EXPECT_EQ(b.substr(b.size() - 4), "\x1b[0m");
      EXPECT_EQ(takescreen(), "");
    } else {
      EXPECT_EQ(tree.read("door/BULL.TXT"), c.file);
    }
    EXPECT_FALSE(tree.exists("door/BULL.TXT.TMP"));
  }
}

// A bulletin that cannot be written names the file and the reason.
TEST_F(ScoresTest, ABulletinThatCannotBeWrittenSaysWhy) {
  tree.write("door/MINDLOT.INI", "score_list = 5\n");
  std::string out = tree.path("none/x.ans");
  std::vector<char*> argv = {const_cast<char*>("mindlot"), const_cast<char*>("scores"),
                             const_cast<char*>("--out"), out.data()};
  EXPECT_EQ(doormain(4, argv.data()), 1);
  EXPECT_EQ(takescreen(),
            "Error writing to file -> " + out + "\r\n" + out + ": file not found\r\n");
}

// With no list to write, the command says where it looked and which
// setting of which file turns the list on.
TEST_F(ScoresTest, AScoreListThatIsOffSaysWhereToTurnItOn) {
  const std::string door = tree.doordir();
  struct {
    const char* what;
    std::function<void()> make;
    std::string said;
  } kCases[] = {
      {"score_list = 0", [&] { tree.write("door/MINDLOT.INI", "score_list = 0\n"); },
       "The score list is off: score_list is 0 in " + door +
           "/MINDLOT.INI. Set score_list = 10 there (the number of best games it keeps) to turn it "
           "on; until then a bulletin line there writes the high score alone.\r\n"},
      {"no MINDLOT.INI", [&] { tree.remove("door/MINDLOT.INI"); },
       "The score list is off: " + door +
           " has no MINDLOT.INI, so score_list is at its default, 0. Put score_list = 10 (the "
           "number of best games it keeps) in " +
           door + "/MINDLOT.INI to turn it on.\r\n"},
      {"not the door directory", [&] { tree.remove("door/MINDLOT.CFG"); },
       door + " is not a door directory: it holds neither MINDLOT.INI nor MINDLOT.CFG. Run "
              "mindlot scores in the door directory (the one mindlot setup made), where "
              "score_list in MINDLOT.INI turns the list on.\r\n"},
  };
  for (const auto& c : kCases) {
    c.make();
    std::vector<char*> argv = {const_cast<char*>("mindlot"), const_cast<char*>("scores")};
    EXPECT_EQ(doormain(2, argv.data()), 1) << c.what;
    EXPECT_EQ(takescreen(), c.said) << c.what;
  }
}

// The bulletins of MINDLOT.INI follow every game that changes the list, in
// all three forms, and no other; making them between a game's screens
// leaves the caller's terminal state as it was.
TEST_F(ScoresTest, BulletinsFollowTheListInEveryForm) {
  settings.score_list = 2;
  settings.bulletin_count = 3;
  const char* kFiles[] = {"B.ANS", "B.TXT", "B.HTM"};
  for (uint8_t i = 0; i < 3; i++) {
    snprintf(settings.bulletins[i].path, sizeof settings.bulletins[i].path, "%s", kFiles[i]);
    settings.bulletins[i].form = i;  // ansi, plain, html
  }
  session.term_flags = TERM_ANSI | TERM_COLOR;
  setattr(0x1E);
  ScoreList l;
  EXPECT_EQ(keepscore(entry(40, "Ann <&>"), 2, false, &l), 0);
  EXPECT_EQ(out.cur_attr, 0x1E);
  EXPECT_EQ(session.term_flags, TERM_ANSI | TERM_COLOR);
  EXPECT_EQ(takescreen(), "\x1b[1m\x1b[33m\x1b[44m");  // only the setattr above
  std::string ansi = tree.read("door/B.ANS"), plain = tree.read("door/B.TXT"),
              html = tree.read("door/B.HTM");
  EXPECT_NE(ansi.find("\x1b[32m  1.  \x1b[37mAnn <&>"), std::string::npos) << visible(ansi);
  EXPECT_NE(plain.find("\r\n  1.  Ann <&>                       40  2024-03-07     1\r\n"),
            std::string::npos)
      << plain;
  EXPECT_NE(html.find("<th scope=\"row\" class=\"name\">Ann &lt;&amp;&gt;</th><td "
                      "class=\"num\">40</td>"),
            std::string::npos)
      << html;
  for (const char* f : kFiles) EXPECT_FALSE(tree.exists(std::string("door/") + f + ".TMP"));

  // A game that makes the list changes them; one that does not, leaves them.
  EXPECT_EQ(keepscore(entry(50, "Bob"), 2, false, &l), 0);
  EXPECT_NE(tree.read("door/B.TXT").find("  1.  Bob"), std::string::npos);
  EXPECT_EQ(keepscore(entry(60, "Cid"), 2, false, &l), 0);
  for (const char* f : kFiles) tree.write(std::string("door/") + f, "kept");
  EXPECT_EQ(keepscore(entry(1, "Dee"), 2, false, &l), SCORE_NOT_LISTED);
  for (const char* f : kFiles) EXPECT_EQ(tree.read(std::string("door/") + f), "kept") << f;

  // Without a list they hold the high score, rewritten when it changes.
  settings.score_list = 0;
  HighScore rec;
  bool set = false;
  ASSERT_TRUE(keephighscore("Eve", 99, DateTime{2024, 3, 7, 9, 5, 3}, &rec, &set));
  EXPECT_TRUE(set);
  updatebulletins();
  EXPECT_EQ(tree.read("door/B.TXT"),
            "Mindlot Expert : Eve\r\nDate/Time Created : 03-07-2024 09:05:03\r\n"
            "Highscore         : 99\r\n");
  EXPECT_NE(tree.read("door/B.HTM").find("<th scope=\"row\" class=\"name\">Eve</th>"),
            std::string::npos)
      << tree.read("door/B.HTM");
  EXPECT_FALSE(tree.exists("door/SCORES.DAT.TMP"));
}

}  // namespace
