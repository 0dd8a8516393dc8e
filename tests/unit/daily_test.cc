// The games of the day in DAILY.DAT: counted per caller (number and name)
// and per local day, the limit, what another day's or a damaged file
// reads as, the lock, and many nodes starting games at once.
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "game/game.h"
#include "kit/doordir.h"
#include "kit/fake.h"
#include "kit/hosttree.h"

namespace {

const DateTime kDay{2024, 3, 7, 9, 5, 3};
const DateTime kNextDay{2024, 3, 8, 0, 0, 0};

class DailyTest : public DoorTest {
 protected:
  HostTree tree{1};
  ScopedCwd cwd{tree.doordir()};
  std::string file() const { return tree.read("door/DAILY.DAT"); }
};

TEST_F(DailyTest, CountsPerCallerUpToTheLimit) {
  struct {
    const char* what;
    DailyKind kind;
    uint16_t number;
    const char* name;
    DateTime when;
    int result;
    uint16_t used;
  } kSteps[] = {
      {"first game", DAILY_GAMES, 1, "Test Caller", kDay, DAILY_COUNTED, 1},
      {"second game", DAILY_GAMES, 1, "Test Caller", kDay, DAILY_COUNTED, 2},
      {"the third is over the limit of 2", DAILY_GAMES, 1, "Test Caller", kDay, DAILY_REFUSED, 2},
      {"the name in another case is the same caller", DAILY_GAMES, 1, "TEST CALLER", kDay,
       DAILY_REFUSED, 2},
      {"bonus questions are counted apart", DAILY_BONUSES, 1, "Test Caller", kDay, DAILY_COUNTED,
       1},
      {"another user", DAILY_GAMES, 2, "Other Caller", kDay, DAILY_COUNTED, 1},
      {"a user number given to a new user", DAILY_GAMES, 1, "New Caller", kDay, DAILY_COUNTED, 1},
      {"a caller without a name", DAILY_GAMES, 5, "", kDay, DAILY_COUNTED, 1},
      {"is counted like any other", DAILY_GAMES, 5, "", kDay, DAILY_COUNTED, 2},
      {"and limited", DAILY_GAMES, 5, "", kDay, DAILY_REFUSED, 2},
      {"one second before midnight",
       DAILY_GAMES,
       1,
       "Test Caller",
       {2024, 3, 7, 23, 59, 59},
       DAILY_REFUSED,
       2},
      {"at midnight the counts start again", DAILY_GAMES, 1, "Test Caller", kNextDay, DAILY_COUNTED,
       1},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.what);
    uint16_t used = 999;
    EXPECT_EQ(countdaily(s.kind, 2, s.number, s.name, s.when, &used), s.result);
    EXPECT_EQ(used, s.used);
    EXPECT_FALSE(tree.exists("door/DAILY.TMP"));
  }
  // Only the new day is kept.
  EXPECT_EQ(file(), "day 2024-03-08\r\nuser 1 1 0 Test Caller\r\n");
}

TEST_F(DailyTest, FileOfTheDay) {
  uint16_t used;
  ASSERT_EQ(countdaily(DAILY_GAMES, 5, 1, "Test Caller", kDay, &used), DAILY_COUNTED);
  ASSERT_EQ(countdaily(DAILY_GAMES, 5, 7, "Seventh Caller", kDay, &used), DAILY_COUNTED);
  ASSERT_EQ(countdaily(DAILY_BONUSES, 5, 1, "Test Caller", kDay, &used), DAILY_COUNTED);
  EXPECT_EQ(file(), "day 2024-03-07\r\nuser 1 1 1 Test Caller\r\nuser 7 1 0 Seventh Caller\r\n");

  struct {
    const char* what;
    std::string before;
    uint16_t used;  // the caller's count after one more game
  } kCases[] = {
      {"another day's counts are not read", "day 2024-03-06\r\nuser 1 4 0 Test Caller\r\n", 1},
      {"no day line", "user 1 4 0 Test Caller\r\n", 1},
      {"empty", "", 1},
      {"damaged lines are left out",
       "day 2024-03-07\r\nuser 1 x 0 Test Caller\r\nuser 2 1\r\nuser 1 99999 0 Test Caller\r\n"
       "garbage\r\nuser 3 1 0 " +
           std::string(60, 'n') + "\r\nuser 1 3 0 Test Caller\r\n",
       4},
      {"a Ctrl-Z ends it", "day 2024-03-07\r\n\x1auser 1 3 0 Test Caller\r\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    tree.write("door/DAILY.DAT", c.before);
    ASSERT_EQ(countdaily(DAILY_GAMES, 9, 1, "Test Caller", kDay, &used), DAILY_COUNTED);
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(file(), "day 2024-03-07\r\nuser 1 " + std::to_string(c.used) + " 0 Test Caller\r\n");
  }
}

TEST_F(DailyTest, StuckLockCountsNothing) {
  tree.write("door/DAILY.DAT", "day 2024-03-07\r\nuser 1 1 0 Test Caller\r\n");
  FileHandle other(oslockfile("DAILY.LCK", MODE_SHARED, 0, nullptr));
  ASSERT_TRUE(other.ok());
  uint16_t used;
  EXPECT_EQ(countdaily(DAILY_GAMES, 5, 1, "Test Caller", kDay, &used), DAILY_ERROR);
  EXPECT_EQ(fake.sleep_ms, uint64_t{HIGH_LOCK_WAIT_MS});
  EXPECT_EQ(file(), "day 2024-03-07\r\nuser 1 1 0 Test Caller\r\n");
}

TEST_F(DailyTest, ManyNodesStartingAtOnce) {
  // One caller on many nodes at once (or many quick calls): exactly the
  // limit is counted, whatever the order the nodes get the lock in.
  constexpr int kNodes = 16, kLimit = 5;
  std::vector<int> codes = atonce(kNodes, [](int) {
    uint16_t used;
    int r = countdaily(DAILY_GAMES, kLimit, 1, "Test Caller", kDay, &used);
    return r == DAILY_COUNTED ? 0 : r == DAILY_REFUSED ? 1 : 2;
  });
  ASSERT_EQ(codes.size(), size_t{kNodes});
  int counted = 0, refused = 0;
  for (int code : codes) {
    ASSERT_GE(code, 0);
    counted += code == 0;
    refused += code == 1;
  }
  EXPECT_EQ(counted, kLimit);
  EXPECT_EQ(refused, kNodes - kLimit);
  EXPECT_EQ(file(), "day 2024-03-07\r\nuser 1 5 0 Test Caller\r\n");
}

TEST(UntilMidnight, RoundedUpToTheMinute) {
  struct {
    DateTime now;
    const char* text;
  } kCases[] = {
      {{2024, 3, 7, 0, 0, 0}, "24h"},      {{2024, 3, 7, 9, 5, 3}, "14h 55m"},
      {{2024, 3, 7, 22, 59, 0}, "1h 01m"}, {{2024, 3, 7, 23, 0, 0}, "1h"},
      {{2024, 3, 7, 23, 58, 30}, "2m"},    {{2024, 3, 7, 23, 59, 59}, "1m"},
  };
  for (const auto& c : kCases) {
    char text[40];
    untilmidnight(c.now, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

// The days on which the clocks change are an hour shorter or longer.
TEST(UntilMidnight, ADayOfAClockChangeHasItsRealLength) {
  const char* saved = getenv("TZ");
  std::string before = saved ? saved : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // no time-zone files needed
  tzset();
  struct {
    DateTime now;
    const char* text;
  } kCases[] = {
      {{2026, 3, 29, 0, 30, 0}, "22h 30m"},   // 02:00 is 03:00
      {{2026, 3, 29, 12, 0, 0}, "12h"},       // after the change
      {{2026, 10, 25, 0, 30, 0}, "24h 30m"},  // 03:00 is 02:00 again
      {{2026, 3, 28, 23, 0, 0}, "1h"},
  };
  for (const auto& c : kCases) {
    char text[40];
    untilmidnight(c.now, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.now.month << "-" << c.now.day << " " << c.now.hour;
  }
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
