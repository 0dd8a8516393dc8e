// The games of the day in DAILY.DAB: counted per caller (number and name)
// and per local day, the limit, the clock set back or forth, the former
// DAILY.DAT read once, what a damaged file reads as, a table that grows,
// the lock, and many nodes starting games at once; the table growing a
// step at a time, killed at any step of it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "game/game.h"
#include "kit/doordir.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "kit/killat.h"

namespace {

const DateTime kDay{2024, 3, 7, 9, 5, 3};
const DateTime kNextDay{2024, 3, 8, 0, 0, 0};

class DailyTest : public DoorTest {
 protected:
  HostTree tree{1};
  ScopedCwd cwd{tree.doordir()};
  // The caller's count after one more game of the day (limit 9999).
  int next(uint16_t number, const char* name, const DateTime& when = kDay) {
    uint16_t used = 0;
    if (countdaily(DAILY_GAMES, 9999, number, name, when, &used) != DAILY_COUNTED) return -1;
    return used;
  }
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
      {"a name longer than 25 counts by its first 25", DAILY_GAMES, 6, "Twenty-Six Letters In Name",
       kDay, DAILY_COUNTED, 1},
      {"so its end makes no other caller", DAILY_GAMES, 6, "Twenty-Six Letters In NameX", kDay,
       DAILY_COUNTED, 2},
      {"one second before midnight",
       DAILY_GAMES,
       1,
       "Test Caller",
       {2024, 3, 7, 23, 59, 59},
       DAILY_REFUSED,
       2},
      {"at midnight the counts start again", DAILY_GAMES, 1, "Test Caller", kNextDay, DAILY_COUNTED,
       1},
      {"for every caller", DAILY_GAMES, 2, "Other Caller", kNextDay, DAILY_COUNTED, 1},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.what);
    uint16_t used = 999;
    EXPECT_EQ(countdaily(s.kind, 2, s.number, s.name, s.when, &used), s.result);
    EXPECT_EQ(used, s.used);
    EXPECT_FALSE(tree.exists("door/DAILY.TMP"));
  }
}

// The date of a count decides its day, whichever way the clock was set:
// another day than the last count's starts the counts again, and going
// back to a day counted before does not bring its counts back.
TEST_F(DailyTest, TheClockSetBackOrForth) {
  const DateTime kBefore{2024, 3, 6, 23, 30, 0};
  EXPECT_EQ(next(1, "Test Caller"), 1);
  EXPECT_EQ(next(1, "Test Caller"), 2);
  EXPECT_EQ(next(2, "Other Caller"), 1);
  EXPECT_EQ(next(1, "Test Caller", kBefore), 1);  // set back an hour past midnight
  EXPECT_EQ(next(1, "Test Caller", kDay), 1);     // and forth again
  EXPECT_EQ(next(2, "Other Caller", kDay), 1);
  EXPECT_EQ(next(2, "Other Caller", kDay), 2);
}

// The former DAILY.DAT is read once, when there is no table yet: today's
// counts carry over, anything else counts for nothing, and it is removed.
TEST_F(DailyTest, TheFormerFileIsReadOnce) {
  struct {
    const char* what;
    std::string before;
    int used;  // the caller's count after one more game
  } kCases[] = {
      {"today's counts", "day 2024-03-07\r\nuser 7 1 0 Seventh\r\nuser 1 3 0 Test Caller\r\n", 4},
      {"another day's counts are not read", "day 2024-03-06\r\nuser 1 4 0 Test Caller\r\n", 1},
      {"no day line", "user 1 4 0 Test Caller\r\n", 1},
      {"empty", "", 1},
      {"damaged lines are left out",
       "day 2024-03-07\r\nuser 1 x 0 Test Caller\r\nuser 2 1\r\nuser 1 99999 0 Test Caller\r\n"
       "garbage\r\nuser 3 1 0 " +
           std::string(60, 'n') + "\r\nuser 1 3 0 Test Caller\r\nuser 1 7 0 Test Caller\r\n",
       4},
      {"a Ctrl-Z ends it", "day 2024-03-07\r\n\x1auser 1 3 0 Test Caller\r\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    tree.remove("door/DAILY.DAB");
    tree.write("door/DAILY.DAT", c.before);
    EXPECT_EQ(next(1, "test caller"), c.used);
    EXPECT_FALSE(tree.exists("door/DAILY.DAT"));
    EXPECT_FALSE(tree.exists("door/DAILY.TMP"));
    // Written again, it is not read again.
    tree.write("door/DAILY.DAT", "day 2024-03-07\r\nuser 1 50 0 Test Caller\r\n");
    EXPECT_EQ(next(1, "Test Caller"), c.used + 1);
  }
  tree.remove("door/DAILY.DAB");
  tree.write("door/DAILY.DAT", "day 2024-03-07\r\nuser 7 1 2 Seventh\r\n");
  uint16_t used;
  EXPECT_EQ(countdaily(DAILY_BONUSES, 2, 7, "Seventh", kDay, &used), DAILY_REFUSED);
  EXPECT_EQ(next(7, "Seventh"), 2);

  // Many callers of today: all of them carried over.
  std::string many = "day 2024-03-07\r\n";
  for (int u = 1; u <= 3000; u++) many += "user " + std::to_string(u) + " 2 0 Caller\r\n";
  tree.remove("door/DAILY.DAB");
  tree.write("door/DAILY.DAT", many);
  for (uint16_t u : {1, 1500, 3000}) EXPECT_EQ(next(u, "Caller"), 3) << u;
  EXPECT_EQ(next(3001, "Caller"), 1);
}

// A table that does not read as one starts the counts again; a damaged
// slot (a crash in the middle of its write) counts as free, the rest stay.
TEST_F(DailyTest, DamageCostsTheDamagedCountsAlone) {
  for (const std::string& bad : {std::string(), std::string("MLDAILY1"), std::string(4096, '\0'),
                                 std::string(64, 'x') + std::string(640, '\0')}) {
    tree.write("door/DAILY.DAB", bad);
    EXPECT_EQ(next(1, "Test Caller"), 1);
    EXPECT_EQ(next(1, "Test Caller"), 2);
  }
  EXPECT_EQ(next(2, "Other Caller"), 1);
  std::string t = tree.read("door/DAILY.DAB");
  size_t at = t.find("Test Caller");
  ASSERT_NE(at, std::string::npos);
  t[at] = 't';  // the check no longer holds
  tree.write("door/DAILY.DAB", t);
  EXPECT_EQ(next(1, "Test Caller"), 1);
  EXPECT_EQ(next(2, "Other Caller"), 2);
}

// More callers than a table holds: it doubles, and every count is kept.
TEST_F(DailyTest, ManyCallersGrowTheTable) {
  for (int round = 1; round <= 2; round++)
    for (int u = 1; u <= 2100; u++)
      ASSERT_EQ(next(static_cast<uint16_t>(u % 700), ("Caller " + std::to_string(u)).c_str()),
                round)
          << u;
  EXPECT_GE(tree.read("door/DAILY.DAB").size(), size_t{4097 * 64});
  EXPECT_FALSE(tree.exists("door/DAILY.TMP"));
  EXPECT_EQ(next(1, "Caller 1", kNextDay), 1);
}

// The table grows a step at a time: no count, from the first caller to
// the one past the second doubling, makes more than a few calls of the
// file layer (a table rewritten at once made thousands), none uses
// DAILY.TMP, and every count is kept through it, at midnight too.
namespace calls {
long made;
void count() {
  made++;
}
}  // namespace calls

TEST_F(DailyTest, EachCountCostsAFewCallsAsTheTableGrows) {
  next(1, "Caller 0");  // the table made
  long most = 0;
  osfaulthook = calls::count;
  for (int u = 1; u <= 2100; u++) {
    calls::made = 0;
    uint16_t used = 0;
    ASSERT_EQ(countdaily(DAILY_GAMES, 9, static_cast<uint16_t>(u), "Caller", kDay, &used),
              DAILY_COUNTED);
    most = std::max(most, calls::made);
  }
  osfaulthook = nullptr;
  EXPECT_LE(most, 20);
  EXPECT_FALSE(tree.exists("door/DAILY.TMP"));
  EXPECT_GE(tree.read("door/DAILY.DAB").size(), size_t{(1 + 1024 + 2048 + 4096) * 64});
  for (int u = 1; u <= 2100; u++) ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller"), 2) << u;
}

// Counts made while the table grows, and the day turning in the middle of
// it: the new day starts from nothing in the larger table, which goes on
// growing as it fills.
TEST_F(DailyTest, TheDayTurnsWhileTheTableGrows) {
  for (int u = 1; u <= 600; u++) ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller"), 1);
  for (int u = 1; u <= 600; u += 7) ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller"), 2);
  const DateTime kBefore{2024, 3, 6, 23, 30, 0};
  for (const DateTime& when : {kNextDay, kBefore}) {
    SCOPED_TRACE(when.day);
    for (int u = 1; u <= 1500; u++)
      ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller", when), 1) << u;
    for (int u = 1; u <= 1500; u += 11)
      ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller", when), 2) << u;
    for (int u = 600; u <= 700; u++)
      ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller", kDay), 1) << u;
  }
}

// The reading of every caller's count without counting: limit 0.
uint16_t counted(uint16_t number, const char* name) {
  uint16_t used = 999;
  countdaily(DAILY_GAMES, 0, number, name, kDay, &used);
  return used;
}

// A node killed at each call of the file layer in a count that starts the
// table's growth, in one in the middle of it (a caller of the smaller
// table, moved or not) and in the one that ends it: every other caller's
// count stays, the killed one's is made or not, and the next counts go on
// to grow the table with nothing lost.
TEST_F(DailyTest, KilledAtAnyStepOfTheGrowth) {
  // 512 callers fill half of the first table; the 513th starts the
  // larger one, and the 256 counts after it move the 1,024 slots.
  struct {
    const char* what;
    int before;  // callers counted once before the killed count
    uint16_t number;
  } kCases[] = {
      {"the count that starts the growth", 512, 513},
      {"a caller of the smaller table in the middle of it", 612, 5},
      {"a caller moved already", 612, 600},
      {"the count that ends it", 768, 769},
  };
  for (const auto& c : kCases) {
    tree.remove("door/DAILY.DAB");
    for (int u = 1; u <= c.before; u++) ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller"), 1);
    const std::string table = tree.read("door/DAILY.DAB");
    long steps = 0;
    for (long at = 1;; at++) {
      SCOPED_TRACE(std::string(c.what) + ", killed at call " + std::to_string(at));
      tree.write("door/DAILY.DAB", table);
      bool killed = killedat(at, [&] { next(c.number, "Caller"); });
      uint16_t was = c.number <= c.before ? 1 : 0;
      uint16_t now = counted(c.number, "Caller");
      EXPECT_TRUE(now == was || now == was + 1) << now;
      if (!killed) {
        EXPECT_EQ(now, was + 1);
      }
      for (int u = 1; u <= c.before; u++) {
        if (u == c.number) continue;
        ASSERT_EQ(counted(static_cast<uint16_t>(u), "Caller"), 1) << u;
      }
      // On past the growth's end: every count kept.
      for (int u = 1000; u <= 1400; u++) ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller"), 1);
      for (int u = 1; u <= c.before; u += 3) {
        if (u == c.number) continue;
        ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller"), 2) << u;
      }
      EXPECT_EQ(next(c.number, "Caller"), now + 1);
      EXPECT_FALSE(tree.exists("door/DAILY.TMP"));
      if (!killed) break;
      steps = at;
    }
    EXPECT_GE(steps, 5) << c.what;
  }
}

// A table of the earlier version (its header "MLDAILY1", without the
// growth's fields) keeps its counts and grows as this one does.
uint32_t fnv(const std::string& s, size_t from, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = from; i < from + n; i++) h = (h ^ static_cast<uint8_t>(s[i])) * 16777619u;
  return h;
}

TEST_F(DailyTest, ATableOfTheEarlierVersionIsRead) {
  std::string old = "day 2024-03-07\r\n";
  for (int u = 1; u <= 500; u++) old += "user " + std::to_string(u) + " 3 0 Caller\r\n";
  tree.write("door/DAILY.DAT", old);
  ASSERT_EQ(next(1, "Caller"), 4);  // a table at base 0, not growing
  std::string t = tree.read("door/DAILY.DAB");
  ASSERT_EQ(t.substr(0, 8), "MLDAILY2");
  t.replace(0, 8, "MLDAILY1");
  t.replace(24, 36, std::string(36, '\0'));
  uint32_t check = fnv(t, 0, 60);
  for (int i = 0; i < 4; i++) t[60 + i] = static_cast<char>(check >> (8 * i));
  tree.write("door/DAILY.DAB", t);
  EXPECT_EQ(next(1, "Caller"), 5);
  for (int u = 2; u <= 500; u++) ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller"), 4) << u;
  for (int u = 501; u <= 1200; u++) ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller"), 1) << u;
  for (int u = 2; u <= 500; u += 9) ASSERT_EQ(next(static_cast<uint16_t>(u), "Caller"), 5) << u;
  EXPECT_EQ(tree.read("door/DAILY.DAB").substr(0, 8), "MLDAILY2");
}

TEST_F(DailyTest, StuckLockCountsNothing) {
  EXPECT_EQ(next(1, "Test Caller"), 1);
  {
    FileHandle other(oslockfile("DAILY.LCK", MODE_SHARED, 0, nullptr));
    ASSERT_TRUE(other.ok());
    uint16_t used;
    EXPECT_EQ(countdaily(DAILY_GAMES, 5, 1, "Test Caller", kDay, &used), DAILY_ERROR);
    EXPECT_EQ(fake.sleep_ms, uint64_t{HIGH_LOCK_WAIT_MS});
  }
  EXPECT_EQ(next(1, "Test Caller"), 2);
}

TEST_F(DailyTest, ManyNodesStartingAtOnce) {
  // One caller on many nodes at once (or many quick calls): exactly the
  // limit is counted, whatever the order the nodes get the lock in; and
  // many callers at once are each counted once, also when the first of
  // them make the table.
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
  uint16_t used;
  EXPECT_EQ(countdaily(DAILY_GAMES, kLimit, 1, "Test Caller", kDay, &used), DAILY_REFUSED);
  EXPECT_EQ(used, kLimit);

  tree.remove("door/DAILY.DAB");
  codes = atonce(kNodes, [](int i) {
    uint16_t used;
    int r = countdaily(DAILY_GAMES, 9, static_cast<uint16_t>(i + 1), "Caller", kDay, &used);
    return r == DAILY_COUNTED && used == 1 ? 0 : 1;
  });
  for (int code : codes) EXPECT_EQ(code, 0);
  for (int i = 1; i <= kNodes; i++) EXPECT_EQ(next(static_cast<uint16_t>(i), "Caller"), 2);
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
