// The scanner of blanks, words and numbers: the forms its readers ask for
// and the edges where they differ (a sign, leading zeros, a count of
// digits, a value past 64 bits, a span that ends inside a line).
#include "session/scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string rest(const Scan& c) {
  return std::string(c.p, c.size());
}

std::string text(const Scan& w) {
  return std::string(w.p, w.size());
}

TEST(ScanNumber, Forms) {
  constexpr int64_t kMin = INT64_MIN, kMax = INT64_MAX;
  const NumberForm kPlain{}, kMinus{0, 0, SIGN_MINUS}, kAny{0, 0, SIGN_ANY};
  struct {
    const char* in;
    int64_t lo, hi;
    NumberForm form;
    bool ok;
    int64_t value;     // when ok
    const char* rest;  // what is left after it when ok
  } kCases[] = {
      // Signs: a plus only where the form takes one, a minus where either does.
      {"+7", 0, 9, kPlain, false, 0, ""},
      {"+7", 0, 9, kMinus, false, 0, ""},
      {"+7", 0, 9, kAny, true, 7, ""},
      {"-7", -9, 9, kPlain, false, 0, ""},
      {"-7", -9, 9, kMinus, true, -7, ""},
      {"-7", -9, 9, kAny, true, -7, ""},
      {"-0", 0, 9, kMinus, true, 0, ""},  // the score list has read "-0" as 0
      {"-", -9, 9, kAny, false, 0, ""},
      {"- 5", -9, 9, kAny, false, 0, ""},
      {"+-5", -9, 9, kAny, false, 0, ""},
      // No digits, blanks first, trailing bytes left for the reader.
      {"", 0, 9, kPlain, false, 0, ""},
      {" 5", 0, 9, kPlain, false, 0, ""},
      {"\t5", 0, 9, kPlain, false, 0, ""},
      {"12x", 0, 99, kPlain, true, 12, "x"},
      {"12 34", 0, 99, kPlain, true, 12, " 34"},
      // Leading zeros count as digits against the most.
      {"00001", 0, 99, {0, 5, SIGN_NONE}, true, 1, ""},
      {"000001", 0, 99, {0, 5, SIGN_NONE}, false, 0, ""},
      {"65535", 0, 65535, {0, 5, SIGN_NONE}, true, 65535, ""},
      {"65536", 0, 65535, {0, 5, SIGN_NONE}, false, 0, ""},
      {"000000000000000000000000080", 1, 65535, kPlain, true, 80, ""},
      // Exactly so many digits.
      {"2027-01", 1, 9999, {4, 0, SIGN_NONE}, true, 2027, "-01"},
      {"202-01", 1, 9999, {4, 0, SIGN_NONE}, false, 0, ""},
      {"20270", 1, 9999, {4, 0, SIGN_NONE}, false, 0, ""},
      // The range's ends.
      {"1", 1, 12, kPlain, true, 1, ""},
      {"0", 1, 12, kPlain, false, 0, ""},
      {"13", 1, 12, kPlain, false, 0, ""},
      {"-2147483648", INT32_MIN, INT32_MAX, kMinus, true, INT32_MIN, ""},
      {"-2147483649", INT32_MIN, INT32_MAX, kMinus, false, 0, ""},
      {"2147483648", INT32_MIN, INT32_MAX, kMinus, false, 0, ""},
      // Past 64 bits: never wrapped back into the range.
      {"9223372036854775807", kMin, kMax, kMinus, true, kMax, ""},
      {"9223372036854775808", kMin, kMax, kMinus, false, 0, ""},
      {"-9223372036854775808", kMin, kMax, kMinus, true, kMin, ""},
      {"-9223372036854775809", kMin, kMax, kMinus, false, 0, ""},
      {"18446744073709551626", 0, 99, kPlain, false, 0, ""},  // 10 once wrapped
      {"99999999999999999999999999", 0, kMax, kPlain, false, 0, ""},
  };
  for (const auto& c : kCases) {
    Scan s = scantext(c.in);
    int64_t v = 12345;
    bool ok = s.number(c.lo, c.hi, &v, c.form);
    EXPECT_EQ(ok, c.ok) << c.in;
    if (ok) {
      EXPECT_EQ(v, c.value) << c.in;
      EXPECT_EQ(rest(s), c.rest) << c.in;
    } else {
      EXPECT_EQ(v, 12345) << c.in;
      EXPECT_EQ(rest(s), c.in) << c.in << ": a refused number takes nothing";
    }
  }
}

// A span is read to its end and never past it: the league's lines are
// not terminated, and the next byte may well be a digit.
TEST(ScanNumber, StopsAtTheSpansEnd) {
  const char* line = "12345";
  Scan c{line, line + 2};
  int64_t v;
  ASSERT_TRUE(c.number(0, 99999, &v));
  EXPECT_EQ(v, 12);
  EXPECT_TRUE(c.done());
  Scan exact{line, line + 3};
  EXPECT_TRUE(exact.number(0, 999, &v, {3, 0, SIGN_NONE}));
  Scan empty{line, line};
  EXPECT_FALSE(empty.number(0, 9, &v));
}

TEST(ScanDigits, CountsEveryDigitAndWraps) {
  struct {
    const char* in;
    size_t count;
    uint64_t value;
    const char* rest;
  } kCases[] = {
      {"", 0, 0, ""},
      {"x1", 0, 0, "x1"},
      {"007:", 3, 7, ":"},
      {"18446744073709551626", 20, 10, ""},  // the low 64 bits
  };
  for (const auto& c : kCases) {
    Scan s = scantext(c.in);
    uint64_t v = 99;
    EXPECT_EQ(s.digits(&v), c.count) << c.in;
    EXPECT_EQ(v, c.value) << c.in;
    EXPECT_EQ(rest(s), c.rest) << c.in;
  }
}

// Blanks are space, tab and CR; white space (spaces) is C's, LF, VT and
// FF too.
TEST(ScanBlanks, BlanksSpacesAndTrim) {
  struct {
    const char* in;
    const char* blanks;  // left after blanks()
    const char* spaces;  // left after spaces()
    const char* trim;    // left after trim()
  } kCases[] = {
      {"", "", "", ""},
      {" \t\r", "", "", ""},
      {" \t x \r", "x \r", "x \r", "x"},
      {"\n\v\f 3", "\n\v\f 3", "3", "\n\v\f 3"},
      {"a b ", "a b ", "a b ", "a b"},
  };
  for (const auto& c : kCases) {
    Scan b = scantext(c.in), s = b, t = b;
    b.blanks();
    s.spaces();
    t.trim();
    EXPECT_EQ(rest(b), c.blanks) << c.in;
    EXPECT_EQ(rest(s), c.spaces) << c.in;
    EXPECT_EQ(rest(t), c.trim) << c.in;
  }
}

TEST(ScanWords, WordsBetweenBlanks) {
  Scan line = scantext(" \tnode  2:250/1\r-md\t");
  Scan w;
  ASSERT_TRUE(line.word(&w));
  EXPECT_EQ(text(w), "node");
  ASSERT_TRUE(line.word(&w));
  EXPECT_EQ(text(w), "2:250/1");
  ASSERT_TRUE(line.word(&w));
  EXPECT_EQ(text(w), "-md");
  EXPECT_FALSE(line.word(&w));
  EXPECT_TRUE(line.done());
  Scan blank = scantext(" \t\r");
  EXPECT_FALSE(blank.word(&w));
}

// upto: the league's fields, each ended by exactly one separator.
TEST(ScanWords, UptoASeparator) {
  struct {
    const char* in;
    bool ok;
    const char* word;
    const char* rest;  // after it when ok, all of it when not
  } kCases[] = {
      {"ab cd", true, "ab", "cd"},
      {"ab  cd", true, "ab", " cd"},
      {"ab ", true, "ab", ""},
      {"ab", false, "", "ab"},   // no separator after it
      {" ab", false, "", " ab"},  // nothing before it
      {"", false, "", ""},
      {"a\tb c", true, "a\tb", "c"},  // only the separator ends it
  };
  for (const auto& c : kCases) {
    Scan s = scantext(c.in), w;
    EXPECT_EQ(s.upto(' ', &w), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(text(w), c.word) << c.in;
    }
    EXPECT_EQ(rest(s), c.rest) << c.in;
  }
}

}  // namespace
