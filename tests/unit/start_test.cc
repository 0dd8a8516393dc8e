// Start-up: the node directory, MINDLOT.CFG and the game's text-file rule.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "game/game.h"
#include "host/host.h"
#include "kit/fake.h"
#include "kit/hosttree.h"

namespace {

class StartTest : public DoorTest {
 protected:
  HostTree tree{2};
  char saved_cwd[4096];
  void SetUp() override {
    DoorTest::SetUp();
    ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
    ASSERT_EQ(chdir(tree.doordir().c_str()), 0);
    unsetenv("SBBSNODE");
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved_cwd), 0);
    unsetenv("SBBSNODE");
    DoorTest::TearDown();
  }
  int start(std::vector<std::string> args) {
    args.insert(args.begin(), "mindlot");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int code = -2;
    int ended = runexit([&] { code = doormain(static_cast<int>(args.size()), argv.data()); });
    return ended >= 0 ? ended : code;
  }
};

// A port past 65535 once connected to the port it gives modulo 65536
// (106536 to 41000): every port outside 1 to 65535 is refused at the start.
TEST_F(StartTest, ConnectTakesOnlyPortsOfOneTo65535) {
  for (const char* arg : {"127.0.0.1:106536", "127.0.0.1:65536", "127.0.0.1:0", "[::1]:99999"}) {
    SCOPED_TRACE(arg);
    takescreen();
    EXPECT_EQ(start({"--connect", arg, "."}), EXIT_FAILED);
    EXPECT_NE(takescreen().find(std::string("--connect ") + arg + ": expected HOST:PORT"),
              std::string::npos);
  }
}

TEST_F(StartTest, NodeDirectory) {
  struct {
    const char* arg;  // nullptr: no argument
    const char* env;  // nullptr: SBBSNODE unset
    const char* node_dir;
  } kCases[] = {
      {"C:\\BBS\\NODE1", nullptr, "C:/BBS/NODE1/"},
      {"C:\\BBS\\NODE1\\", nullptr, "C:/BBS/NODE1/"},
      {"/srv/bbs/node1/", nullptr, "/srv/bbs/node1/"},  // a slash ends it too
      {nullptr, "C:\\BBS\\NODE2", "C:/BBS/NODE2/"},
      {"C:\\ARG", "C:\\ENV", "C:/ARG/"},
      {nullptr, "", "/"},  // set but empty counts as present: the root
  };
  for (const auto& c : kCases) {
    sessionreset();
    fake.screen.clear();
    if (c.env)
      setenv("SBBSNODE", c.env, 1);
    else
      unsetenv("SBBSNODE");
    std::vector<std::string> args;
    if (c.arg) args.push_back(c.arg);
    // These directories hold no drop file: start-up stops there, naming
    // the first it looked for, all three and why, the path as this system
    // spells it.
    EXPECT_EQ(start(args), 1);
    std::string why = strcmp(c.node_dir, "/") == 0
                          ? "holds none of XTRN.DAT, DOOR32.SYS and DOOR.SYS"
                          : "no such directory, so no XTRN.DAT, DOOR32.SYS or DOOR.SYS";
    EXPECT_EQ(fake.screen, std::string("Can't open ") + c.node_dir + "XTRN.DAT\n" + c.node_dir +
                               ": " + why + "\n");
  }
}

TEST_F(StartTest, UsageWithoutDirectory) {
  EXPECT_EQ(start({}), 1);
  EXPECT_EQ(fake.screen, "Usage: MINDLOT [node_dir]\r\n");
}

// A misspelt option is not taken for the node directory, nor is a second
// directory dropped in silence.
TEST_F(StartTest, UnknownOptionsAndExtraArgumentsAreRefused) {
  const std::string kUsage = "Usage: MINDLOT [node_dir] [--connect HOST:PORT]\r\n";
  struct {
    std::vector<std::string> args;
    std::string first;
  } kCases[] = {
      {{"--conect", "127.0.0.1:1"}, "Unknown option --conect"},
      {{"-x"}, "Unknown option -x"},
      {{tree.nodedir(1), "--quiet"}, "Unknown option --quiet"},
      {{tree.nodedir(1), tree.nodedir(2)}, "Extra argument " + tree.nodedir(2)},
      {{"--connect"}, "No HOST:PORT after --connect"},
      {{"--connect", "a:1", "--connect", "b:2"}, "Repeated option --connect"},
  };
  for (const auto& c : kCases) {
    fake.screen.clear();
    EXPECT_EQ(start(c.args), 1) << c.first;
    EXPECT_EQ(fake.screen, c.first + "\r\n" + kUsage);
  }
}

TEST_F(StartTest, OverlongDirectoryIsRefusedNotCut) {
  std::string dir(44, 'd');  // 44 and the appended backslash fit
  EXPECT_EQ(start({dir}), 1);
  EXPECT_EQ(fake.screen, "Can't open " + dir + "/XTRN.DAT\n" + dir +
                             "/: no such directory, so no XTRN.DAT, DOOR32.SYS or DOOR.SYS\n");
  fake.screen.clear();
  dir += 'd';  // 45 needs a 46th for the backslash
  EXPECT_EQ(start({dir}), 1);
  EXPECT_EQ(fake.screen, "Node directory " + dir +
                             " is too long: at most 45 characters with its final backslash\r\n");
  // However long, the message is whole; the directory shows its start.
  fake.screen.clear();
  EXPECT_EQ(start({std::string(2000, 'x')}), 1);
  EXPECT_EQ(fake.screen, "Node directory " + std::string(64, 'x') +
                             "... is too long: at most 45 characters with its final backslash\r\n");
}

TEST_F(StartTest, MissingConfig) {
  tree.remove("door/MINDLOT.CFG");
  EXPECT_EQ(start({tree.nodedir(1)}), 1);
  EXPECT_EQ(fake.screen, "Error opening MINDLOT.CFG\r\n\r\nMINDLOT.CFG: file not found\r\n");
}

TEST_F(StartTest, ConfigFile) {
  struct {
    std::string text;
    uint16_t file_count, max_points;
    uint32_t max_bonus;
    int16_t show_file;
  } kCases[] = {
      {"0\r\n250\r\n  10\r\n64\r\n1\r\n", 250, 10, 64, 1},
      {"0\n5\n70000\n9\n0\n", 5, 70000 & 0xFFFF, 9, 0},  // low 16 bits
      {"0\r\n3\r\n7\r\n", 3, 7, 7, 7},                   // missing lines repeat
      {"0\r\n3\r\n7\r\n8\x1a\r\n9\r\n", 3, 7, 8, 8},     // Ctrl-Z ends the file
      {"0\r\n2\r\n+4 points\r\n-1\r\n1\r\n", 2, 4, 0xFFFFFFFFu, 1},
      {"x\r\n9\r\n9\r\n9\r\n\r\n", 9, 9, 9, 0},  // no digits read as 0
  };
  for (const auto& c : kCases) {
    gamereset();
    tree.write("door/MINDLOT.CFG", c.text);
    tree.question(c.file_count, Question{});
    ASSERT_TRUE(readconfig()) << visible(c.text) << visible(fake.screen);
    EXPECT_EQ(game.cfg.file_count, c.file_count) << visible(c.text);
    EXPECT_EQ(game.cfg.max_points, c.max_points) << visible(c.text);
    EXPECT_EQ(game.cfg.max_bonus, c.max_bonus) << visible(c.text);
    EXPECT_EQ(game.cfg.show_file, c.show_file) << visible(c.text);
  }
}

TEST_F(StartTest, UnusableConfigIsRefusedBeforeAnythingElse) {
  struct {
    std::string text;
    const char* setting;
  } kCases[] = {
      {"", "the number of question files (line 2)"},
      {"0\r\n0\r\n10\r\n10\r\n1\r\n", "the number of question files (line 2)"},
      {"0\r\n5\r\n0\r\n10\r\n1\r\n", "the highest point value (line 3)"},
      {"0\r\n5\r\n65536\r\n10\r\n1\r\n", "the highest point value (line 3)"},
      {"0\r\n5\r\n10\r\nnone\r\n1\r\n", "the highest bonus in K credits (line 4)"},
  };
  for (const auto& c : kCases) {
    gamereset();
    sessionreset();
    fake.screen.clear();
    tree.write("door/MINDLOT.CFG", c.text);
    tree.write("node1/INTRSBBS.DAT", "1\r\n");
    EXPECT_EQ(start({tree.nodedir(1)}), 1);
    EXPECT_EQ(fake.screen,
              std::string("MINDLOT.CFG: ") + c.setting + " is 0; it must be 1 or more\r\n");
    // Nothing else ran: the session was never loaded.
    EXPECT_TRUE(tree.exists("node1/INTRSBBS.DAT"));
  }
}

// A pack short of the count MINDLOT.CFG gives, or moved away, is found
// before the title, named, and logged with its path.
TEST_F(StartTest, APackShortOfItsCountIsRefusedBeforeTheTitle) {
  const std::string door = tree.doordir();
  const std::string mend = ". The sysop can put the pack back with mindlot setup " + door + "\r\n";
  struct {
    const char* what;
    std::function<void()> make;
    std::string message;
    std::string file;  // the log's
  } kCases[] = {
      {"the last file missing", [&] { tree.remove("door/QUE/4.QUE"); },
       "The question pack is short: MINDLOT.CFG counts 4 question files, and QUE/4.QUE is "
       "missing" +
           mend,
       door + "/QUE/4.QUE"},
      {"QUE renamed",
       [&] {
         ASSERT_EQ(rename(tree.path("door/QUE").c_str(), tree.path("door/QUE.old").c_str()), 0);
       },
       "The question pack is missing: MINDLOT.CFG counts 4 question files, and " + door +
           " holds no QUE directory" + mend,
       door + "/QUE/4.QUE"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(tree.path("door/QUE"));
    std::filesystem::remove_all(tree.path("door/QUE.old"));
    tree.write("door/MINDLOT.INI", "log = door.log\n");
    tree.remove("door/door.log");
    tree.config(4, 10, 64, 0);
    for (int n = 1; n <= 4; n++) tree.question(n, Question{});
    c.make();
    gamereset();
    sessionreset();
    fake.screen.clear();
    EXPECT_EQ(start({tree.nodedir(1)}), 1);
    EXPECT_EQ(fake.screen, c.message);
    std::string log = tree.read("door/door.log");
    EXPECT_NE(log.find("failed message=\"The question pack is"), std::string::npos) << log;
    EXPECT_NE(log.find("file=\"" + c.file + "\""), std::string::npos) << log;
  }
  // Once whole again the door starts: the count's own files are all it needs.
  tree.config(2, 10, 64, 0);
  tree.question(2, Question{});
  gamereset();
  EXPECT_TRUE(readconfig()) << visible(fake.screen);
}

TEST(GameTextRule, LinesOfTheGamesFiles) {
  // A line of 100 bytes: 80 bytes, then the other 20 with the line feed;
  // CR is dropped; at the end game_line keeps what it held.
  HostTree tree(1);
  tree.write("f.txt", std::string(100, 'a') + "\r\nshort\r\n");
  gamereset();
  TextFile f;
  ASSERT_TRUE(
      textattach(f, osopen(tree.path("f.txt").c_str(), OPEN_READ | SHARE_DENY_NONE), false));
  gameread(f);
  EXPECT_EQ(std::string(game.game_line), std::string(80, 'a'));
  gameread(f);
  EXPECT_EQ(std::string(game.game_line), std::string(20, 'a') + "\n");
  gameread(f);
  EXPECT_EQ(std::string(game.game_line), "short\n");
  gameread(f);
  EXPECT_EQ(std::string(game.game_line), "short\n");
}

}  // namespace
