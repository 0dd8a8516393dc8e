// The sysop's options in MINDLOT.INI as callers meet them on the real door:
// the daily limit on games (a caller over it refused, a sysop not, the
// caller back the next day), the score list after many games one after
// the other and many at once, its monthly reset, and the bulletin that
// `mindlot scores` writes in both forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "kit/hosttree.h"
#include "kit/pty.h"

namespace {

bool has(const std::string& s, const std::string& what) {
  return s.find(what) != std::string::npos;
}

// A door on nodes 1 to 8 whose four questions all have the right answer
// 1, played by callers without ANSI so the screen is plain text.
class Options : public ::testing::Test {
 protected:
  HostTree tree{8};
  void SetUp() override {
    tree.config(4, 10, 64, 0);
    for (int n = 1; n <= 4; n++) tree.question(n, Question{});
    std::vector<std::string> names;
    for (int n = 1; n <= 8; n++) names.push_back("Caller " + std::to_string(n));
    tree.users(names);
  }
  void settings(const std::string& ini) { tree.write("door/MINDLOT.INI", ini); }
  void drop(int node, int level = 10) {
    Drop d;
    d.node_num = node;
    d.node_count = 8;
    d.user_number = node;
    d.user_name = "Caller " + std::to_string(node);
    d.level = level;
    d.ansi = "N";
    tree.drop(d);
  }
  // The keys of a whole game after the first prompt: no instructions, the
  // first answer wrong (so there is no bonus question), the others right
  // where the bits say. The door empties what was typed before it set the
  // terminal up, so the keys wait for the prompt.
  static std::string game(unsigned bits) {
    std::string k = "\r2";
    for (int i = 1; i < 10; i++) k += (bits >> i) & 1 ? "1" : "2";
    return k + "\r";
  }
  static long total(const std::string& screen) {
    std::smatch m;
    if (!std::regex_search(screen, m, std::regex("Total Score : (-?[0-9]+)"))) return -9999;
    return atol(m[1].str().c_str());
  }
  void play(Terminal& t, unsigned bits) {
    ASSERT_TRUE(t.waitfor("Will you be needing instructions")) << t.text();
    t.type(game(bits));
  }
  std::unique_ptr<Terminal> start(int node, const std::vector<std::string>& args = {}) {
    auto t = std::make_unique<Terminal>();
    std::vector<std::string> argv = {MINDLOT_BIN};
    if (args.empty())
      argv.push_back(tree.nodedir(node));
    else
      argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(t->start(argv, tree.doordir()));
    return t;
  }
  // The scores in SCORES.DAT, in file order.
  std::vector<long> listed() const {
    std::vector<long> v;
    std::string s = tree.read("door/SCORES.DAT");
    std::regex line("score (-?[0-9]+) [0-9-]+ [0-9:]+ [0-9]+ Caller [0-9]+\r\n");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), line); it != std::sregex_iterator();
         ++it)
      v.push_back(atol((*it)[1].str().c_str()));
    return v;
  }
};

TEST_F(Options, DailyLimitRefusesACallerAndNotASysop) {
  settings("# one game a day\ngames_per_day = 1\n");
  drop(1);
  auto t = start(1);
  ASSERT_TRUE(t->waitfor("Will you be needing instructions")) << t->text();
  t->type("\rq");
  EXPECT_EQ(t->wait(), 255);

  t = start(1);
  EXPECT_EQ(t->wait(), 0);
  std::smatch m;
  std::string text = t->text();
  EXPECT_TRUE(
      std::regex_search(text, m,
                        std::regex("\nYou have played your 1 game today; next game at midnight, in "
                                   "([0-9]+h [0-9]{2}m|[0-9]+h|[0-9]+m)\\.\n")))
      << text;
  EXPECT_FALSE(has(text, "instructions")) << text;

  drop(1, 90);  // the same user as a sysop
  t = start(1);
  ASSERT_TRUE(t->waitfor("Will you be needing instructions")) << t->text();
  t->type("\rq");
  EXPECT_EQ(t->wait(), 255);

  // The counts of another day count for nothing: here those of the former
  // DAILY.DAT, which a door of before this table's time left.
  drop(1);
  ASSERT_TRUE(tree.exists("door/DAILY.DAB"));
  tree.remove("door/DAILY.DAB");
  tree.write("door/DAILY.DAT", "day 2000-01-01\r\nuser 1 1 0 Caller 1\r\n");
  t = start(1);
  ASSERT_TRUE(t->waitfor("Will you be needing instructions")) << t->text();
  t->type("\rq");
  EXPECT_EQ(t->wait(), 255);
}

TEST_F(Options, ScoreListAfterManyGamesAlsoAtOnce) {
  settings("score_list = 5\n");
  std::vector<long> totals;
  // One after the other on node 1 ...
  for (unsigned g = 0; g < 4; g++) {
    drop(1);
    auto t = start(1);
    play(*t, 0x2A5u * (g + 3));
    ASSERT_EQ(t->wait(), 0) << t->text();
    totals.push_back(total(t->text()));
    EXPECT_TRUE(has(t->text(), "Best games of Mindlot")) << t->text();
  }
  // ... then on all eight nodes at once.
  std::vector<std::unique_ptr<Terminal>> ts;
  for (int n = 1; n <= 8; n++) {
    drop(n);
    ts.push_back(start(n));
  }
  for (int n = 0; n < 8; n++) play(*ts[n], 0x3C3u * (n + 1));
  for (int round = 0; round < 100; round++)
    for (auto& t : ts) t->pump(2);
  for (auto& t : ts) {
    ASSERT_EQ(t->wait(), 0) << t->text();
    totals.push_back(total(t->text()));
  }
  std::sort(totals.begin(), totals.end(), std::greater<long>());
  totals.resize(5);
  EXPECT_EQ(listed(), totals) << tree.read("door/SCORES.DAT");
  EXPECT_FALSE(tree.exists("door/SCORES.TMP"));
  // The high score is the best of them, as before.
  std::string high = tree.read("door/MINDLOT.DAT");
  EXPECT_TRUE(high.ends_with("\r\n" + std::to_string(totals[0]) + "\r\n")) << high;
  // The games did not all score alike, or the order would prove nothing.
  EXPECT_NE(totals.front(), totals.back());
}

TEST_F(Options, MonthlyResetAndTheBulletin) {
  settings("score_list = 3\nscore_reset = monthly\n");
  tree.write("door/SCORES.DAT",
             "month 2001-02\r\n"
             "score 90 2001-02-10 21:00 2 Caller 2\r\n"
             "score 50 2001-02-11 22:00 3 Caller 3\r\n");
  drop(4);
  auto t = start(4);
  play(*t, 0);
  ASSERT_EQ(t->wait(), 0) << t->text();
  std::string text = t->text();
  long mine = total(text);
  EXPECT_TRUE(has(text, "Caller 4")) << text;
  EXPECT_TRUE(has(text, "<- you")) << text;
  EXPECT_TRUE(has(text, "Champion of February 2001 : Caller 2 with 90")) << text;
  EXPECT_FALSE(has(text, "Caller 3")) << text;
  EXPECT_EQ(listed(), std::vector<long>{mine});
  EXPECT_TRUE(has(tree.read("door/SCORES.DAT"), "\r\nhonour 90 2001-02-10 21:00 2 Caller 2\r\n"));

  // The bulletin for the host's menus, plain and in colour.
  t = start(0, {"scores", "--plain", "--out", tree.path("BULL.TXT")});
  EXPECT_EQ(t->wait(), 0) << t->text();
  std::string plain = tree.read("BULL.TXT");
  EXPECT_TRUE(plain.starts_with("Best games of ")) << plain;
  EXPECT_TRUE(std::regex_search(plain, std::regex("\r\n  1\\.  Caller 4 +" + std::to_string(mine) +
                                                  "  [0-9]{4}-[0-9]{2}-[0-9]{2}     4\r\n")))
      << plain;
  EXPECT_TRUE(has(plain, "\r\nChampion of February 2001 : Caller 2 with 90\r\n")) << plain;
  EXPECT_FALSE(has(plain, "\x1b"));

  t = start(0, {"scores", "--ansi", "--out", tree.path("BULL.ANS")});
  EXPECT_EQ(t->wait(), 0) << t->text();
  std::string ansi = tree.read("BULL.ANS");
  EXPECT_TRUE(has(ansi, "\x1b[1m\x1b[35mBest games of ")) << ansi;
  EXPECT_TRUE(has(ansi, "Champion of February 2001 \x1b[32m: \x1b[37mCaller 2 with 90")) << ansi;

  // Without --out the bulletin goes to standard output.
  t = start(0, {"scores", "--plain"});
  EXPECT_EQ(t->wait(), 0);
  EXPECT_TRUE(has(t->text(), "Champion of February 2001 : Caller 2 with 90")) << t->text();
}

}  // namespace
