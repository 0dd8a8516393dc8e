// The line editor: keys in, the line returned and the bytes on the screen
// out, with and without ANSI; word wrap across calls, centring, colour
// codes, insert mode, and the code filter and redraw on their own.
#include <cstring>
#include <string>

#include "host/host.h"
#include "kit/fake.h"
#include "kit/pty.h"
#include "term/input.h"
#include "term/output.h"

namespace {

const char kSentinel = '#';

class EditTest : public DoorTest {
 protected:
  char buf[300];
  uint16_t result = 0;

  void SetUp() override {
    DoorTest::SetUp();
    session.term_flags = TERM_ANSI | TERM_COLOR;
    out.cur_attr = 7;
    memset(buf, kSentinel, sizeof buf);
    buf[0] = 0;
  }
  // Types keys, runs the editor, and returns the line it gave back.
  std::string edit(const std::string& keys, uint16_t max, uint16_t mode = 0) {
    size_t start = strlen(buf) + 1;  // a starting text stays
    memset(buf + start, kSentinel, sizeof buf - start);
    typekeys(keys);
    takescreen();
    result = editline(buf, max, mode);
    EXPECT_EQ(buf[max + 1], kSentinel) << "written beyond max + 1 bytes";
    return buf;
  }
  void starttext(const char* s) {
    memset(buf, kSentinel, sizeof buf);
    snprintf(buf, sizeof buf, "%s", s);
  }
};

struct KeyCase {
  const char* what;
  std::string keys;
  const char* line;
};

// Control keys of the editor.
const std::string kHome = "\x02", kEnd = "\x05", kRight = "\x06", kLeft = "\x1d";
const std::string kWordRight = "\x0e", kWordLeft = "\x1c", kInsert = "\x1f";

TEST_F(EditTest, TypingAndEnter) {
  EXPECT_EQ(edit("abc\r", 10), "abc");
  EXPECT_EQ(result, 3);
  EXPECT_EQ(fake.screen, "abc\r\n");
  EXPECT_EQ(edit("\r", 10), "");
  EXPECT_EQ(result, 0);
  // Bytes 80h-FFh are typed characters; Up arrow, Ctrl-C and other
  // control codes do nothing.
  EXPECT_EQ(edit("a\x03\x0b\x1a\xe9\r", 10), "a\xe9");
}

TEST_F(EditTest, WithoutAnsiOnlyTheEndOfTheLineIsEdited) {
  session.term_flags = 0;
  KeyCase kCases[] = {
      {"backspace rubs out", "abc\bd\r", "abd"},
      {"Ctrl-W takes the word", "one two\x17\r", "one "},
      {"Ctrl-W takes blanks and the word", "one two  \x17\r", "one "},
      {"Ctrl-X clears", "abc\x18xy\r", "xy"},
      {"tab", "\tx\r", "    x"},
      {"cursor keys, Insert and Ctrl-Y do nothing",
       "ab" + kHome + kLeft + kInsert + kWordLeft + kRight + kEnd + "\x19" + "c\r", "abc"},
      {"an escape sequence is typed as text", "\x1b[Dx\r", "[Dx"},
      {"7Fh at the end rubs out, as a Linux terminal's Backspace", "abc\x7f\r", "ab"},
  };
  for (const auto& c : kCases) EXPECT_EQ(edit(c.keys, 70), c.line) << c.what;

  edit("abc\bd\x17x\r", 70);
  EXPECT_EQ(visible(fake.screen), visible("abc\b \bd\b \b\b \b\b \bx\r\n"));
}

TEST_F(EditTest, CursorMovementAndEditingInsideTheLine) {
  KeyCase kCases[] = {
      {"backspace inside", "abcd" + kLeft + kLeft + "\b\r", "acd"},
      {"delete at the start", "abcd" + kHome + "\x7f\r", "bcd"},
      {"Ctrl-D to the next word", "one two three" + kHome + "\x04\r", "two three"},
      {"Ctrl-D on blanks", "a   b" + kHome + kRight + "\x04\r", "ab"},
      {"word left, Ctrl-W inside", "one two three" + kWordLeft + "\x17\r", "one three"},
      {"word right, Ctrl-Y", "one two three" + kHome + kWordRight + "\x19\r", "one "},
      {"home and end", "abc" + kHome + kEnd + "d\r", "abcd"},
      {"typing over", "abc" + kHome + kRight + "X\r", "aXc"},
      {"Ctrl-X from inside", "abc" + kLeft + "\x18z\r", "z"},
      {"left at the start and right at the end stay", kLeft + "a" + kRight + "b\r", "ab"},
  };
  for (const auto& c : kCases) EXPECT_EQ(edit(c.keys, 70), c.line) << c.what;

  edit("abcd" + kLeft + kLeft + "\b\r", 70);
  EXPECT_EQ(visible(fake.screen), visible("abcd\x1b[D\x1b[D\bcd \x1b[3D\r\n"));
  edit("one two" + kHome + "\x04\r", 70);
  EXPECT_EQ(visible(fake.screen), visible("one two\x1b[7D    \x1b[4Dtwo    \x1b[7D\r\n"));
}

TEST_F(EditTest, RemoteEscapeSequences) {
  KeyCase kCases[] = {
      {"ESC [ D moves left", "ab\x1b[Dc\r", "ac"},
      {"ESC [ C moves right", "ab" + kHome + "\x1b[Cx\r", "ax"},
      {"ESC then a plain key is that key", "\x1bx\r", "x"},
      {"an arrow sequence is swallowed", "ab\x1b[Ac\r", "abc"},
      {"parameters are swallowed", "ab\x1b[1;5Bc\r", "abc"},
  };
  for (const auto& c : kCases) EXPECT_EQ(edit(c.keys, 70), c.line) << c.what;
}

TEST_F(EditTest, TheMaximumLength) {
  std::string k70(70, 'k');
  EXPECT_EQ(edit(k70 + "z\r", 70), k70);
  EXPECT_EQ(result, 70);
  // Beyond 81 the editor still keeps to one line of 81.
  EXPECT_EQ(edit(std::string(100, 'w') + "\r", 200), std::string(81, 'w'));
}

TEST_F(EditTest, TabStops) {
  struct {
    size_t column;
    uint16_t max;
    size_t blanks;
  } kCases[] = {{0, 70, 4}, {5, 70, 3}, {4, 70, 4}, {68, 70, 2}, {70, 70, 0}};
  for (const auto& c : kCases) {
    std::string before(c.column, 'x');
    EXPECT_EQ(edit(before + "\t\r", c.max), before + std::string(c.blanks, ' ')) << c.column;
    EXPECT_EQ(fake.screen, before + std::string(c.blanks, ' ') + "\r\n") << c.column;
  }
}

TEST_F(EditTest, InsertMode) {
  // Not at the end of the line: the key is then ignored.
  EXPECT_EQ(edit("abc" + kInsert + "d\r", 10), "abcd");
  EXPECT_EQ(fake.screen, "abcd\r\n");

  edit("abc" + kHome + kInsert + "x\r", 10);
  EXPECT_EQ(std::string(buf), "xabc");
  EXPECT_EQ(visible(fake.screen),
            visible("abc\x1b[3D"
                    "\x1b[s\x1b[80C\x1b[5m\x1b[1m\xb0\x1b[0m\x1b[u"  // the mark
                    "aabc\x1b[4Dx"                                   // rest moved right
                    "\bxabc\x1b[s\x1b[K\x1b[u\x1b[3D"                // Enter redraws
                    "\r\n"));

  KeyCase kCases[] = {
      {"a full line loses its last byte", "abcde" + kHome + kInsert + "x\r", "xabcd"},
      {"insert off again", "abc" + kHome + kInsert + "x" + kInsert + "y\r", "xybc"},
      {"tab inserts blanks", "abcde" + kHome + kInsert + "\t\r", "    a"},
      {"the last cell ends insert mode", "abcd" + kLeft + kInsert + "xy\r", "abcxy"},
  };
  for (const auto& c : kCases) EXPECT_EQ(edit(c.keys, 5), c.line) << c.what;
}

TEST_F(EditTest, InsertModeAtTheEndOfTheLineAppends) {
  // What the caller sees before Enter (whose redraw would hide it): the
  // keys typed after End stand after the line, the cursor behind them.
  session.start_time = clocksecs();
  session.time_left = 3600;
  Terminal vt;
  std::string shown;
  int col = -1;
  fake.onidle = [&] {
    if (!fake.keys.empty()) return;
    vt.door(takescreen());
    shown = vt.row(0).substr(0, 8);
    int row;
    vt.cursor(&row, &col);
    typekeys("\r");
  };
  EXPECT_EQ(edit("abc" + kLeft + kInsert + kEnd + "xy", 70), "abcxy");
  EXPECT_EQ(shown, "abcxy   ");
  EXPECT_EQ(col, 5);
  fake.onidle = nullptr;
  EXPECT_EQ(edit("ab" + kLeft + kInsert + kEnd + "\x01r\r", 70, IN_CODES), "ab\x01R");
}

// Typing at the end of the line in insert mode up to the field's last cell
// fills the line, which ends insert mode there as inside the line: a key
// typed later inside the line replaces a character, and none falls off.
TEST_F(EditTest, InsertModeEndsWhenTypingAtTheEndFillsTheLine) {
  struct {
    uint16_t max;
    std::string keys, line;
  } kCases[] = {
      {5, "abc" + kLeft + kInsert + kEnd + "de" + kLeft + kLeft + "Z\r", "abcZe"},
      {70,
       std::string(60, 'a') + kLeft + kLeft + kLeft + kLeft + kLeft + kInsert + kEnd +
           "bcdefghijk" + kLeft + kLeft + kLeft + "Z\r",
       std::string(60, 'a') + "bcdefghZjk"},
      // One short of the last cell insert mode stays on.
      {6, "abc" + kLeft + kInsert + kEnd + "d" + kLeft + "Z\r", "abcZd"},
  };
  for (const auto& c : kCases) {
    starttext("");
    EXPECT_EQ(edit(c.keys, c.max), c.line) << c.max;
  }
  // The line is full: the two cells past the cursor are blanked as inside
  // the line, then the key.
  edit("abc" + kLeft + kInsert + kEnd + "de\r", 5);
  EXPECT_NE(fake.screen.find("d  \b\be"), std::string::npos) << visible(fake.screen);
}

TEST_F(EditTest, WordCaps) {
  EXPECT_EQ(edit("jOHN o'BRIEN-SMITH\r", 30, IN_WORDCAPS), "John O'brien-Smith");
  EXPECT_EQ(edit("a.b_c d\r", 30, IN_WORDCAPS), "A.B_C D");
}

TEST_F(EditTest, ColourCodes) {
  EXPECT_EQ(edit("\x01rred\r", 20, IN_CODES), "\x01Rred");
  EXPECT_EQ(result, 5);
  // Raw while typed, then redrawn in red; Enter sends CR alone.
  EXPECT_EQ(visible(fake.screen), visible("\x01rred\b\b\b\b\b\x1b[31mred\x1b[s\x1b[K\x1b[u\r"));

  EXPECT_EQ(edit("\x01Zab\r", 20, IN_CODES), "ab");
  EXPECT_EQ(result, 4);  // counted before the filter

  // Ctrl-A needs room for the code and one more; without IN_CODES it is
  // ignored, as is Ctrl-G.
  EXPECT_EQ(edit("ab\x01x\r", 4, IN_CODES), "abx");
  EXPECT_EQ(edit("a\x01r\x07\r", 20), "ar");
  EXPECT_EQ(edit("a\x07\r", 20, IN_CODES), "a\a");
}

TEST_F(EditTest, WordWrapCarriesTheLastWord) {
  const std::string kLine = "the quick brown foxe";  // blank at 15
  ASSERT_EQ(kLine.size(), 20u);
  EXPECT_EQ(edit(kLine + "s", 20, IN_WRAP), "the quick brown");
  EXPECT_EQ(result, 15);
  EXPECT_EQ(visible(fake.screen), visible(kLine + "\b \b\b \b\b \b\b \b\b \b\n"));
  EXPECT_STREQ(kbd.wrap_carry, "foxes");
  EXPECT_EQ(edit(" jumps\r", 20, IN_WRAP), "foxes jumps");
  EXPECT_EQ(fake.screen, "foxes jumps\r\n");
  EXPECT_STREQ(kbd.wrap_carry, "");

  // A word that fills the line: all of it is kept, only the key carried.
  std::string word(20, 'w');
  EXPECT_EQ(edit(word + "x", 20, IN_WRAP), word);
  EXPECT_EQ(result, 20);
  EXPECT_STREQ(kbd.wrap_carry, "x");
  // The carried text starts any next call, even one with a starting text.
  starttext("yz");
  EXPECT_EQ(edit("\r", 20, IN_EDIT), "xyz");

  // A blank at the end of a full line carries nothing.
  EXPECT_EQ(edit(kLine + " ", 20, IN_WRAP), kLine);
  EXPECT_STREQ(kbd.wrap_carry, "");
  EXPECT_EQ(fake.screen, kLine + "\n");
}

TEST_F(EditTest, Centring) {
  EXPECT_EQ(edit("abc\x16", 21), "         abc");
  EXPECT_EQ(result, 12);
  EXPECT_EQ(fake.screen, "abc\b\b\b         abc\n");

  EXPECT_EQ(edit("abc\x16", 21, IN_CODES), "         abc");
  EXPECT_EQ(visible(fake.screen), visible("abc\b\b\b         abc\x1b[s\x1b[K\x1b[u\x1b[9D\n"));

  EXPECT_EQ(edit(std::string(30, 'c') + "\x16", 21), std::string(21, 'c'));

  // Codes make the line longer in bytes than on the screen: only the
  // blanks that still fit in max are put in front.
  starttext(
      "\x01R\x01G\x01"
      "Bab");  // 8 bytes, 2 visible
  EXPECT_EQ(edit("\x16", 10, IN_CODES | IN_EDIT),
            "  \x01R\x01G\x01"
            "Bab");
  EXPECT_EQ(result, 10);
  starttext(
      "\x01R\x01G\x01"
      "B\x01"
      "Yab");  // 10 bytes, 2 visible
  EXPECT_EQ(edit("\x16", 10, IN_CODES | IN_EDIT),
            "\x01R\x01G\x01"
            "B\x01"
            "Yab");
}

TEST_F(EditTest, QuitWhenEmpty) {
  starttext("keep");
  edit("\b", 10, IN_QUITEMPTY);
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(buf, "keep");  // left as it was
  EXPECT_EQ(fake.screen, "");
  edit("ab\b\b", 10, IN_QUITEMPTY);
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(buf, "keep");
  EXPECT_TRUE(fake.keys.empty());
}

TEST_F(EditTest, FieldAndStartingText) {
  EXPECT_EQ(edit("hi\r", 5, IN_FIELD), "hi");
  EXPECT_EQ(visible(fake.screen), visible("\x1b[1m\x1b[44m     \x1b[5Dhi\x1b[0m\r\n"));
  EXPECT_EQ(out.cur_attr, 7);

  starttext("hello");
  EXPECT_EQ(edit("\b\r", 10, IN_EDIT), "hell");
  EXPECT_EQ(visible(fake.screen), visible("hello\x1b[s\x1b[K\x1b[u\b \b\r\n"));
  // A carried word and the starting text together are cut to max.
  snprintf(kbd.wrap_carry, sizeof kbd.wrap_carry, "carried ");
  starttext("start");
  EXPECT_EQ(edit("\r", 10, IN_EDIT | IN_NOCRLF), "carried st");
  EXPECT_EQ(fake.screen, "carried st\x1b[s\x1b[K\x1b[u");
}

TEST_F(EditTest, Redraw) {
  takescreen();
  redrawline("abcdef", 2, 4, 0);
  EXPECT_EQ(visible(takescreen()), visible("\b\babcd\x1b[s\x1b[K\x1b[u\x1b[2D"));
  redrawline("ab", 2, 4, 0);  // padded to len
  EXPECT_EQ(visible(takescreen()), visible("\b\bab  \x1b[s\x1b[K\x1b[u\x1b[2D"));
  session.term_flags = 0;
  redrawline("abc", 3, 3, 0);
  EXPECT_EQ(takescreen(), "\b\b\babc" + std::string(76, ' ') + std::string(76, '\b'));
  redrawline(std::string(80, 'x').c_str(), 0, 80, 0);
  EXPECT_EQ(takescreen(), std::string(80, 'x'));
  // Ctrl-R inside the editor.
  session.term_flags = TERM_ANSI;
  EXPECT_EQ(edit("ab" + kLeft + "\x12\r", 10), "ab");
  EXPECT_EQ(visible(fake.screen), visible("ab\x1b[D\bab\x1b[s\x1b[K\x1b[u\x1b[1D\r\n"));
}

TEST_F(EditTest, FilterCodes) {
  struct {
    std::string in;
    std::string out;
    int count;
  } kCases[] = {
      {"plain", "plain", 0},
      {"\x01r\x01hx", "\x01R\x01Hx", 2},
      {"a\x01zb", "ab", 1},
      {"a\x01", "a", 1},
      {"\x01\x80x\x01-", "x\x01-", 2},
      {"\x01_\x01"
       "7\x01"
       "0\x01p\x01q",
       "\x01_\x01"
       "7\x01"
       "0\x01P",
       5},
  };
  for (const auto& c : kCases) {
    char s[100];
    snprintf(s, sizeof s, "%s", c.in.c_str());
    EXPECT_EQ(filtercodes(s), c.count) << visible(c.in);
    EXPECT_EQ(std::string(s), c.out) << visible(c.in);
  }
}

}  // namespace
