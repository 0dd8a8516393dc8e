// The sysop's log and the host's own limits: the lines of a game's start
// and end for each way it ends, names that cannot forge a line, start-up
// failures with their full path on the log and on standard error, the
// roll to FILE.1 with many nodes appending at once, and idle_warn,
// idle_end and time_limit as a whole door run meets them on the scripted
// clock.
#include "session/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "kit/doordir.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "session/session.h"
#include "session/settings.h"
#include "term/input.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Standard error into a file for the object's lifetime.
struct CapturedStderr {
  std::string path;
  int saved;
  explicit CapturedStderr(const std::string& file) : path(file) {
    fflush(stderr);
    saved = dup(2);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~CapturedStderr() {
    dup2(saved, 2);
    close(saved);
  }
};

// A door directory with four questions (right answer 1) on a host of two
// nodes, node 1's XTRN.DAT written, and the log set to door.log.
class LogTest : public DoorTest {
 protected:
  HostTree tree{2};
  ScopedCwd cwd{tree.doordir()};
  void SetUp() override {
    DoorTest::SetUp();
    tree.config(4, 10, 64, 0);
    for (int n = 1; n <= 4; n++) tree.question(n, Question{});
    tree.users({"Test Caller", "Other Caller"});
    // As a host should keep it, so the door notes nothing about it.
    chmod(tree.path("data/USER/NAME.DAT").c_str(), 0660);
    Drop d;
    d.ansi = "N";
    tree.drop(d);
    unsetenv("SBBSNODE");
  }
  void ini(const std::string& text) { tree.write("door/MINDLOT.INI", "log = door.log\n" + text); }
  std::string log() const { return tree.exists("door/door.log") ? tree.read("door/door.log") : ""; }
  // The whole door as main runs it: its result goes through osexit.
  int door(std::vector<std::string> args) {
    args.insert(args.begin(), "mindlot");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return runexit([&] { osexit(doormain(static_cast<int>(args.size()), argv.data())); });
  }
};

TEST_F(LogTest, AGameEndsInOneLineForEachWayItEnds) {
  settings.log[0] = 0;
  snprintf(settings.log, sizeof settings.log, "door.log");
  session.node_num = 3;
  session.user_number = 12;
  snprintf(session.user_name, sizeof session.user_name, "Ann \"Q\" Smith");
  struct {
    uint8_t ending;
    int code;
    uint8_t bonus;
    uint32_t value;
    bool high;
    const char* tail;  // the line after the date, time and node
  } kCases[] = {
      {END_UNKNOWN, EXIT_DONE, BONUS_CREDITS, 7, true,
       "end user=12 name=\"Ann \\\"Q\\\" Smith\" how=played score=42 questions=10 bonus=7K "
       "high=yes"},
      {END_UNKNOWN, EXIT_DONE, BONUS_POINTS, 5, false,
       "how=played score=42 questions=10 bonus=5 high=no"},
      {END_UNKNOWN, EXIT_DONE, BONUS_MISSED, 5, false, "bonus=missed high=no"},
      {END_UNKNOWN, EXIT_QUIT, BONUS_NONE, 0, false,
       "how=quit score=42 questions=10 bonus=- high=no"},
      {END_UNKNOWN, EXIT_FAILED, BONUS_NONE, 0, false, "how=error"},
      {END_IDLE, EXIT_DONE, BONUS_NONE, 0, false, "how=idle"},
      {END_TIME, EXIT_DONE, BONUS_NONE, 0, false, "how=time"},
      {END_HANGUP, EXIT_DONE, BONUS_NONE, 0, false, "how=hang-up"},
      {END_INTERRUPTED, EXIT_DONE, BONUS_NONE, 0, false, "how=interrupted"},
      {END_LIMIT, EXIT_DONE, BONUS_NONE, 0, false, "how=limit"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tail);
    tree.remove("door/door.log");
    logreset();
    logending(c.ending);
    // The first reason given is the one that ended the door.
    if (c.ending != END_UNKNOWN) logending(END_HANGUP);
    game.score = 42;
    game.asked = 10;
    game.bonus = c.bonus;
    game.bonus_value = c.value;
    game.high_set = c.high;
    logend(c.code);
    std::vector<std::string> l = lines(log());
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(std::regex_match(l[0], std::regex("2024-03-07 09:05:03 node 3 end .*"))) << l[0];
    EXPECT_NE(l[0].find(c.tail), std::string::npos) << l[0];
  }
}

TEST_F(LogTest, ANameCannotForgeALineOrBreakTheQuotes) {
  snprintf(settings.log, sizeof settings.log, "door.log");
  session.node_num = 1;
  // A caller's name that tries to begin a line of its own, in code page
  // 437 with a letter beyond ASCII.
  snprintf(session.user_name, sizeof session.user_name, "X\r\n2024 node 9 \x84\"\\");
  logend(EXIT_DONE);
  char name[120];
  logname(session.user_name, name, sizeof name);
  EXPECT_STREQ(name, "X??2024 node 9 \xC3\xA4\\\"\\\\");
  logline("free text with\na line feed");
  std::vector<std::string> l = lines(log());
  ASSERT_EQ(l.size(), 2u) << log();
  EXPECT_NE(l[0].find("name=\"X??2024 node 9 \xC3\xA4\\\"\\\\\""), std::string::npos) << l[0];
  EXPECT_TRUE(l[1].ends_with("node 1 free text with?a line feed")) << l[1];
}

TEST_F(LogTest, NoLogWithoutTheSetting) {
  logline("nothing");
  logend(EXIT_DONE);
  EXPECT_FALSE(tree.exists("door/door.log"));
}

TEST_F(LogTest, AStartUpFailureNamesTheFullPathAndTheDirectory) {
  ini("");
  tree.remove("door/MINDLOT.CFG");
  std::string err = tree.path("stderr.txt");
  {
    CapturedStderr cap(err);
    EXPECT_EQ(door({tree.nodedir(1)}), 1);
  }
  EXPECT_EQ(takescreen(), "Error opening MINDLOT.CFG\r\n\r\nMINDLOT.CFG: file not found\r\n");
  std::string dir = tree.doordir();
  std::vector<std::string> l = lines(log());
  ASSERT_EQ(l.size(), 1u) << log();
  EXPECT_TRUE(
      l[0].ends_with(" node - failed message=\"Error opening MINDLOT.CFG: file not found\" "
                     "file=\"" +
                     dir + "/MINDLOT.CFG\" cwd=\"" + dir + "\""))
      << l[0];
  EXPECT_EQ(tree.read("stderr.txt"), "mindlot: Error opening MINDLOT.CFG: file not found (file " +
                                         dir + "/MINDLOT.CFG; working directory " + dir + ")\n");

  // Without MINDLOT.INI (the wrong directory, say) standard error has it still.
  tree.remove("door/door.log");
  tree.remove("door/MINDLOT.INI");
  tree.config(4, 10, 64, 0);
  {
    CapturedStderr cap(err);
    EXPECT_EQ(door({tree.path("node7")}), 1);
  }
  EXPECT_FALSE(tree.exists("door/door.log"));
  EXPECT_EQ(tree.read("stderr.txt"),
            "mindlot: Can't open " + tree.path("node7") + "/XTRN.DAT; " + tree.path("node7") +
                "/: no such directory, so no XTRN.DAT, DOOR32.SYS or "
                "DOOR.SYS (file " +
                tree.path("node7") + "/XTRN.DAT; working directory " + dir + ")\n");
}

TEST_F(LogTest, ABadSettingsFileIsAStartUpFailure) {
  tree.write("door/MINDLOT.INI", "idle_warn = 300\n");
  std::string err = tree.path("stderr.txt");
  {
    CapturedStderr cap(err);
    EXPECT_EQ(door({tree.nodedir(1)}), 1);
  }
  EXPECT_EQ(takescreen(),
            "MINDLOT.INI line 1: idle_warn (300 seconds) must be less than idle_end (300 "
            "seconds)\r\n");
  EXPECT_NE(tree.read("stderr.txt").find("(file " + tree.doordir() + "/MINDLOT.INI;"),
            std::string::npos);
}

// The host's limits on the scripted clock, through the whole door: the
// bells and the end at the sysop's seconds, the time cap below the drop
// file's hour, and each end's line in the log.
TEST_F(LogTest, IdleAndTimeLimitsFromTheSettings) {
  struct {
    const char* ini;
    const char* shown;
    int64_t ends_ms;  // the clock when the door ends
    const char* how;
  } kCases[] = {
      {"idle_warn = 5\nidle_end = 9\n", "\a\a\a\a\a\r\nInactive too long.\r\n", 9000, "idle"},
      {"time_limit = 2\n", "Time's up.", 121000, "time"},
      {"", "\a\a\a\a\a\r\nInactive too long.\r\n", 300000, "idle"},  // today's limits
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ini);
    doorreset();
    fakeinstall();
    tree.remove("door/door.log");
    ini(c.ini);
    EXPECT_EQ(door({tree.nodedir(1)}), 0);
    std::string screen = takescreen();
    EXPECT_NE(screen.find(c.shown), std::string::npos) << visible(screen);
    EXPECT_NEAR(static_cast<double>(fake.now_ms), static_cast<double>(c.ends_ms), 1000.0);
    std::vector<std::string> l = lines(log());
    ASSERT_EQ(l.size(), 2u) << log();
    EXPECT_TRUE(l[0].ends_with(" node 1 start user=1 name=\"Test Caller\" drop=XTRN.DAT")) << l[0];
    EXPECT_NE(l[1].find(std::string(" how=") + c.how + " score=0 questions=0 bonus=- high=no"),
              std::string::npos)
        << l[1];
  }
}

// Eight nodes append at once past the roll size: the file rolls exactly
// once, and every line of every node is in FILE.1 or FILE, whole.
TEST_F(LogTest, RollsOnceWithManyNodesAppendingAtOnce) {
  constexpr int kNodes = 8, kLines = 250;
  constexpr long kRoll = 40000;  // each node writes 250 lines of 40 bytes: 80,000 in all
  std::vector<int> codes = atonce(kNodes, [&](int node) {
    for (int i = 0; i < kLines; i++) {
      char line[64];
      int n = snprintf(line, sizeof line, "node %d line %04d ..................\n", node, i);
      if (!osappendlog("roll.log", line, static_cast<size_t>(n), kRoll)) return 1;
    }
    return 0;
  });
  EXPECT_EQ(codes, std::vector<int>(kNodes, 0));
  std::string older = tree.read("door/roll.log.1"), now = tree.read("door/roll.log");
  EXPECT_GE(older.size(), static_cast<size_t>(kRoll));
  EXPECT_LT(now.size(), static_cast<size_t>(kRoll));
  EXPECT_FALSE(tree.exists("door/roll.log.1.1"));
  std::set<std::string> seen;
  for (const std::string& text : {older, now})
    for (const std::string& l : lines(text)) {
      EXPECT_TRUE(std::regex_match(l, std::regex("node [0-7] line [0-9]{4} \\.{18}"))) << l;
      seen.insert(l);
    }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kNodes * kLines));
}

// Anyone who may read the log may hold a lock on it: a reader holding one
// neither holds up a line nor keeps the log from rolling.
TEST_F(LogTest, AReaderHoldingALockOnTheLogDoesNotStopTheRoll) {
  std::string full(100, 'x');
  full += "\n";
  ASSERT_TRUE(osappendlog("held.log", full.data(), full.size(), 1024));
  int reader = open(tree.path("door/held.log").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_SH), 0);
  EXPECT_TRUE(osappendlog("held.log", "next\n", 5, 50));
  EXPECT_EQ(tree.read("door/held.log.1"), full);
  EXPECT_EQ(tree.read("door/held.log"), "next\n");
  close(reader);
}

TEST_F(LogTest, ANewLogHasTheDoorsModeWhateverTheUmask) {
  mode_t old = umask(0077);
  ASSERT_TRUE(osappendlog("mode.log", "x\n", 2, 1024));
  ASSERT_EQ(chmod(tree.doordir().c_str(), 0775), 0);  // a directory the host's group shares
  ASSERT_TRUE(osappendlog("group.log", "x\n", 2, 1024));
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(tree.path("door/mode.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // nobody else may open it, and so lock it
  ASSERT_EQ(stat(tree.path("door/group.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(LogTest, ALinkOrAFifoInTheLogsPlaceIsNotWrittenThrough) {
  tree.write("target", "untouched");
  ASSERT_EQ(symlink(tree.path("target").c_str(), tree.path("door/link.log").c_str()), 0);
  EXPECT_FALSE(osappendlog("link.log", "x\n", 2, 1024));
  EXPECT_EQ(tree.read("target"), "untouched");
  ASSERT_EQ(mkfifo(tree.path("door/fifo.log").c_str(), 0600), 0);
  EXPECT_FALSE(osappendlog("fifo.log", "x\n", 2, 1024));
  EXPECT_EQ(oserror(), DOSERR_NOT_A_FILE);
}

}  // namespace
