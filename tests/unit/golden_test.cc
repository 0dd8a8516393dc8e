// Whole games through the door's entry, from the drop file of each kind to
// the end, compared byte for byte with the screens and files that the door
// gave when they were recorded (tests/unit/golden/). Every question file
// holds the same question and every draw can give only one value, so the
// door's random seed, taken from the process and the clock, changes
// nothing that the caller sees.
//
// A deliberate change of what the door shows is recorded again with
// MINDLOT_GOLDEN_WRITE=1 in the environment, and the new files reviewed as
// part of the change.
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "game/game.h"
#include "kit/doordir.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "session/session.h"
#include "session/sysdrop.h"

namespace {

const std::string kGoldenDir = std::string(MINDLOT_SOURCE_DIR) + "/tests/unit/golden/";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class GoldenGame : public DoorTest {
 protected:
  HostTree tree{2};
  ScopedCwd cwd{tree.doordir()};
  void SetUp() override {
    DoorTest::SetUp();
    unsetenv("SBBSNODE");
    tree.users({"Test Caller", "Other Caller"});
    // Twelve files, one question: the right answer is 2 in each.
    tree.config(12, 1, 1, 0);
    for (int n = 1; n <= 12; n++) {
      Question q;
      q.right = 2;
      q.text = "Which of these is the second answer?";
      tree.question(n, q);
    }
  }
  void sysdrop(uint8_t kind, const char* name) {
    SysDrop d;
    snprintf(d.real_name, sizeof d.real_name, "Test Caller");
    d.user_number = 1;
    d.security_level = 30;
    d.minutes_left = 30;
    d.seconds_left = 1800;
    d.node = 1;
    char text[4096];
    tree.write(std::string("node1/") + name,
               std::string(text, formatsysdrop(kind, d, text, sizeof text)));
  }
  // Runs the door with arg as its drop file or node directory and the keys
  // typed; the exit code, then what it showed and left, against the file
  // name's recording.
  void play(const std::string& arg, const std::string& keys, const std::string& name) {
    std::string a0 = "mindlot", a1 = arg;
    char* argv[] = {a0.data(), a1.data(), nullptr};
    typekeys(keys);
    int code = -2;
    int ended = runexit([&] { code = doormain(2, argv); });
    std::string got = "exit " + std::to_string(ended >= 0 ? ended : code) + "\n";
    got += "--- screen\n" + fake.screen + "\n";
    for (const char* f : {"door/MINDLOT.DAT", "node1/MODUSER.DAT"})
      if (tree.exists(f)) got += std::string("--- ") + f + "\n" + tree.read(f) + "\n";
    std::string path = kGoldenDir + name;
    const char* write = getenv("MINDLOT_GOLDEN_WRITE");
    if (write && *write) {
      std::ofstream(path, std::ios::binary) << got;
      return;
    }
    std::string want = slurp(path);
    ASSERT_FALSE(want.empty()) << path;
    // The first byte that differs, shown readably, where there is one.
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
    EXPECT_EQ(got.size(), want.size()) << name;
    EXPECT_EQ(at, want.size()) << name << " differs at byte " << at << ":\n  got  "
                               << visible(got.substr(at > 40 ? at - 40 : 0, 120)) << "\n  want "
                               << visible(want.substr(at > 40 ? at - 40 : 0, 120));
  }
};

// The host's own drop file in colour: the instructions, ten right answers,
// the bonus won as credits in MODUSER.DAT, the high score.
TEST_F(GoldenGame, XtrnAllRightWithTheBonus) {
  Drop d;
  tree.drop(d);
  play(tree.nodedir(1), "y\r\r\r\r2222222222\r2\r\r\r\r", "xtrn-bonus.txt");
}

// DOOR32.SYS named on the command line: wrong and right answers, no bonus.
TEST_F(GoldenGame, Door32MixedAnswers) {
  sysdrop(DROP_DOOR32, "DOOR32.SYS");
  play(tree.path("node1/DOOR32.SYS"), "n1212121212\r\r\r\r", "door32-mixed.txt");
}

// DOOR.SYS found in the node directory: the caller quits part way.
TEST_F(GoldenGame, DoorSysQuit) {
  sysdrop(DROP_DOORSYS, "DOOR.SYS");
  play(tree.nodedir(1), "n222q\r\r\r", "doorsys-quit.txt");
}

}  // namespace
