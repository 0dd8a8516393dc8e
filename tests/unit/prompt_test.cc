// The prompts: the keys each accepts, what it returns and what it echoes,
// the abort, and the number entry of askkeys and asknum.
#include <string>

#include "host/host.h"
#include "kit/caller.h"
#include "kit/fake.h"
#include "term/input.h"
#include "term/output.h"

namespace {

// Without ANSI the colour codes write nothing, so the screen is the text.
class PromptTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    waitingcaller();
  }
};

// Both functions return 1 for their own default, so the same answer has opposite results: n gives
// 0 from askyes but 1 from askno. Ctrl-C counts as No in both, hence 0 and 1.
TEST_F(PromptTest, YesAndNo) {
  const struct {
    const char* what;
    uint8_t (*ask)(const char*);
    std::string keys;
    int result;
    std::string screen;  // after the question
  } kCases[] = {
      // askyes: 1 for Yes, the default.
      {"yes: Enter takes the default", askyes, "\r", 1, "Q (Y/n) ? Yes\r\n"},
      {"yes: y", askyes, "y", 1, "Q (Y/n) ? Yes\r\n"},
      {"yes: n", askyes, "n", 0, "Q (Y/n) ? No\r\n"},
      {"yes: other keys are ignored", askyes, "x7 \x1bN", 0, "Q (Y/n) ? No\r\n"},
      {"yes: Ctrl-C is no, without an echo", askyes, "\x03", 0, "Q (Y/n) ? "},
      // askno: 1 for No, the default.
      {"no: Enter takes the default", askno, "\r", 1, "Q (y/N) ? No\r\n"},
      {"no: n", askno, "n", 1, "Q (y/N) ? No\r\n"},
      {"no: y", askno, "y", 0, "Q (y/N) ? Yes\r\n"},
      {"no: other keys are ignored", askno, "q1Y", 0, "Q (y/N) ? Yes\r\n"},
      {"no: Ctrl-C is no, without an echo", askno, "\x03", 1, "Q (y/N) ? "},
  };
  for (const auto& c : kCases) {
    // Keys that a failed case left unread would otherwise answer the next question.
    fake.keys.clear();
    typekeys(c.keys);
    EXPECT_EQ(c.ask("Q"), c.result) << c.what;
    EXPECT_EQ(visible(takescreen()), visible(c.screen)) << c.what;
    // Holds for the Ctrl-C cases too: here it is only an answer, while asknum leaves the abort
    // set.
    EXPECT_EQ(kbd.aborted, 0) << c.what;
  }
}

TEST_F(PromptTest, YesNoInColour) {
  session.term_flags = TERM_ANSI | TERM_COLOR;
  // The expected codes are the changes from this attribute. Bold stays on after the question, so
  // the answer needs only the change to white.
  out.cur_attr = 7;
  typekeys("\r");
  askno("Sure");
  EXPECT_EQ(visible(takescreen()), visible("\x1b[33m\x1b[1mSure (y/N) ? \x1b[37mNo\r\n"));
}

// Used as a format, the question would make %s and %d fetch arguments that nobody passed.
TEST_F(PromptTest, QuestionIsNotAFormat) {
  typekeys("y");
  askyes("100%s %d");
  EXPECT_EQ(takescreen(), "100%s %d (Y/n) ? Yes\r\n");
}

// A digit is taken only if the number stays within max, and the number is returned as soon as ten
// times it exceeds max. With max 12, 1 waits (10 fits), 13 is refused, and 12 returns at once (120
// does not fit). 3276 is the largest maximum whose tenfold, 32760, fits a signed 16-bit integer.
TEST_F(PromptTest, AskNum) {
  const struct {
    const char* what;
    int16_t max;
    std::string keys;
    int result;
    std::string screen;
  } kCases[] = {
      {"a digit that leaves no room is taken at once", 4, "3", 3, "3\n"},
      {"too big, zero and Enter are ignored", 4, "70\r2", 2, "2\n"},
      {"q quits", 4, "q", -1, "Q\n"},
      {"Q quits", 4, "Q", -1, "Q\n"},
      {"Ctrl-C quits", 4, "\x03", -1, "\n"},
      {"bytes above 7Fh are ignored", 4,
       "\xb1"
       "1",
       1, "1\n"},
      {"two digits", 12, "12", 12, "12\n"},
      {"a second digit that does not fit", 12, "137\x03", -1, "1\n"},
      {"backspace takes a digit back", 12, "1\b3", 3, "1\b \b3\n"},
      {"backspace with no digit does nothing", 12, "\b4", 4, "4\n"},
      {"zero after a digit", 12, "10", 10, "10\n"},
      {"the largest maximum", 3276, "3276", 3276, "3276\n"},
      {"the largest maximum, one too many", 3276, "32779q", -1, "327Q\n"},
      {"maximum 0 takes no digit", 0, "123q", -1, "Q\n"},
      {"negative maximum takes no digit", -5, "5\x03", -1, "\n"},
  };
  for (const auto& c : kCases) {
    fake.keys.clear();
    // The Ctrl-C cases leave this at 1, which must not reach the next case.
    kbd.aborted = 0;
    typekeys(c.keys);
    EXPECT_EQ(asknum(c.max), c.result) << c.what;
    EXPECT_EQ(visible(takescreen()), visible(c.screen)) << c.what;
  }
}

// Q returns -1 as well, so it is the flag that records the Ctrl-C.
TEST_F(PromptTest, AskNumCtrlCLeavesTheAbort) {
  typekeys("\x03");
  EXPECT_EQ(asknum(4), -1);
  EXPECT_EQ(kbd.aborted, 1);
}

// Bit 15 marks a number, so the number 1 (8001h) differs from the key '1' (31h); 0 is Enter with
// no digit typed. For "0131" with max 12, the leading 0 is refused, 1 is taken, 13 is too big, and
// the last 1 makes 11, returned without Enter because 110 exceeds 12.
TEST_F(PromptTest, AskKeys) {
  const struct {
    const char* what;
    const char* keys;
    // 0 turns number entry off, and Enter is then ignored instead of returning 0.
    int16_t max;
    std::string typed;
    int result;
    std::string screen;
  } kCases[] = {
      {"a digit with room for another waits", "QA", 12, "12", 12 | 0x8000, "12\n"},
      {"one digit and Enter", "QA", 12, "1\r", 1 | 0x8000, "1\n"},
      {"a digit that leaves no room", "QA", 12, "3", 3 | 0x8000, "3\n"},
      {"a key of the set, upper-cased", "QA", 12, "a", 'A', "A\n"},
      {"Q", "QA", 12, "q", 'Q', "Q\n"},
      {"Enter alone", "QA", 12, "\r", 0, "\n"},
      {"backspace back to no digit", "QA", 12, "1\bA", 'A', "1\b \bA\n"},
      {"keys of the set wait for the number", "QA", 12, "1a\r", 1 | 0x8000, "1\n"},
      {"no leading zero, too big ignored", "QA", 12, "0131", 11 | 0x8000, "11\n"},
      {"other keys are ignored", "QA", 12, "x-\x05\x84Q", 'Q', "Q\n"},
      {"a digit of the set wins while no digit is typed", "1Q", 12, "1", '1', "1\n"},
      {"lower-case keys match", "yn", 0, "N", 'N', "N\n"},
      {"no number entry: digits, Enter, backspace ignored", "QA", 0, "1\r\b9a", 'A', "A\n"},
      {"no number entry: high keys can be in the set", "\x84", 0, "\x84", 0x84, "\x84\n"},
  };
  for (const auto& c : kCases) {
    fake.keys.clear();
    typekeys(c.typed);
    // askkeys writes to its key set, so each case passes a copy and never the string literal.
    char keys[8];
    snprintf(keys, sizeof keys, "%s", c.keys);
    EXPECT_EQ(askkeys(keys, c.max), c.result) << c.what;
    EXPECT_EQ(visible(takescreen()), visible(c.screen)) << c.what;
  }
}

TEST_F(PromptTest, AskKeysUpperCasesTheSetInPlace) {
  char keys[] = "qa1";
  typekeys("q");
  askkeys(keys, 0);
  EXPECT_STREQ(keys, "QA1");
}

TEST_F(PromptTest, AskKeysReturnsToTheNormalAttribute) {
  session.term_flags = TERM_ANSI | TERM_COLOR;
  // Starting from an attribute other than 7 makes the reset show. No Enter is needed, as 50
  // exceeds the maximum of 9.
  out.cur_attr = 0x0F;
  char keys[] = "QA";
  typekeys("5");
  EXPECT_EQ(askkeys(keys, 9), 5 | 0x8000);
  EXPECT_EQ(visible(takescreen()), visible("5\x1b[0m\n"));
  EXPECT_EQ(out.cur_attr, 7);
}

TEST_F(PromptTest, EveryNumberUpToTheMaximumCanBeEntered) {
  const int16_t kMaxima[] = {1, 9, 10, 99, 255, 3276};
  for (int16_t max : kMaxima) {
    // No number is taken before its last digit: ten times any shorter beginning is at most n, and
    // so within max.
    for (int n = 1; n <= max; n++) {
      std::string digits = std::to_string(n);
      // A number that leaves room for another digit needs Enter in askkeys
      // and cannot be given to asknum at all.
      bool room = n * 10 <= max;
      // With max 255, 25 needs Enter because 250 still fits, but 26 does not because 260 is too
      // big.
      typekeys(room ? digits + "\r" : digits);
      char keys[] = "Q";
      // Stops at the first failure, since keys left over or missing could upset the prompts that
      // follow.
      ASSERT_EQ(askkeys(keys, max), n | 0x8000) << max;
      if (room) continue;
      typekeys(digits);
      ASSERT_EQ(asknum(max), n) << max;
    }
    // Drops the echoes of this maximum, which are not checked here.
    takescreen();
  }
}

}  // namespace
