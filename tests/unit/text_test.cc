// The small text routines and the number rule.
#include <cstring>

#include "host/host.h"
#include "kit/fake.h"

TEST(TrimRight, Cases) {
  struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"Name \tcomment", "Name"}, {"line  \r\n", "line"}, {"     ", ""}, {"", ""},
      {"caf\x82 ", "caf\x82"},  // code page 437 letters stay
      {"a\x01\x1f ", "a"},
  };
  for (const auto& c : kCases) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.in);
    trimright(buf);
    EXPECT_STREQ(buf, c.out) << visible(c.in);
  }
}

// Names from the drop file: valid UTF-8 into the code page, '?' for what
// it lacks; the code page's own bytes, and anything not UTF-8, kept.
TEST(Utf8ToCp437, Cases) {
  struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"Jos\xc3\xa9", "Jos\x82"},
      {"J\xc3\xbcrgen M\xc3\xbcller", "J\x81rgen M\x81ller"},
      {"\xc3\x87" "a \xe2\x96\x88",
       "\x80"
       "a \xdb"},                                        // a box character too
      {"Zo\xc3\xab \xc5\x81ukasz", "Zo\x89 ?ukasz"},     // no L with stroke
      {"\xf0\x9f\x98\x80 smile", "? smile"},             // four bytes, not there
      {"Jos\x82", "Jos\x82"},                            // code page 437 as it was
      {"Ren\xc3", "Ren\xc3"},                            // cut inside a character
      {"\xc0\xaf", "\xc0\xaf"},                          // overlong
      {"\xed\xa0\x80", "\xed\xa0\x80"},                  // a surrogate
      {"Jos\xc3\xa9 and \x82", "Jos\xc3\xa9 and \x82"},  // mixed: not UTF-8
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_EQ(utf8tocp437(buf), strcmp(c.in, c.out) != 0) << visible(c.in);
    EXPECT_STREQ(buf, c.out) << visible(c.in);
  }
}

TEST(HexToUl, Cases) {
  struct {
    const char* in;
    uint32_t out;
  } kCases[] = {
      {"FF", 255},
      {"ff", 255},
      {"", 0},
      {"1A 2B", 26},
      {"G", 16},                     // carries into the digit before it
      {"0x10", 0x1110},              // no prefix: the x is a digit worth 17
      {"FFFFFFFFF", 0xFFFFFFFFu},    // only the low 32 bits remain
      {"12\r", 0x12 * 16 + 13 + 0},  // a CR does not stop the scan
  };
  for (const auto& c : kCases) EXPECT_EQ(hextoul(c.in), c.out) << visible(c.in);
}

TEST(UlToComma, Cases) {
  struct {
    uint32_t in;
    const char* out;
  } kCases[] = {{0, "0"},
                {999, "999"},
                {1000, "1,000"},
                {1234567, "1,234,567"},
                {4294967295u, "4,294,967,295"},
                {100000, "100,000"}};
  for (const auto& c : kCases) {
    char dest[14];
    EXPECT_STREQ(ultocomma(c.in, dest), c.out);
  }
}

TEST(Decimal, Cases) {
  struct {
    const char* in;
    int32_t out;
  } kCases[] = {{"250", 250}, {"  \t10", 10},    {"-5x", -5},       {"+7", 7}, {"abc", 0},
                {"", 0},      {"\r\n\v\f 3", 3}, {"4294967297", 1}, {"- 5", 0}};
  for (const auto& c : kCases) EXPECT_EQ(decimal(c.in), c.out) << visible(c.in);
}
