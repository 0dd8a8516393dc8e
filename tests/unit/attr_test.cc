// Attributes as ANSI sequences, and the Ctrl-A codes.
#include <string>

#include "host/host.h"
#include "kit/fake.h"
#include "term/input.h"
#include "term/output.h"

namespace {

class AttrTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    session.term_flags = TERM_ANSI | TERM_COLOR;
    session.rows = 0;
  }
};

TEST_F(AttrTest, SetattrSequences) {
  struct {
    uint8_t from, to;
    const char* bytes;
  } kCases[] = {
      {7, 0x1F, "\x1b[1m\x1b[44m"},     // white is already in force
      {0x1F, 0x17, "\x1b[0m\x1b[44m"},  // dropping bright resets first
      {0x0C, 0x0E, "\x1b[33m"},
      {0x0E, 0x0E, ""},
      {0x0E, 7, "\x1b[0m"},
      {0, 7, "\x1b[0m"},                       // the start-up reset
      {7, 0x8C, "\x1b[5m\x1b[1m\x1b[31m"},     // blink, bright, colour in that order
      {0x8C, 0x0C, "\x1b[0m\x1b[1m\x1b[31m"},  // dropping blink resets
      {7, 0x02, "\x1b[32m"},
      {7, 0x70, "\x1b[30m\x1b[47m"},
      {0x4E, 0x1E, "\x1b[44m"},
  };
  for (const auto& c : kCases) {
    out.cur_attr = c.from;
    fake.screen.clear();
    setattr(c.to);
    EXPECT_EQ(fake.screen, c.bytes)
        << std::hex << int(c.from) << " -> " << int(c.to) << ": " << visible(fake.screen);
    EXPECT_EQ(out.cur_attr, c.to);
  }
}

TEST_F(AttrTest, Monochrome) {
  session.term_flags = TERM_ANSI;
  struct {
    uint8_t in, folded;
  } kCases[] = {{0x1F, 0x78}, {0x0E, 0x0F}, {0x40, 0x70}, {0x77, 0x70}, {0x84, 0x87}};
  for (const auto& c : kCases) {
    out.cur_attr = 7;
    setattr(c.in);
    EXPECT_EQ(out.cur_attr, c.folded) << std::hex << int(c.in);
  }
}

TEST_F(AttrTest, WithoutAnsiNothingIsSent) {
  session.term_flags = 0;
  setattr(0x1F);
  EXPECT_EQ(out.cur_attr, 0);
  putcoded(
      "\x01h\x01r\x01"
      "4x\x01n");
  EXPECT_EQ(takescreen(), "x");
  putcoded("\x01\x8A|");  // cursor codes still move, with blanks
  EXPECT_EQ(takescreen(), std::string(11, ' ') + "|");
  putcoded("\x01l");  // L still clears, with a form feed
  EXPECT_EQ(takescreen(), "\f");
}

TEST_F(AttrTest, AbortedStillUpdatesTheAttribute) {
  out.cur_attr = 7;
  kbd.aborted = 1;
  setattr(0x0C);
  EXPECT_EQ(takescreen(), "");
  EXPECT_EQ(out.cur_attr, 0x0C);
}

TEST_F(AttrTest, Codes) {
  struct {
    uint8_t base;
    const char* codes;
    uint8_t attr;
    const char* bytes;
  } kCases[] = {
      {7, "\x01h\x01r", 0x0C, "\x1b[1m\x1b[31m"},
      {0x0C, "\x01n", 7, "\x1b[0m"},
      {7, "\x01-", 7, ""},  // nothing to drop on plain text
      {0x0F, "\x01-", 7, "\x1b[0m"},
      {0x0F, "\x01_", 0x0F, ""},  // bright alone is kept by _
      {0x1F, "\x01_", 7, "\x1b[0m"},
      {7,
       "\x01"
       "1",
       0x47, "\x1b[41m"},  // digits are ANSI background order
      {7,
       "\x01"
       "4",
       0x17, "\x1b[44m"},
      {7,
       "\x01"
       "6",
       0x37, "\x1b[46m"},
      {0x1F,
       "\x01"
       "0",
       0x0F, "\x1b[40m"},
      {0x1F, "\x01y", 0x1E, "\x1b[33m"},  // keeps bright and background
      {7, "\x01i", 0x87, "\x1b[5m"},
      {7,
       "\x01z\x01"
       "9",
       7, ""},  // no action: consumed, not shown
      {7, "\x01\x8A", 7, "\x1b[11C"},
      {7, "\x01\x7F", 7, "\x1b[0C"},
      {7, "\x01L", 7, "\x1b[2J\x1b[H"},
  };
  for (const auto& c : kCases) {
    out.cur_attr = c.base;
    fake.screen.clear();
    putcoded(c.codes);
    EXPECT_EQ(out.cur_attr, c.attr) << visible(c.codes);
    EXPECT_EQ(fake.screen, c.bytes) << visible(c.codes) << ": " << visible(fake.screen);
  }
}

TEST_F(AttrTest, PauseCode) {
  out.cur_attr = 7;
  typekeys("\r");
  putcoded("a\x01pb");
  std::string s = takescreen();
  EXPECT_EQ(s.substr(0, 1), "a");
  EXPECT_NE(s.find("Press"), std::string::npos);
  EXPECT_EQ(s.back(), 'b');
}

}  // namespace
