// mindlot-que check's quality gate: each check on a small set of questions
// that shows what it finds and what it lets pass, and the gate run over
// sources as the build runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/hosttree.h"
#include "que.h"

namespace {

// Builds a question whose right answer counts from 1, so the defaults make "Paris" right. The loop
// reads exactly four answers without checking, so a shorter list would be read past its end and a
// longer one is cut. An empty category means none was named.
QueItem item(const std::string& place, const std::string& text,
             std::vector<std::string> answers = {"Paris", "Lyon", "Nice", "Lille"}, int right = 1,
             const std::string& category = "") {
  QueItem q;
  q.place = place;
  q.text = text;
  for (int a = 0; a < 4; a++) q.answers[a] = answers[static_cast<size_t>(a)];
  q.right = right;
  q.category = category;
  return q;
}

// Gives back whatever the gate adds to an empty list. The tests compare the whole list, so one
// finding too many fails them as surely as a missing one.
std::vector<std::string> findings(const std::vector<QueItem>& items,
                                  unsigned share = QUE_SHARE_MAX) {
  std::vector<std::string> f;
  quequality(items, share, &f);
  return f;
}

TEST(QueQuality, QuestionsAskedTwice) {
  struct {
    const char* name;
    QueItem second;
    std::string finding;  // empty: none
  } kCases[] = {
      {"the same text", item("b:1", "What is the capital of France?"),
       "b:1: the same question as a:1"},
      // Case, accents (code page 437 \x83 is â), punctuation and small words.
      {"the same words", item("b:1", "WHAT'S the capital of Fr\x83nce"),
       "b:1: nearly the same question as a:1 (the same words)"},
      {"reworded, same answer",
       item("b:1", "France has which city as its capital?", {"Nice", "Paris", "Lyon", "Lille"}, 2),
       "b:1: nearly the same question as a:1 (66 % of the words and the same answer)"},
      // Every telling word of one in the other ("capital" is in both).
      {"one inside the other",
       item("b:1", "Of all the cities of France, which one is its capital city today?",
            {"Nice", "Paris", "Lyon", "Lille"}, 2),
       "b:1: nearly the same question as a:1 (all the words of one in the other, and the same "
       "answer)"},
      {"same template, other country",
       item("b:1", "What is the capital of Peru?", {"Lima", "Cusco", "Quito", "Arequipa"}), ""},
      // Small words are all that tells these apart, and the answers differ.
      {"the symbol In, the symbol As",
       item("b:1", "What is the capital in France?", {"Lyon", "Paris", "Nice", "Lille"}), ""},
      {"reworded, another answer",
       item("b:1", "France has which city as its capital?", {"Nice", "Paris", "Lyon", "Lille"}, 1),
       ""},
  };
  // Each case is checked as the second of two questions, so the finding stands at b:1 and names
  // a:1. The two reworded cases share text and answers and differ only in which answer is right:
  // with Paris (2) they match a:1, though Paris stands first there, and with Nice (1) they pass.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto f = findings({item("a:1", "What is the capital of France?"), c.second});
    // f[0] in the failure message is evaluated only when the expectation fails, that is, when f
    // has an element; on a pass the empty list is not indexed.
    if (c.finding.empty())
      EXPECT_TRUE(f.empty()) << f[0];
    else
      EXPECT_EQ(f, std::vector<std::string>{c.finding});
  }
}

// Case, the blank in front and the full stop do not count, so " ohm." reads as "Ohm", and the
// finding quotes the earlier spelling. A plural is another answer: "Ohm" beside "Ohms" passes in
// a:7.
TEST(QueQuality, AnswersThatReadTheSame) {
  auto f = findings({item("a:1", "Q?", {"Ohm", "Volt", " ohm.", "Watt"}),
                     item("a:7", "R?", {"Ohm", "Ohms", "Volt", "Watt"})});
  EXPECT_EQ(f, std::vector<std::string>{"a:1: answers 1 and 3 read the same (\"Ohm\")"});
}

// The average leaves out the right answer and is rounded to the nearest whole: 4, 5 and 5 make
// 4.67, shown as 5, and 20, 20 and 15 make 18.33, shown as 18. The tell works both ways, for a
// right answer much longer or much shorter than the rest.
TEST(QueQuality, RightAnswerGivenAwayByItsLength) {
  struct {
    std::vector<std::string> answers;
    int right;
    std::string finding;
  } kCases[] = {
      {{"Translates a whole program into machine code", "Runs", "Links", "Edits"},
       1,
       "q:1: the right answer is 44 characters, the others 5 on average"},
      {{"Cat", "A small furry animal", "A kind of large bird", "A breed of fish"},
       1,
       "q:1: the right answer is 3 characters, the others 18 on average"},
      // Long answers all round, or short ones: no tell.
      {{"Translates source code", "Links object files", "Runs a program", "Edits source"}, 1, ""},
      {{"K", "P", "Po", "Pt"}, 1, ""},
      // Twice as long but only a few characters more: not worth a fault.
      {{"Carbon", "Tin", "Gold", "Lead"}, 1, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answers[0]);
    auto f = findings({item("q:1", "Which?", c.answers, c.right)});
    if (c.finding.empty())
      EXPECT_TRUE(f.empty()) << f[0];
    else
      EXPECT_EQ(f, std::vector<std::string>{c.finding});
  }
}

TEST(QueQuality, AnswersByTheirWidthSpellingAndForm) {
  // The fillers are of similar length so that the right answer does not stand out by its own, and
  // the letters added to near keep the answers from reading the same. With the five columns of "
  // <n> ", 74 characters fill a line of 79.
  const std::string wide(75, 'w'), near(70, 'n');
  struct {
    const char* name;
    std::vector<std::string> answers;
    int right;
    std::string finding;  // empty: none
  } kCases[] = {
      {"74 columns after \" <n> \"", {std::string(74, 'w'), near, near + "b", near + "c"}, 2, ""},
      {"75 columns",
       {near, near + "b", wide, near + "d"},
       1,
       "q:1: answer 3 is 75 characters; after \" <3> \" the door shows 74"},
      {"disc among disks",
       {"Optical disc", "Floppy disk", "Hard disk", "Zip disk"},
       1,
       "q:1: the answers spell one word two ways (\"disc\", \"disk\")"},
      {"Marvell and Marvel",
       {"Andrew Marvell", "John Donne", "Andrew Marvel", "Ben Jonson"},
       1,
       "q:1: the answers spell one word two ways (\"marvell\", \"marvel\")"},
      {"colour and color",
       {"Colour", "Shape", "Size", "Color"},
       2,
       "q:1: the answers spell one word two ways (\"colour\", \"color\")"},
      {"Roman numerals and numbers are no spellings",
       {"Henry VII", "Henry VIII", "100", "110"},
       1,
       ""},
      {"two parts among one",
       {"Muddy", "Dull and ordinary", "Heavenly", "Worldwide"},
       2,
       "q:1: the right answer alone has several parts"},
      {"one part among two",
       {"Rome and Turin", "Milan", "Turin & Venice", "Milan and Bologna"},
       2,
       "q:1: the right answer alone has one part"},
      {"two parts beside another",
       {"Romeo and Juliet", "Hamlet", "Macbeth", "Antony and Cleopatra"},
       1,
       ""},
      {"a comma is no part",
       {"Alfred, Lord Tennyson", "Robert Browning", "John Keats", "Byron"},
       1,
       ""},
  };
  // The cases on parts turn on the right answer standing alone: "Romeo and Juliet" passes because
  // "Antony and Cleopatra" has two parts as well. An "&" joins parts just as "and" does, or "Turin
  // & Venice" would leave Milan in company.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto f = findings({item("q:1", "Which one?", c.answers, c.right)});
    if (c.finding.empty())
      EXPECT_EQ(f, std::vector<std::string>{});
    else
      EXPECT_EQ(f, std::vector<std::string>{c.finding});
  }
}

TEST(QueQuality, PairsThatGiveEachOtherAway) {
  // Takes the question by value, so the originals stay without keys and the same questions serve
  // both runs.
  auto keyed = [](QueItem q, const std::string& key) {
    q.keys.push_back(key);
    return q;
  };
  // The answer of the second question, 1066, stands in the text of the first, and both speak of a
  // battle. That shared word matters: see the abbey question below, which has the year too.
  QueItem hastings = item("a:1", "Who won the Battle of Hastings in 1066?",
                          {"William the Conqueror", "Harold", "Cnut", "Alfred"});
  QueItem year = item("b:1", "In which year was the Battle of Hastings fought?",
                      {"1066", "1067", "1071", "1054"});
  QueItem paris = item("c:1", "What is the capital of France?");
  QueItem france =
      item("d:1", "Paris is the capital of which country?", {"France", "Spain", "Italy", "Peru"});
  // Holds the answer of c:1, Paris, in its text, but c:1 does not mention the Seine. One direction
  // alone gives no note.
  QueItem seine =
      item("e:1", "Which river flows through Paris?", {"Seine", "Loire", "Rhine", "Po"});
  // Names 1066, the answer of b:1, but has no other telling word in common with it, so no note may
  // come of it.
  QueItem other = item("f:1", "Which Norman town got its first abbey in 1066?",
                       {"Caen", "Rouen", "Bayeux", "Lisieux"});
  std::vector<std::string> notes;
  querelated({hastings, year, paris, france, seine, other}, &notes);
  // A note stands at the later question and names the earlier one. The parentheses around the
  // vector keep the macro from splitting its arguments at the comma between the strings.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "b:1: note: this and a:1 may give each other away (the year 1066 and "
                       "\"battle\" in both); a shared key keeps them apart",
                       "d:1: note: this and c:1 may give each other away (the answer of each in "
                       "the text of the other); a shared key keeps them apart",
                   }));
  // A shared key: known, and kept apart by the draw.
  notes.clear();
  querelated({keyed(hastings, "1066"), keyed(year, "1066"), keyed(paris, "FR"), keyed(france, "FR"),
              seine, other},
             &notes);
  EXPECT_EQ(notes, std::vector<std::string>{});
}

TEST(QueQuality, CategoryShare) {
  std::vector<QueItem> items;
  auto add = [&](int n, const std::string& cat) {
    for (int i = 0; i < n; i++) {
      std::string k = cat + std::to_string(i);
      // The number in the text and in the right answer makes each question different, so the
      // checks for repeated questions stay silent and only the share can give a finding.
      items.push_back(item("s:" + k, "Question " + k + "?", {"A" + k, "B", "C", "D"}, 1, cat));
    }
  };
  add(6, "Sport");
  add(2, "Art");
  add(2, "");  // no category named: counted in the pack, not as one
  EXPECT_EQ(
      findings(items, 50),
      std::vector<std::string>{
          "s:Sport0: the category \"Sport\" holds 6 of the 10 questions (60 %), more than 50 %"});
  // The limit itself is allowed: 6 of 10 is 60 %, which is not more than 60.
  EXPECT_TRUE(findings(items, 60).empty());
  // One category alone outweighs nothing.
  items.resize(6);
  // The first six are all Sport, so the category holds 100 % and still passes.
  EXPECT_TRUE(findings(items, 50).empty());
}

// The gate over sources: the categories read from "C" lines, the
// questions of all sources compared with each other, and a source's own
// errors (a line too long for the door) faults of the check.
TEST(QueQuality, CheckOfSources) {
  HostTree tree(1);
  tree.write("a.txt",
             "C Science\nQ What is the symbol of iron?\n* Fe\n- Ir\n- In\n- F\n\n"
             "C Sport\nQ How many players are in a rugby union team?\n* 15\n- 11\n- 13\n- 12\n");
  tree.write("b.txt",
             "C Sport\nQ How many players in a rugby union team?\n- 11\n* 15\n- 13\n- 7\n");
  testing::internal::CaptureStdout();
  // One question of two in each category is 50 %, just within the limit.
  EXPECT_EQ(quecheck({tree.path("a.txt")}, true, 50), QUE_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            tree.path("a.txt") + ": 2 questions in 2 categories are fine\n");
  testing::internal::CaptureStdout();
  // Sport now holds 2 of 3 questions. A limit of 70 keeps the share out of it, leaving the
  // near-duplicate as the one fault; the run at 50 below brings the share up, with 66.7 cut to 66
  // %.
  EXPECT_EQ(quecheck({tree.path("a.txt"), tree.path("b.txt")}, true, 70), QUE_FAULTS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            tree.path("b.txt") + ":2: nearly the same question as " + tree.path("a.txt") +
                ":9 (the same words)\n1 fault in the sources (3 questions)\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(quecheck({tree.path("a.txt"), tree.path("b.txt")}, true, 50), QUE_FAULTS);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                ": the category \"Sport\" holds 2 of the 3 questions (66 %), more than 50 %"),
            std::string::npos);

  tree.write("c.txt", "C Art\nQ " + std::string(80, 'x') + "\n* a\n- b\n- c\n- d\n");
  testing::internal::CaptureStdout();
  // The source's own error goes to stderr and the count to stdout, so both are captured. Each
  // capture must be fetched before the next one of its kind starts.
  testing::internal::CaptureStderr();
  EXPECT_EQ(quecheck({tree.path("c.txt")}), QUE_FAULTS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "1 fault in " + tree.path("c.txt") + " (1 question)\n");
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      tree.path("c.txt") + ":2: question is 80 characters; the door shows at most 79 on a line\n");
}

// The near-duplicate search compares a question only with those sharing
// its answer and a telling word, not with every earlier one: 10,000
// questions with one answer, each sharing a word with 19 others, make a
// few comparisons per question where all pairs would be 50 million.
TEST(QueQuality, ComparesFewPairs) {
  std::vector<QueItem> items;
  const size_t n = 10000;
  // The g word is common to a block of 20, the w words belong to one question. That makes 500
  // blocks of 190 pairs, 95,000 in all, well under the bound of 200,000.
  for (size_t i = 0; i < n; i++)
    items.push_back(item("a:" + std::to_string(i),
                         "Is w" + std::to_string(i) + "x a kind of w" + std::to_string(i) +
                             "y or g" + std::to_string(i / 20) + "?",
                         {"yes", "no", "maybe", "never"}));
  EXPECT_EQ(findings(items), std::vector<std::string>{});
  // A count of zero would meet the upper bound without showing anything, so some comparing must
  // have been counted. The count is read after findings has run the gate.
  EXPECT_GT(quequalitypairs(), 0u);
  EXPECT_LE(quequalitypairs(), 20 * n);
}

}  // namespace
