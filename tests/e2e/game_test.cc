// A whole game on a caller's terminal: the real door on a pseudo-terminal
// with the shipped question pack, played by a sysop who sees each question
// file's name and so can answer right, up to the bonus and the high score.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <map>
#include <regex>

#include "kit/hosttree.h"
#include "kit/pty.h"
#include "platform/platform.h"

namespace {

// The shipped hand-written source, and how many questions it holds.
const std::string kSource = std::string(MINDLOT_SOURCE_DIR) + "/data/questions/handwritten.txt";

int questions() {
  std::ifstream in(kSource);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind("Q ", 0) == 0;
  return n;
}

// The shipped hand-written questions, built by the tool into the door
// directory.
int buildpack(const HostTree& tree) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(MINDLOT_QUE_BIN, MINDLOT_QUE_BIN, "build", kSource.c_str(), tree.doordir().c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The value after "label" on the row that holds it, or "" when no row does.
std::string field(const std::string& screen, const std::string& label) {
  size_t at = screen.find(label);
  if (at == std::string::npos) return "";
  at += label.size();
  return screen.substr(at, screen.find('\n', at) - at);
}

// Line n (from 1) of a question file, without its line end, in UTF-8 as
// the terminal shows it (the file holds code page 437: Márquez, Brontë).
std::string fileline(const std::string& text, int n) {
  size_t at = 0;
  for (int i = 1; i < n; i++) at = text.find("\r\n", at) + 2;
  std::string utf8;
  for (char c : text.substr(at, text.find("\r\n", at) - at))
    utf8 += cp437utf8(static_cast<uint8_t>(c));
  return utf8;
}

class GamePlay : public ::testing::Test {
 protected:
  HostTree tree{2};
  Terminal t;
  void SetUp() override {
    ASSERT_EQ(buildpack(tree), 0);
    tree.config(questions(), 10, 64, 1);
    Drop d;
    d.level = 90;
    tree.drop(d);
    ASSERT_TRUE(t.start({MINDLOT_BIN, tree.nodedir(1)}, tree.doordir()));
  }
  // Waits for a question with the score that it shows; returns its file.
  std::string question(long score) {
    EXPECT_TRUE(t.waitfor("Current Score  : " + std::to_string(score) + "\n")) << t.text();
    EXPECT_TRUE(t.waitfor("1, 2, 3, 4, or Quit:")) << t.text();
    return tree.read("door/QUE/" + field(t.text(), "Question File  : QUE\\"));
  }
};

TEST_F(GamePlay, SysopWinsTheBonus) {
  ASSERT_TRUE(t.waitfor("Will you be needing instructions (y/N) ?")) << t.text();
  // The title: the logo in bright red on blue inside the cyan frame.
  Terminal::Cell corner = t.cell(0, 0), logo = t.cell(3, 9);
  EXPECT_EQ(corner.ch, "\u250c");
  EXPECT_EQ(corner.bg, 4);
  EXPECT_EQ(logo.ch, "\u2588");
  EXPECT_EQ(logo.bg, 4);
  EXPECT_TRUE(logo.fg == 9 || (logo.fg == 1 && logo.bold)) << logo.fg;
  EXPECT_EQ(t.row(17),
            "\u2502                                VERSION 1.00                        "
            "         \u2502");
  t.type("n");

  long score = 0;
  for (int i = 0; i < 10; i++) {
    std::string file = question(score);
    ASSERT_FALSE(file.empty()) << t.text();
    std::string screen = t.text();
    EXPECT_NE(screen.find(fileline(file, 2)), std::string::npos) << screen;
    for (int a = 3; a <= 6; a++)
      EXPECT_NE(screen.find("<" + std::to_string(a - 2) + "> " + fileline(file, a)),
                std::string::npos)
          << screen;
    score += std::stol(field(screen, "Question Value : "));
    t.type(fileline(file, 1));
  }
  ASSERT_TRUE(t.waitfor("Total Score : " + std::to_string(score) + "\n")) << t.text();
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  t.type("\r");

  // The bonus question names no file: find it in the pack by its text.
  ASSERT_TRUE(t.waitfor("Test Caller you got all 10 questions correct!")) << t.text();
  ASSERT_TRUE(t.waitfor("1, 2, 3, 4, or Quit:")) << t.text();
  std::string screen = t.text();
  EXPECT_EQ(screen.find("Question File"), std::string::npos);
  long bonus = std::stol(field(screen, "\nadd "));
  EXPECT_GE(bonus, 1);
  EXPECT_LE(bonus, 64);
  std::string right;
  for (int n = 1, count = questions(); n <= count && right.empty(); n++) {
    std::string file = tree.read("door/QUE/" + std::to_string(n) + ".QUE");
    if (screen.find("\n" + fileline(file, 2) + "\n") != std::string::npos &&
        screen.find("<1> " + fileline(file, 3) + "\n") != std::string::npos)
      right = fileline(file, 1);
  }
  ASSERT_FALSE(right.empty()) << screen;
  t.type(right);

  ASSERT_TRUE(
      t.waitfor("Damn you're good, " + std::to_string(bonus) + "K credits added to your account!"))
      << t.text();
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  screen = t.text();
  EXPECT_EQ(field(screen, "Mindlot Expert : "), "Test Caller");
  EXPECT_EQ(field(screen, "Highscore         : "), std::to_string(score));
  t.type("\r");
  EXPECT_EQ(t.wait(), 0);

  EXPECT_EQ(tree.read("node1/MODUSER.DAT"), std::to_string(bonus * 1024));
  std::string record = tree.read("door/MINDLOT.DAT");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(record, m,
                               std::regex("Test Caller\r\n(\\d\\d)-(\\d\\d)-(\\d{2,3}) "
                                          "(\\d\\d):(\\d\\d):(\\d\\d)\r\n(-?\\d+)\r\n")))
      << record;
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  EXPECT_LE(std::abs(std::stoi(m[3]) - tm.tm_year), 1);
  // The file keeps the year counted from 1900; the caller reads all four digits.
  EXPECT_EQ(field(screen, "Date/Time Created : "),
            m[1].str() + "-" + m[2].str() + "-" + std::to_string(1900 + std::stoi(m[3])) + " " +
                m[4].str() + ":" + m[5].str() + ":" + m[6].str());
  EXPECT_EQ(std::stol(m[7]), score);
}

TEST_F(GamePlay, QuitAtAQuestion) {
  ASSERT_TRUE(t.waitfor("Will you be needing instructions (y/N) ?")) << t.text();
  t.type("\r");
  question(0);
  t.type("q");
  EXPECT_EQ(t.wait(), 255);
  EXPECT_FALSE(tree.exists("door/MINDLOT.DAT"));
  EXPECT_FALSE(tree.exists("node1/MODUSER.DAT"));
}

}  // namespace
