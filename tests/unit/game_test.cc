// The game: title and instructions, the ten questions with their draws and
// scoring, the question files' short-file rules, the bonus question with
// its credits, the end of the game and its exit codes.
#include "game/game.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/host.h"
#include "kit/doordir.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "kit/nodesession.h"
#include "node/node.h"
#include "que.h"
#include "session/settings.h"
#include "term/input.h"
#include "term/output.h"

namespace {

// Tests one full game at a time by predicting its random draws and comparing the whole result.
// plan repeats the game's draws from a seed, answers turns that plan into keystrokes, and play
// seeds the generator again with the same number, so the game meets the questions the plan named.
// The checks then read the captured screen, the exit code and the files left in a temporary host
// tree. Generator, screen, settings and tree are shared state, so a test that plays several games
// clears or rewrites what an earlier game would leave behind.
constexpr uint32_t kSeed = 4711;

// The draws a game makes from the seed: each question's point value, then
// its file; then the bonus and the bonus question's file.
struct Plan {
  // Points for question i + 1, from 1 up to max_points. The same number is added for a right
  // answer and taken off for a wrong one.
  int32_t value[10];
  unsigned file[10];
  // Counted in K: the screen shows this number followed by K, while MODUSER.DAT gets it times
  // 1024, so a bonus of 3 is written as 3072.
  uint32_t bonus;
  unsigned bonus_file;
};

// Uses up the shared generator, so a game played afterwards matches only if it is seeded again, as
// play does. It knows nothing of questions being redrawn: it describes a game only as long as no
// draw is rejected for meeting a file already asked or kept out.
Plan plan(const QuizConfig& cfg, uint32_t seed = kSeed) {
  Plan p;
  randseed(seed);
  for (int i = 0; i < 10; i++) {
    // The remainder gives 0 to max_points - 1 and the 1 added shifts it up: with max_points 10, a
    // draw of 37 gives 7 + 1 = 8. Value and file must be drawn in this order, since swapping them
    // would hand each number to the wrong use.
    p.value[i] = static_cast<int32_t>(static_cast<unsigned>(randdraw()) % cfg.max_points) + 1;
    p.file[i] = static_cast<unsigned>(randdraw()) % cfg.file_count + 1;
  }
  p.bonus = static_cast<uint32_t>(randdraw()) % cfg.max_bonus + 1;
  p.bonus_file = static_cast<unsigned>(randdraw()) % cfg.file_count + 1;
  return p;
}

// Question file n has its right answer at ((n - 1) % 4) + 1.
int rightof(unsigned n) {
  // Files 1, 2, 3 and 4 have right answers 1, 2, 3 and 4, and file 5 would start again at 1.
  // Different answers per file mean that a game showing the wrong file also fails on the key
  // typed.
  return static_cast<int>((n - 1) % 4) + 1;
}
char rightkey(unsigned n) {
  return static_cast<char>('0' + rightof(n));
}
char wrongkey(unsigned n) {
  // Takes the answer after the right one and wraps at the end: right 1 gives '2', right 4 gives 4
  // % 4 + 1 = '1'. The result is a valid answer key that cannot be the right one.
  return static_cast<char>('0' + rightof(n) % 4 + 1);
}

// Node 1 with "Test Caller" of level 10, no ANSI, in the door directory
// with QUE/1.QUE to QUE/4.QUE.
class GameTest : public NodeSessionTest {
 protected:
  // Members of the base class are built before this one, so tree already exists when its door
  // directory is used here, and on the way out this member goes before the tree does. Relative
  // names, such as the door.log of a later test, are found in that directory.
  ScopedCwd cwd{tree.doordir()};

  void SetUp() override {
    NodeSessionTest::SetUp();
    // The game's error messages show the file name set directly after node_dir, so the path has to
    // end in a slash.
    snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.nodedir(1).c_str());
    // Four question files, values of 1 to 10, a bonus of 1K to 64K and the file line switched on.
    // The caller's level 10 still hides that line; tests that need other limits call config again
    // before making their plan.
    config(4, 10, 64, 1);
    questions();
  }
  // QUE/1.QUE to QUE/4.QUE.
  void questions() {
    for (unsigned n = 1; n <= 4; n++) {
      Question q;
      q.right = rightof(n);
      q.text = "Question " + std::to_string(n);
      for (int i = 0; i < 4; i++)
        q.answers[i] = "Answer " + std::to_string(n) + "." + std::to_string(i + 1);
      tree.question(static_cast<int>(n), q);
    }
  }
  // Changes only the settings, not the files in QUE. A larger file_count needs matching files as
  // well, which is what pack does for the draw tests.
  void config(uint16_t file_count, uint16_t max_points, uint32_t max_bonus, int16_t show_file) {
    game.cfg = QuizConfig{file_count, max_points, max_bonus, show_file};
  }
  // Plays with the keys typed; returns the exit code.
  int play(const std::string& keys) {
    // Must come right before the game and use plan's default seed. A draw taken in between would
    // shift the questions that follow, and the prepared keys would answer the wrong ones.
    randseed(kSeed);
    typekeys(keys);
    // The game can end by returning or by an exit from deep inside. runexit gives the exit status
    // when it is 0 or more, and otherwise the value playgame returned counts; -2 stays only if
    // neither happened.
    int code = -2;
    int ended = runexit([&] { code = playgame(); });
    return ended >= 0 ? ended : code;
  }
  // No instructions, then the ten answers: right where the mask says so.
  std::string answers(const Plan& p, unsigned right_mask = 0x3FF) {
    // The Enter takes the default No at the instructions question. Since each later key is one
    // character, a prefix is easy to cut: the first 4 characters are this Enter and three answers,
    // the first 9 are Enter and eight answers.
    std::string k = "\r";
    for (int i = 0; i < 10; i++)
      k += (right_mask >> i) & 1 ? rightkey(p.file[i]) : wrongkey(p.file[i]);
    return k;
  }
};

// The total a game should end with, by the same mask as answers: bit 0 is the first question. With
// 0x1FF the first nine values are added and the tenth is taken off; with 0 the result is the
// negative of the full sum.
int32_t sum(const Plan& p, unsigned right_mask = 0x3FF) {
  int32_t s = 0;
  for (int i = 0; i < 10; i++) s += (right_mask >> i) & 1 ? p.value[i] : -p.value[i];
  return s;
}

// The bare line feeds belong to the lines read from the question file, while the carriage return
// pairs are the game's own. That is why a text without a line end of its own, as in the odd files
// tested further down, shows without the bare line feed.
std::string questionscreen(unsigned n) {
  std::string s = "\r\nQuestion " + std::to_string(n) + "\n\r\n";
  for (int i = 1; i <= 4; i++)
    s +=
        " <" + std::to_string(i) + "> Answer " + std::to_string(n) + "." + std::to_string(i) + "\n";
  return s + "\r\n1, 2, 3, 4, or Quit: ";
}

TEST_F(GameTest, WholeGameWithTheBonusWon) {
  Plan p = plan(game.cfg);
  std::string keys = answers(p) + "\r" + rightkey(p.bonus_file) + "\r";
  EXPECT_EQ(play(keys), EXIT_DONE);
  std::string screen = takescreen();

  // Each question on a screen of its own, in the order of the draws.
  size_t at = 0;
  int32_t score = 0;
  for (int i = 0; i < 10; i++) {
    std::string q = "\fQuestion Value : " + std::to_string(p.value[i]) +
                    "\r\nCurrent Score  : " + std::to_string(score) + "\r\n" +
                    questionscreen(p.file[i]) + rightkey(p.file[i]) + "\n";
    size_t found = screen.find(q, at);
    ASSERT_NE(found, std::string::npos) << "question " << i + 1 << ":\n" << visible(q);
    at = found + q.size();
    score += p.value[i];
  }
  std::string end = "\f\r\nTotal Score : " + std::to_string(score) + "\r\n\r\n";
  ASSERT_EQ(screen.compare(at, end.size(), end), 0) << visible(screen.substr(at));
  std::string bonus = std::to_string(p.bonus);
  EXPECT_NE(screen.find("\f\r\nTest Caller you got all 10 questions correct!  This bonus "
                        "question will\r\nadd " +
                        bonus + "K credits to your account if you answer it correctly!!\r\n" +
                        questionscreen(p.bonus_file)),
            std::string::npos);
  std::string expert = "\f\r\nDamn you're good, " + bonus +
                       "K credits added to your account!\r\n\r\n"
                       "Mindlot Expert : Test Caller\n"
                       "Date/Time Created : 03-07-2024 09:05:03\n"
                       "Highscore         : " +
                       std::to_string(score) + "\r\n\r\nPress ENTER to continue ";
  EXPECT_NE(screen.find(expert), std::string::npos) << visible(screen);
  EXPECT_EQ(screen.find("Question File"), std::string::npos);  // not a sysop

  EXPECT_EQ(tree.read("node1/MODUSER.DAT"), std::to_string(p.bonus * 1024));
  EXPECT_FALSE(tree.exists("node1/MODUSER.TMP"));  // written aside, then renamed
  EXPECT_EQ(tree.read("door/MINDLOT.DAT"),
            "Test Caller\r\n03-07-124 09:05:03\r\n" + std::to_string(score) + "\r\n");
}

// The caller's name comes from the host's drop file: on a console of raw
// bytes it is shown by the rule of other text, in the bonus line as in the
// record's: its accents (81h ü) kept, a CSI (9Bh) folded.
TEST_F(GameTest, CallersNameInTheBonusLineIsFoldedAsOtherText) {
  snprintf(session.user_name, sizeof session.user_name,
           "J\x81rgen\x9b"
           "2J");
  out.raw8 = true;
  Plan p = plan(game.cfg);
  EXPECT_EQ(play(answers(p) + "\r" + rightkey(p.bonus_file) + "\r"), EXIT_DONE);
  std::string screen = takescreen();
  EXPECT_NE(screen.find("\r\nJ\x81rgenc2J you got all 10 questions correct!"), std::string::npos)
      << visible(screen);
  EXPECT_NE(screen.find("Mindlot Expert : J\x81rgenc2J\n"), std::string::npos) << visible(screen);
  EXPECT_EQ(screen.find('\x9b'), std::string::npos) << visible(screen);
}

// A FIFO left as MODUSER.TMP (which an open would wait on) or a link
// planted there: the credits are still written, into a file of their own,
// and the sysop gets a note.
TEST_F(GameTest, AWonBonusIsPaidWhateverStandsAsModuserTmp) {
  snprintf(settings.log, sizeof settings.log, "%s", tree.path("door.log").c_str());
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link");
    tree.remove("door.log");
    tree.remove("node1/MODUSER.DAT");
    // Stands where the link points. It must still hold its single letter after the game, which
    // shows that the credits were not written through the link.
    tree.write("victim", "v");
    std::string tmp = tree.path("node1/MODUSER.TMP");
    // Both calls fail if the name is taken, so the second round also depends on the first game
    // having cleared MODUSER.TMP away.
    ASSERT_EQ(fifo ? mkfifo(tmp.c_str(), 0666) : symlink(tree.path("victim").c_str(), tmp.c_str()),
              0);
    Plan p = plan(game.cfg);
    EXPECT_EQ(play(answers(p) + "\r" + rightkey(p.bonus_file) + "\r"), EXIT_DONE);
    EXPECT_EQ(tree.read("node1/MODUSER.DAT"), std::to_string(p.bonus * 1024));
    EXPECT_FALSE(tree.exists("node1/MODUSER.TMP"));
    EXPECT_EQ(tree.read("victim"), "v");
    std::string log = tree.read("door.log");
    size_t at = log.find("MODUSER.TMP was no regular file");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;  // one line
  }
}

TEST_F(GameTest, ScoreAndHighScoreAfterTheTenth) {
  struct {
    const char* what;
    unsigned right_mask;
    const char* bonus_key;  // typed at the bonus question: "r" right, "w" wrong
  } kCases[] = {
      {"all wrong: minus the sum, shown with its sign", 0, ""},
      {"nine right: no bonus question", 0x1FF, ""},
      {"ten right, bonus answered wrong", 0x3FF, "w"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    tree.remove("door/MINDLOT.DAT");
    tree.write("node1/MODUSER.DAT", "12");  // the host's, from an earlier game
    fake.screen.clear();
    Plan p = plan(game.cfg);
    std::string keys = answers(p, c.right_mask);
    if (*c.bonus_key) keys += std::string("\r") + wrongkey(p.bonus_file);
    EXPECT_EQ(play(keys + "\r"), EXIT_DONE);
    std::string screen = takescreen();
    int32_t total = sum(p, c.right_mask);
    std::string record =
        "Mindlot Expert : Test Caller\nDate/Time Created : 03-07-2024 09:05:03\n"
        "Highscore         : " +
        std::to_string(total) + "\r\n\r\n";
    std::string totalline = "\f\r\nTotal Score : " + std::to_string(total) + "\r\n\r\n";
    if (*c.bonus_key) {
      // The record follows the bonus question on its screen.
      EXPECT_NE(
          screen.find(questionscreen(p.bonus_file) + wrongkey(p.bonus_file) + "\n\r\n" + record),
          std::string::npos)
          << visible(screen);
      EXPECT_EQ(screen.find("Damn you're good"), std::string::npos);
    } else {
      EXPECT_NE(screen.find(totalline + record), std::string::npos) << visible(screen);
      EXPECT_EQ(screen.find("bonus question will"), std::string::npos);
    }
    EXPECT_EQ(tree.read("node1/MODUSER.DAT"), "12");
    EXPECT_EQ(tree.read("door/MINDLOT.DAT"),
              "Test Caller\r\n03-07-124 09:05:03\r\n" + std::to_string(total) + "\r\n");
  }
}

TEST_F(GameTest, QuitEndsAtOnceAndTouchesNoFile) {
  Plan p = plan(game.cfg);
  // Enter for the instructions and eight answers, which leaves the game waiting at the ninth
  // question.
  std::string eight = answers(p).substr(0, 9);
  struct {
    const char* what;
    std::string keys;
    bool total_shown;
    std::string last;  // the end of the screen: nothing after the prompt
  } kCases[] = {
      {"Q at the first question", "\rq", false, "Quit: Q\n"},
      {"Ctrl-C at the first question", "\r\x03", false, "Quit: \n"},
      {"Q at the ninth question", eight + "Q", false, "Quit: Q\n"},
      {"Q at the bonus question", answers(p) + "\rQ", true, "Quit: Q\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The old score is far below what these games can reach: ten values of at most 10 give no less
    // than -100. If a quit game were recorded it would replace -1000, so the unchanged file proves
    // that quitting skips the record and not merely that the score was too low.
    tree.write("door/MINDLOT.DAT", "Old Caller\r\n01-02-99 03:04:05\r\n-1000\r\n");
    tree.remove("node1/MODUSER.DAT");
    fake.screen.clear();
    // The flag is lowered before each case, so that an abort from one case, such as Ctrl-C, cannot
    // end the next game before its own keys are read.
    kbd.aborted = 0;
    EXPECT_EQ(play(c.keys), EXIT_QUIT);
    std::string screen = takescreen();
    EXPECT_EQ(screen.find("Total Score") != std::string::npos, c.total_shown);
    ASSERT_GE(screen.size(), c.last.size());
    EXPECT_EQ(screen.substr(screen.size() - c.last.size()), c.last);
    EXPECT_EQ(tree.read("door/MINDLOT.DAT"), "Old Caller\r\n01-02-99 03:04:05\r\n-1000\r\n");
    EXPECT_FALSE(tree.exists("node1/MODUSER.DAT"));
    EXPECT_FALSE(tree.exists("door/MINDLOT.LCK"));
  }
}

TEST_F(GameTest, KeysThatAreNoAnswerAreIgnored) {
  Plan p = plan(game.cfg);
  std::string keys = "\r";
  // Digits outside 1 to 4 and an Enter come before every right key. If one of them counted as an
  // answer, the keys after it would slip to later questions and the total would no longer be the
  // full sum.
  for (int i = 0; i < 10; i++) keys += std::string("5907\r") + rightkey(p.file[i]);
  EXPECT_EQ(play(keys + "\r" + wrongkey(p.bonus_file) + "\r"), EXIT_DONE);
  std::string screen = takescreen();
  EXPECT_NE(screen.find("Total Score : " + std::to_string(sum(p))), std::string::npos);
  // Only the answers were echoed, each taken at once.
  size_t at = 0;
  for (int i = 0; i < 10; i++) {
    at = screen.find("Quit: ", at);
    ASSERT_NE(at, std::string::npos) << i;
    // The prompt's last word with its colon and space is six characters long, so the echo starts
    // at at + 6. It must be the right key and a line feed, with none of the ignored keys before
    // it.
    EXPECT_EQ(screen.substr(at + 6, 2), std::string(1, rightkey(p.file[i])) + "\n") << i;
    at += 6;
  }
}

TEST_F(GameTest, DrawsFollowTheSettings) {
  struct {
    QuizConfig cfg;
    const char* what;
  } kCases[] = {
      {{1, 1, 1, 1}, "every question worth 1 from QUE\\1.QUE, a bonus of 1K"},
      {{4, 65535, 4000000000u, 1}, "value and bonus are the draw plus 1, at most 32768"},
      {{4, 3, 7, 1}, "small ranges"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    game.cfg = c.cfg;
    tree.remove("door/MINDLOT.DAT");
    fake.screen.clear();
    Plan p = plan(c.cfg);
    EXPECT_EQ(play(answers(p) + "\r" + rightkey(p.bonus_file) + "\r"), EXIT_DONE);
    std::string screen = takescreen();
    for (int i = 0; i < 10; i++) {
      EXPECT_GE(p.value[i], 1);
      // A draw goes no higher than 32767, so a larger limit is never reached: with max_points
      // 65535 the remainder leaves the draw unchanged and the value ends at 32768 at most. With a
      // limit of 3 the remainder decides and the values are 1 to 3.
      EXPECT_LE(p.value[i], c.cfg.max_points < 32768 ? c.cfg.max_points : 32768);
      EXPECT_NE(screen.find("Question Value : " + std::to_string(p.value[i]) + "\r\n"),
                std::string::npos);
    }
    EXPECT_LE(p.bonus, c.cfg.max_bonus < 32768 ? c.cfg.max_bonus : 32768u);
    EXPECT_EQ(tree.read("node1/MODUSER.DAT"), std::to_string(p.bonus * 1024));
    if (c.cfg.max_bonus == 1) {
      EXPECT_EQ(tree.read("node1/MODUSER.DAT"), "1024");
    }
  }
}

TEST_F(GameTest, QuestionFileLineForSysopsOnly) {
  // The line needs a level of 90 or more and show_file equal to exactly 1. The cases sit on both
  // sides of each limit: 89 is too low, 2 counts as off, and -90 checks that the signed level is
  // not taken for a large number.
  struct {
    int8_t level;
    int16_t show_file;
    bool shown;
  } kCases[] = {
      {90, 1, true},  {127, 1, true}, {90, 2, false},
      {90, 0, false}, {89, 1, false}, {-90, 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "level " << int(c.level) << " show_file " << c.show_file);
    session.user_level = c.level;
    game.cfg.show_file = c.show_file;
    fake.screen.clear();
    Plan p = plan(game.cfg);
    EXPECT_EQ(play("\rq"), EXIT_QUIT);
    // The file line takes over the form feed at the top of the screen and the value line follows
    // it, so the text searched for fixes the order of the two as well.
    std::string line =
        "\fQuestion File  : QUE\\" + std::to_string(p.file[0]) + ".QUE\r\nQuestion Value : ";
    EXPECT_EQ(takescreen().find(line) != std::string::npos, c.shown);
  }
}

TEST_F(GameTest, ShortAndOddQuestionFiles) {
  // One question file; the first answer is typed, then Q at the second
  // question, whose Current Score tells whether the answer won.
  struct {
    const char* what;
    std::string file;
    char key;
    std::string shown;  // from the question to the prompt
    bool won;
  } kCases[] = {
      {"an empty file reads its own name for every line", "", '1',
       "\r\nQUE\\1.QUE\r\n <1> QUE\\1.QUE <2> QUE\\1.QUE <3> QUE\\1.QUE <4> QUE\\1.QUE", false},
      {"four lines: answer 2 shows again as 3 and 4", "3\r\nQ?\r\nA\r\nB\r\n", '3',
       "\r\nQ?\n\r\n <1> A\n <2> B\n <3> B\n <4> B\n", true},
      {"a question of 100 bytes splits into answer 1",
       "1\r\n" + std::string(80, 'q') + std::string(20, 'r') + "\r\nA\r\nB\r\nC\r\nD\r\n", '1',
       "\r\n" + std::string(80, 'q') + "\r\n <1> " + std::string(20, 'r') +
           "\n <2> A\n <3> B\n <4> C\n",
       true},
      {"the right answer compares in 16 bits", "65538\r\nQ?\r\nA\r\nB\r\nC\r\nD\r\n", '2',
       "\r\nQ?\n\r\n <1> A\n <2> B\n <3> C\n <4> D\n", true},
      {"a right answer that is no number lets nothing win", "two\r\nQ?\r\nA\r\nB\r\nC\r\nD\r\n",
       '2', "\r\nQ?\n\r\n <1> A\n <2> B\n <3> C\n <4> D\n", false},
      {"a percent sign shows as it is", "1\r\n100%s?\r\n%d\r\nB\r\nC\r\nD\r\n", '1',
       "\r\n100%s?\n\r\n <1> %d\n <2> B\n <3> C\n <4> D\n", true},
  };
  // With a single file each draw gives file 1, so the file written for a case is sure to be the
  // one asked at both questions.
  config(1, 5, 64, 1);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    tree.write("door/QUE/1.QUE", c.file);
    fake.screen.clear();
    Plan p = plan(game.cfg);
    EXPECT_EQ(play(std::string("\r") + c.key + "q"), EXIT_QUIT);
    std::string screen = takescreen();
    EXPECT_NE(screen.find("Current Score  : 0\r\n" + c.shown + "\r\n1, 2, 3, 4, or Quit: "),
              std::string::npos)
        << visible(screen);
    // The two outcomes differ even for the smallest value, 1 against -1, so the second question's
    // score line shows which way the first answer went.
    int32_t after = c.won ? p.value[0] : -p.value[0];
    EXPECT_NE(screen.find("Current Score  : " + std::to_string(after) + "\r\n"), std::string::npos)
        << visible(screen);
  }
}

TEST_F(GameTest, FileErrorsEndTheGame) {
  Plan p = plan(game.cfg);
  struct {
    const char* what;
    std::function<void()> make;
    std::string keys;
    std::string message;
  } kCases[] = {
      {"a question file that is missing",
       [&] { tree.remove("door/QUE/" + std::to_string(p.file[3]) + ".QUE"); },
       answers(p).substr(0, 4),
       "Error opening QUE/" + std::to_string(p.file[3]) + ".QUE\r\n\r\nQUE/" +
           std::to_string(p.file[3]) + ".QUE: file not found\r\n"},
      // The number is written aside, then put in MODUSER.DAT's place: a
      // place that cannot take it is where the file cannot be opened.
      {"a MODUSER.DAT that cannot be opened for write",
       [&] { std::filesystem::create_directory(tree.path("node1/MODUSER.DAT")); },
       answers(p) + "\r" + rightkey(p.bonus_file),
       "Error opening " + tree.nodedir(1) + "MODUSER.DAT for write\r\n\r\n" + tree.nodedir(1) +
           "MODUSER.DAT: access denied\r\n"},
      {"a node directory where MODUSER.DAT cannot be written",
       [&] {
         snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.path("gone/").c_str());
       },
       answers(p) + "\r" + rightkey(p.bonus_file),
       "Error opening " + tree.path("gone/") + "MODUSER.DAT for write\r\n\r\n" +
           tree.path("gone/") + "MODUSER.TMP: file not found\r\n"},
      {"a high-score file that cannot be written",
       [&] { std::filesystem::create_directory(tree.path("door/MINDLOT.DAT")); }, answers(p, 0x1FF),
       "Error writing to file -> MINDLOT.DAT\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    tree.remove("door/MINDLOT.DAT");
    questions();
    fake.screen.clear();
    c.make();
    EXPECT_EQ(play(c.keys), EXIT_FAILED);
    std::string screen = takescreen();
    ASSERT_GE(screen.size(), c.message.size());
    EXPECT_EQ(screen.substr(screen.size() - c.message.size()), c.message) << visible(screen);
    EXPECT_FALSE(std::filesystem::is_regular_file(tree.path("door/MINDLOT.DAT")));
  }
}

TEST_F(GameTest, CreditsThatCannotBeWrittenLeaveNoFile) {
  // The disk fills up after two bytes of the number.
  Plan p = plan(game.cfg);
  // The message and the line of its cause, whichever the platform names.
  std::string message = "Error writing " + tree.nodedir(1) + "MODUSER.DAT\r\n\r\n" +
                        tree.nodedir(1) + "MODUSER.DAT: ";
  int ok = withfulldisk(2, [&] {
    int code = play(answers(p) + "\r" + rightkey(p.bonus_file) + "\r");
    size_t at = fake.screen.rfind(message);
    return code == EXIT_FAILED && at != std::string::npos &&
                   fake.screen.find('\n', at + message.size()) == fake.screen.size() - 1
               ? 0
               : 1;
  });
  EXPECT_EQ(ok, 0);
  EXPECT_FALSE(tree.exists("node1/MODUSER.DAT"));
  EXPECT_FALSE(tree.exists("door/MINDLOT.DAT"));
}

TEST_F(GameTest, InterruptedNodeEndsAtTheAnswerPrompt) {
  // The flag is set before the game starts, yet the title and the first question's answers still
  // appear. The game stops before printing the prompt, so the typed 1 is not taken, and it ends
  // with code 0.
  NodeRecord r{};
  r.status = STATUS_IN_USE;
  r.flags = NF_INTERRUPT;
  tree.node(1, r);
  EXPECT_EQ(play("\r1"), 0);
  std::string screen = takescreen();
  EXPECT_NE(screen.find(" <4> Answer"), std::string::npos);
  EXPECT_EQ(screen.find("Quit:"), std::string::npos);
}

TEST_F(GameTest, TitleBox) {
  EXPECT_EQ(play("\rq"), EXIT_QUIT);
  std::string screen = takescreen();
  size_t end = screen.find("Will you be needing instructions (y/N) ? No\r\n");
  ASSERT_NE(end, std::string::npos) << visible(screen);
  ASSERT_EQ(screen[0], '\f');
  // Leaves out the form feed at position 0 and stops before the instructions question, so only the
  // box and the line after it are split up.
  std::string box = screen.substr(1, end - 1);
  std::vector<std::string> lines;
  for (size_t at = 0; at < box.size();) {
    size_t lf = box.find("\r\n", at);
    ASSERT_NE(lf, std::string::npos);
    lines.push_back(box.substr(at, lf - at));
    at = lf + 2;
  }
  ASSERT_EQ(lines.size(), 21u);  // the box and the empty line after it
  EXPECT_EQ(lines[20], "");
  EXPECT_EQ(lines[0], "\xDA" + std::string(77, '\xC4') + "\xBF");
  EXPECT_EQ(lines[19], "\xC0" + std::string(77, '\xC4') + "\xD9");
  std::string empty = "\xB3" + std::string(77, ' ') + "\xB3";
  for (int i : {1, 2, 9, 16, 18}) EXPECT_EQ(lines[static_cast<size_t>(i)], empty) << i;
  EXPECT_EQ(lines[17],
            "\xB3" + std::string(32, ' ') + "VERSION 1.00" + std::string(33, ' ') + "\xB3");
  // The logo: two blocks of six lines, drawn only with full and half
  // blocks, each block centred (its margins differ by at most one).
  for (int block : {3, 10}) {
    // Both margins start at the full width of 77 and shrink to the smallest seen in the six rows,
    // which measures the block as a whole and not row by row. Columns run from 0 to 76, so art
    // ending in column 70 has a right margin of 6.
    size_t left = 77, right = 77;
    for (int i = block; i < block + 6; i++) {
      const std::string& l = lines[static_cast<size_t>(i)];
      ASSERT_EQ(l.size(), 79u) << i;
      std::string art = l.substr(1, 77);
      EXPECT_EQ(art.find_first_not_of(" \xDB\xDF\xDC"), std::string::npos) << i;
      size_t first = art.find_first_not_of(' '), last = art.find_last_not_of(' ');
      ASSERT_NE(first, std::string::npos) << i;
      left = std::min(left, first);
      right = std::min(right, 76 - last);
    }
    // The margins are unsigned, so the smaller is taken from the larger; the other way round the
    // result would wrap to a huge number.
    EXPECT_LE(left > right ? left - right : right - left, 1u) << block;
  }
}

TEST_F(GameTest, TitleBoxColours) {
  session.term_flags = TERM_ANSI | TERM_COLOR;
  EXPECT_EQ(play("\rq"), EXIT_QUIT);
  std::string screen = takescreen();
  // Cyan frame on blue, the art in bright red, the version in bright white.
  EXPECT_TRUE(screen.starts_with("\x1b[2J\x1b[H\x1b[44m\x1b[1m\x1b[36m\xDA\xC4\xC4"))
      << visible(screen.substr(0, 40));
  EXPECT_NE(screen.find("\xB3\x1b[31m"), std::string::npos);
  EXPECT_NE(screen.find("\xB3\x1b[37m" + std::string(32, ' ') + "VERSION 1.00"), std::string::npos);
}

TEST_F(GameTest, Instructions) {
  // Limits unlike the usual ones, so that 250 and 100000K in the text can only have come from the
  // settings.
  config(4, 250, 100000, 1);
  EXPECT_EQ(play("y\rq"), EXIT_QUIT);
  std::string screen = takescreen();
  std::string text =
      "Yes\r\n\f\r\n" + std::string(28, ' ') + "MINDLOT INSTRUCTIONS" + std::string(28, ' ') +
      "\r\n\r\n"
      " Mindlot will ask you 10 questions.  Each question is assigned a point\r\n"
      " value between 1 and 250.  If you get the question correct you will receive\r\n"
      " that point value or lose that point value if you answer the question\r\n"
      " incorrectly.  Answering all 10 questions correctly will allow you to answer\r\n"
      " a bonus question which will add 1K to 100000K credits to your account, if you\r\n"
      " answer it correctly of course!!\r\n\r\n"
      "Press ENTER to continue ";
  EXPECT_NE(screen.find(text), std::string::npos) << visible(screen);
}

TEST_F(GameTest, DailyLimitOnGames) {
  // Without the setting the door counts nothing and writes no new file.
  EXPECT_EQ(play("\rq"), EXIT_QUIT);
  EXPECT_FALSE(tree.exists("door/DAILY.DAB"));

  settings.games_per_day = 2;
  EXPECT_EQ(play("\rq"), EXIT_QUIT);  // a game that was quit counts too
  EXPECT_EQ(play("\rq"), EXIT_QUIT);
  fake.screen.clear();
  EXPECT_EQ(play("\rq"), EXIT_DONE);
  // The whole screen is compared, so a refused caller sees no title box either. At 09:05:03 there
  // are 14 hours, 54 minutes and 57 seconds left until midnight, which the message rounds up to
  // 14h 55m.
  EXPECT_EQ(takescreen(),
            "\r\nYou have played your 2 games today; next game at midnight, in 14h 55m.\r\n");
  // A sysop is not limited, nor counted.
  std::string counts = tree.read("door/DAILY.DAB");
  session.user_level = 90;
  EXPECT_EQ(play("\rq"), EXIT_QUIT);
  EXPECT_EQ(tree.read("door/DAILY.DAB"), counts);
  // The next day the caller plays again.
  session.user_level = 10;
  fake.date = DateTime{2024, 3, 8, 0, 0, 5};
  fake.screen.clear();
  EXPECT_EQ(play("\rq"), EXIT_QUIT);
  EXPECT_NE(takescreen().find("Will you be needing instructions"), std::string::npos);
}

TEST_F(GameTest, DailyLimitOnBonusQuestions) {
  settings.bonus_per_day = 1;
  Plan p = plan(game.cfg);
  // The bonus question counts against the limit once it is asked, even though it is answered wrong
  // here. The second game has the same ten right answers and would earn it again, so only the
  // limit can hold it back.
  EXPECT_EQ(play(answers(p) + "\r" + wrongkey(p.bonus_file) + "\r"), EXIT_DONE);
  EXPECT_NE(takescreen().find("This bonus question will"), std::string::npos);
  EXPECT_EQ(play(answers(p) + "\r"), EXIT_DONE);
  std::string screen = takescreen();
  EXPECT_EQ(screen.find("This bonus question will"), std::string::npos);
  EXPECT_NE(screen.find("Total Score : " + std::to_string(sum(p)) +
                        "\r\n\r\nNo bonus question: you have had your 1 today; the next one "
                        "after midnight.\r\n\r\nMindlot Expert : "),
            std::string::npos)
      << visible(screen);
  EXPECT_FALSE(tree.exists("node1/MODUSER.DAT"));
}

TEST_F(GameTest, ScoreListAfterTheHighScore) {
  Plan p = plan(game.cfg);
  EXPECT_EQ(play(answers(p, 0) + "\r"), EXIT_DONE);
  EXPECT_FALSE(tree.exists("door/SCORES.DAT"));

  settings.score_list = 5;
  tree.write("door/SCORES.DAT", "month 2024-03\r\nscore 99 2024-03-01 10:00 2 Best Caller\r\n");
  fake.screen.clear();
  EXPECT_EQ(play(answers(p, 0) + "\r"), EXIT_DONE);
  std::string total = std::to_string(sum(p, 0));
  // The score column is six wide and aligned to the right: a total of -55 gets three spaces before
  // it. All answers are wrong, so the total is negative and belongs below the 99 already in the
  // list.
  std::string score = std::string(6 - total.size(), ' ') + total;
  std::string screen = takescreen();
  EXPECT_NE(screen.find("Highscore         : " + total +
                        "\r\n\r\n"
                        "Best games of Mindlot\r\n\r\n"
                        " No.  Name                       Score  Date        Node\r\n"
                        "  1.  Best Caller                   99  2024-03-01     2\r\n"
                        "  2.  Test Caller               " +
                        score + "  2024-03-07     1 <- you\r\n\r\nPress ENTER to continue "),
            std::string::npos)
      << visible(screen);
  // The file keeps its entries in the order they were added, with the new one last; the ranking is
  // seen only on the screen.
  EXPECT_TRUE(tree.read("door/SCORES.DAT")
                  .starts_with("month 2024-03\r\nscore 99 2024-03-01 10:00 2 Best "
                               "Caller\r\nscore " +
                               total + " 2024-03-07 09:05 1 Test Caller\r\n"));
}

// A pack of count files whose right answer is always 1, so typing 1 wins
// every question whatever was drawn; the files shown, in order, read back
// from the screen.
class DrawTest : public GameTest {
 protected:
  // Overwrites the files made in SetUp, so their varying right answers are gone and the plan's
  // answer keys no longer fit. Tests using a pack type 1 throughout.
  void pack(unsigned count) {
    config(static_cast<uint16_t>(count), 10, 64, 1);
    for (unsigned n = 1; n <= count; n++) {
      Question q;
      q.right = 1;
      q.text = "Question " + std::to_string(n);
      tree.question(static_cast<int>(n), q);
    }
  }
  // Plays a whole game with every answer right (and the bonus when won);
  // returns the files asked, the bonus question's last.
  std::vector<unsigned> playone(uint32_t seed) {
    fake.screen.clear();
    tree.remove("node1/MODUSER.DAT");
    randseed(seed);
    typekeys("\r1111111111\r1\r");
    int code = -2;
    int ended = runexit([&] { code = playgame(); });
    EXPECT_EQ(ended >= 0 ? ended : code, EXIT_DONE);
    std::vector<unsigned> asked;
    std::string screen = takescreen();
    // The text searched for is 11 characters long and the file number follows it. A sysop's screen
    // also has the value line after a line end, which matches too, but there a letter follows and
    // it is passed over.
    for (size_t at = 0; (at = screen.find("\r\nQuestion ", at)) != std::string::npos;) {
      at += 11;
      if (screen[at] < '0' || screen[at] > '9') continue;
      asked.push_back(static_cast<unsigned>(atoi(screen.c_str() + at)));
    }
    return asked;
  }
  // Compares every pair between from and to, with to cut down to the length of the list. A range
  // of 0 to 10 looks at the ten questions alone, and 0 to 11 takes in the bonus question.
  static bool repeats(const std::vector<unsigned>& v, size_t from, size_t to) {
    for (size_t i = from; i < to && i < v.size(); i++)
      for (size_t j = from; j < i; j++)
        if (v[i] == v[j]) return true;
    return false;
  }
};

TEST_F(DrawTest, NoQuestionTwiceInAGame) {
  // The draws that meet no file asked before are the draws as they always
  // were; one that meets one is drawn again. Ten files give ten different
  // questions and a bonus that must repeat one; eleven or more, eleven.
  for (unsigned count : {10u, 11u, 12u, 40u}) {
    SCOPED_TRACE(testing::Message() << count << " files");
    pack(count);
    int redrawn = 0;
    for (uint32_t seed = 1; seed <= 60; seed++) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      std::vector<unsigned> asked = playone(seed);
      ASSERT_EQ(asked.size(), 11u);
      EXPECT_FALSE(repeats(asked, 0, 10));
      if (count > 10) {
        EXPECT_FALSE(repeats(asked, 0, 11));
      }
      Plan p = plan(game.cfg, seed);
      // Counts how far the game follows the plain draws before the first difference. A redraw uses
      // up extra numbers, so from there on plan and game need not agree, and full agreement is
      // asked only of seeds whose ten planned files are all different.
      size_t same = 0;
      while (same < 10 && p.file[same] == asked[same] && !repeats(asked, 0, same + 1)) same++;
      std::vector<unsigned> drawn(p.file, p.file + 10);
      if (!repeats(drawn, 0, 10)) {
        EXPECT_EQ(same, 10u) << "a game without a repeat draws as it always did";
      } else {
        redrawn++;
      }
    }
    // Guards the test itself: if no seed met a repeat, the checks above would pass without any
    // redraw having taken place. Even with 40 files only about three games in ten are free of
    // repeats, so 60 seeds give plenty.
    EXPECT_GT(redrawn, 0) << "the seeds should meet a repeat to redraw";
  }
}

TEST_F(DrawTest, NoGameOfTheShippedPackAsksARelatedPair) {
  // The shipped pack, built as the build builds it: file n is the n-th
  // question of the sources in their order, and questions that share a key
  // give each other away.
  std::vector<std::string> sources;
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(MINDLOT_SOURCE_DIR) + "/data/questions"))
    if (e.path().extension() == ".txt") sources.push_back(e.path().string());
  std::sort(sources.begin(), sources.end());
  ASSERT_EQ(quebuild(sources, tree.doordir(), {}), QUE_OK);
  std::vector<std::vector<std::string>> keys(1);  // by file number
  for (const auto& path : sources) {
    Source src;
    ASSERT_TRUE(readsource(path, &src));
    for (const auto& q : src.questions) keys.push_back(q.keys);
  }
  auto related = [&](unsigned a, unsigned b) {
    for (const auto& k : keys[a])
      if (std::find(keys[b].begin(), keys[b].end(), k) != keys[b].end()) return true;
    return false;
  };
  auto pairs = [&](const std::vector<unsigned>& files) {
    int n = 0;
    for (size_t i = 0; i < files.size(); i++)
      for (size_t j = 0; j < i; j++) n += related(files[i], files[j]);
    return n;
  };
  config(static_cast<uint16_t>(keys.size() - 1), 10, 64, 1);
  session.user_level = 90;  // a sysop sees each question's file
  int drawn_together = 0;
  for (uint32_t seed = 1; seed <= 1000; seed++) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    fake.screen.clear();
    randseed(seed);
    typekeys("\r1111111111\r\r");
    runexit([&] { playgame(); });
    std::string screen = takescreen();
    std::vector<unsigned> asked;
    const std::string shown = "Question File  : QUE\\";
    for (size_t at = 0; (at = screen.find(shown, at)) != std::string::npos;)
      asked.push_back(static_cast<unsigned>(atoi(screen.c_str() + (at += shown.size()))));
    ASSERT_GE(asked.size(), 10u);
    EXPECT_EQ(pairs(asked), 0) << testing::PrintToString(asked);
    Plan p = plan(game.cfg, seed);
    drawn_together += pairs(std::vector<unsigned>(p.file, p.file + 10));
  }
  // Without the related lines some of these games would hold a pair.
  EXPECT_GT(drawn_together, 0);
}

// A number on the related line past the last file a pack may hold is
// passed by whole: its digits are no second number (3276812 was 12).
TEST_F(DrawTest, ARelatedNumberOutOfRangeIsPassedByWhole) {
  tree.write("door/QUE/1.QUE",
             "1\r\nQ?\r\nA\r\nB\r\nC\r\nD\r\nrelated 3276812 5, 0 1 99999999999 2\r\n");
  uint16_t files[8] = {};
  ASSERT_EQ(readrelated(1, files, 8), 2);
  EXPECT_EQ(files[0], 5);
  EXPECT_EQ(files[1], 2);
}

TEST_F(DrawTest, RecentQuestionsStayOutOfTheNextGames) {
  pack(40);
  // Keeping out 25 of 40 files leaves 15, enough for the 11 a full game asks, so the limit can be
  // met in full in every game.
  settings.recent = 25;
  std::vector<unsigned> all;
  for (uint32_t seed = 1; seed <= 30; seed++) {
    SCOPED_TRACE(testing::Message() << "game " << seed);
    std::vector<unsigned> asked = playone(seed);
    ASSERT_EQ(asked.size(), 11u);
    // None of the last 25 asked before, the bonus questions included.
    for (unsigned f : asked)
      for (size_t i = all.size() > 25 ? all.size() - 25 : 0; i < all.size(); i++)
        EXPECT_NE(f, all[i]);
    all.insert(all.end(), asked.begin(), asked.end());
  }
  // The list on disk is the last 25, oldest first, under the caller's name.
  std::string kept = "name Test Caller\r\n";
  // Thirty games of 11 make 330 entries, so the last 25 are the two latest games and the final
  // three files of the one before. The subtraction cannot wrap at that size.
  for (size_t i = all.size() - 25; i < all.size(); i++) kept += std::to_string(all[i]) + "\r\n";
  EXPECT_EQ(tree.read("door/RECENT/1.DAT"), kept);

  // Another user, and a new user who was given the same number, start with
  // nothing kept out: their games draw as without the setting.
  for (const char* name : {"Other Caller", "Test Caller"}) {
    SCOPED_TRACE(name);
    snprintf(session.user_name, sizeof session.user_name, "%s", name);
    session.user_number = strcmp(name, "Other Caller") == 0 ? 2 : 1;
    // The same user number with another name in the file: the stored name has to match the caller,
    // otherwise file 7 would be kept out for someone who was never asked it.
    if (session.user_number == 1) tree.write("door/RECENT/1.DAT", "name Earlier User\r\n7\r\n");
    std::vector<unsigned> asked = playone(3);
    settings.recent = 0;
    // The same seed with the setting off gives the plain draws to compare with. The setting goes
    // back to 25 afterwards, so that the next name is tested with it on.
    EXPECT_EQ(asked, playone(3));
    settings.recent = 25;
  }
}

// The list is written aside while the title shows, so that its flush to
// the disk goes on while the caller reads the instructions' prompt, and is
// in place before the first question can be answered; a caller who goes
// at that prompt saw no question, and the list stays as it was.
TEST_F(DrawTest, TheRecentListIsWrittenUnderTheTitleAndInPlaceBeforeTheFirstAnswer) {
  pack(40);
  settings.recent = 1000;
  session.time_left = 3600;
  session.start_time = clocksecs();
  const std::string before = "name Test Caller\r\n7\r\n";
  tree.write("door/RECENT/1.DAT", before);
  std::vector<std::string> aside, listed;  // at each wait for a key
  fake.onidlestart = [&] {
    aside.push_back(tree.exists("door/RECENT/1.TMP") ? tree.read("door/RECENT/1.TMP") : "");
    listed.push_back(tree.read("door/RECENT/1.DAT"));
  };
  fake.screen.clear();
  randseed(5);
  typekeys("n", 100);      // read for a while
  fake.lost_at_ms = 1000;  // the caller goes at the first question
  runexit([&] { playgame(); });
  fake.onidlestart = nullptr;
  std::string screen = takescreen();
  ASSERT_NE(screen.find("Will you be needing instructions"), std::string::npos);
  size_t q = screen.find("\r\nQuestion ");
  ASSERT_NE(q, std::string::npos) << visible(screen);
  std::string first = std::to_string(atoi(screen.c_str() + q + 11));
  ASSERT_GE(aside.size(), 2u);
  // At the instructions' prompt: the new list aside, the old one in place.
  EXPECT_TRUE(aside[0].starts_with(before)) << aside[0];
  EXPECT_NE(aside[0].find("\r\n" + first + "\r\n"), std::string::npos) << aside[0];
  EXPECT_EQ(listed[0], before);
  // At the first question: the new list in place, with its ten.
  EXPECT_EQ(aside[1], "");
  EXPECT_EQ(listed[1], aside[0]);
  EXPECT_EQ(std::count(listed[1].begin(), listed[1].end(), '\n'), 12);

  // Gone at the instructions' prompt: the list as it was, and the next
  // game's in place at its first question all the same.
  tree.write("door/RECENT/1.DAT", before);
  fake.lost = false;
  fake.lost_at_ms = fake.now_ms + 1;
  runexit([&] { playgame(); });
  EXPECT_EQ(tree.read("door/RECENT/1.DAT"), before);
  fake.lost = false;
  fake.lost_at_ms = -1;
  std::vector<unsigned> asked = playone(6);
  ASSERT_EQ(asked.size(), 11u);
  std::string list = tree.read("door/RECENT/1.DAT");
  EXPECT_TRUE(list.starts_with(before)) << list;
  for (unsigned f : asked)
    EXPECT_NE(list.find("\r\n" + std::to_string(f) + "\r\n"), std::string::npos);
  EXPECT_FALSE(tree.exists("door/RECENT/1.TMP"));
}

TEST_F(DrawTest, RecentLargerThanThePoolKeepsOutWhatFits) {
  // Fifteen files leave four to keep out beside a whole game; the log and
  // a sysop are told, a caller is not, and no game keeps drawing.
  pack(15);
  settings.recent = 100;
  // A relative name, found in the door directory because the fixture made that the current one;
  // the test reads it back from there at the end.
  snprintf(settings.log, sizeof settings.log, "door.log");
  for (int level : {10, 90}) {
    session.user_level = static_cast<int8_t>(level);
    // Each level starts with an empty history, to match the empty list the test keeps for itself.
    tree.remove("door/RECENT/1.DAT");
    std::vector<unsigned> before;
    for (uint32_t seed = 1; seed <= 20; seed++) {
      std::vector<unsigned> asked = playone(seed);
      ASSERT_EQ(asked.size(), 11u);
      EXPECT_FALSE(repeats(asked, 0, 11));
      for (unsigned f : asked)
        for (size_t i = before.size() > 4 ? before.size() - 4 : 0; i < before.size(); i++)
          EXPECT_NE(f, before[i]);
      before.insert(before.end(), asked.begin(), asked.end());
    }
    fake.screen.clear();
    randseed(1);
    // A short game that quits at the first question is enough here, since the notice appears
    // before then. The screen was cleared first, so the text can only come from this game.
    typekeys("\rq");
    runexit([&] { playgame(); });
    EXPECT_EQ(takescreen().find("Recent questions: 4 of the 100 that MINDLOT.INI keeps out fit a "
                                "pack of 15.\r\n") != std::string::npos,
              level == 90);
  }
  EXPECT_NE(tree.read("door/door.log").find("recent = 100: a pack of 15 questions keeps out 4\n"),
            std::string::npos);
  settings.log[0] = 0;
}

}  // namespace
