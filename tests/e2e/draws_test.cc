// How the real door draws its questions across processes: two doors started
// in the same second play different games, and a caller's recent questions
// (`recent` in MINDLOT.INI) stay out of their next game on another node,
// also when the door that asked them was killed in the middle of its game.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kit/hosttree.h"
#include "kit/pty.h"

namespace {

// Forty questions, each saying its number, all with the right answer 1;
// nodes 1 and 2 played by the same caller, without ANSI.
class Draws : public ::testing::Test {
 protected:
  HostTree tree{2};
  void SetUp() override {
    tree.config(40, 10, 64, 0);
    for (int n = 1; n <= 40; n++) {
      Question q;
      q.text = "Question " + std::to_string(n);
      tree.question(n, q);
    }
    tree.users({"Same Caller"});
    for (int node = 1; node <= 2; node++) {
      Drop d;
      d.node_num = node;
      d.node_count = 2;
      d.user_number = 1;
      d.user_name = "Same Caller";
      d.ansi = "N";
      tree.drop(d);
    }
  }
  std::unique_ptr<Terminal> start(int node) {
    auto t = std::make_unique<Terminal>();
    EXPECT_TRUE(t->start({MINDLOT_BIN, tree.nodedir(node)}, tree.doordir()));
    return t;
  }
  // The question files the door has shown so far, in order.
  static std::vector<int> shown(const Terminal& t) {
    std::vector<int> v;
    std::regex q("\r\nQuestion ([0-9]+)\r\n");
    for (auto it = std::sregex_iterator(t.raw.begin(), t.raw.end(), q);
         it != std::sregex_iterator(); ++it)
      v.push_back(std::stoi((*it)[1].str()));
    return v;
  }
  // Answers 1 until count questions have been shown, the tenth's pause
  // before the bonus question passed with Enter; the files shown.
  static std::vector<int> answer(Terminal& t, size_t count) {
    for (size_t asked = 0; asked < count; asked++) {
      for (int i = 0; i < 250 && shown(t).size() <= asked; i++) t.pump(20);
      if (shown(t).size() <= asked || asked + 1 == count) break;
      t.type("1");
      if (asked + 1 == 10) {
        if (!t.waitfor("Press ENTER")) break;
        t.type("\r");
      }
    }
    return shown(t);
  }
};

TEST_F(Draws, TwoDoorsStartedInTheSameSecondPlayDifferentGames) {
  // Two doors started on two nodes within one second of the clock; the
  // rare start that straddles a second is tried again.
  for (int attempt = 0; attempt < 5; attempt++) {
    time_t before = time(nullptr);
    auto a = start(1);
    auto b = start(2);
    if (time(nullptr) != before) continue;
    ASSERT_TRUE(a->waitfor("Will you be needing instructions")) << a->text();
    ASSERT_TRUE(b->waitfor("Will you be needing instructions")) << b->text();
    a->type("\r");
    b->type("\r");
    std::vector<int> qa = answer(*a, 3), qb = answer(*b, 3);
    ASSERT_EQ(qa.size(), 3u) << a->text();
    ASSERT_EQ(qb.size(), 3u) << b->text();
    EXPECT_NE(qa, qb);
    return;
  }
  FAIL() << "no two starts fell in the same second";
}

TEST_F(Draws, RecentQuestionsHoldAcrossNodesAndAKilledDoor) {
  tree.write("door/MINDLOT.INI", "recent = 20\r\n");
  // Node 1 shows its first question and is killed: its ten are on the list
  // all the same.
  auto first = start(1);
  ASSERT_TRUE(first->waitfor("Will you be needing instructions")) << first->text();
  first->type("\r");
  std::vector<int> one = answer(*first, 1);
  ASSERT_EQ(one.size(), 1u) << first->text();
  kill(first->pid, SIGKILL);
  first->wait();
  std::string list = tree.read("door/RECENT/1.DAT");
  std::set<int> kept;
  std::regex n("\r\n([0-9]+)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), n); it != std::sregex_iterator();
       ++it)
    kept.insert(std::stoi((*it)[1].str()));
  ASSERT_EQ(list.rfind("name Same Caller\r\n", 0), 0u) << list;
  ASSERT_EQ(kept.size(), 10u) << list;
  EXPECT_TRUE(kept.count(one[0]));

  // The same caller on node 2: a whole game and its bonus, none of them
  // among the ten, and the list then holds the last twenty.
  auto second = start(2);
  ASSERT_TRUE(second->waitfor("Will you be needing instructions")) << second->text();
  second->type("\r");
  std::vector<int> two = answer(*second, 11);
  ASSERT_EQ(two.size(), 11u) << second->text();
  for (int f : two) EXPECT_FALSE(kept.count(f)) << "question " << f << " again";
  second->type("1");
  ASSERT_TRUE(second->waitfor("Press ENTER")) << second->text();
  second->type("\r");
  EXPECT_EQ(second->wait(), 0);
  std::string after = tree.read("door/RECENT/1.DAT");
  std::string want = "name Same Caller\r\n";
  size_t lines = 0;
  for (auto it = std::sregex_iterator(after.begin(), after.end(), n); it != std::sregex_iterator();
       ++it)
    lines++;
  EXPECT_EQ(lines, 20u) << after;
  for (int f : two) EXPECT_NE(after.find("\r\n" + std::to_string(f) + "\r\n"), std::string::npos);
}

}  // namespace
