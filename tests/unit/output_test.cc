// The output engine: the line copy, paging, the coded writers, the pause,
// clear screen, hot-key menus and text files.
#include "term/output.h"

#include <string>

#include "host/host.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "term/input.h"

namespace {

class OutputTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    session.term_flags = TERM_ANSI | TERM_COLOR;
    out.cur_attr = 7;
  }
  std::string line() const { return linetext(out.line); }
};

const char kPause[] = "\x1b[31m\x1b[1mPress \x1b[37mENTER \x1b[31mto continue ";

// The screen line follows the bytes as a terminal takes them: what stands
// in each column, and the cursor.
TEST_F(OutputTest, ScreenLine) {
  struct {
    const char* what;
    std::string bytes;
    std::string line;
    uint16_t col;
  } kCases[] = {
      {"backspace moves back, the next byte overwrites", "AB\bC", "AC", 2},
      {"backspace on an empty line", "\b", "", 0},
      {"line feed starts again", "old\nnew", "new", 3},
      {"form feed starts again", "old\fnew", "new", 3},
      {"attribute sequences leave only the text", "\x1b[31mred\x1b[0m", "red", 3},
      {"CR goes back, BEL leaves nothing", "ab\rc\a\a", "cb", 1},
      {"cursor left and right", "abcd\x1b[3Dx\x1b[Cy\x1b[D", "axcy", 3},
      {"a move past the end leaves blanks", "ab\x1b[3Cx", "ab   x", 6},
      {"save and restore", "ab\x1b[s\x1b[2Cx\x1b[uy", "aby x", 3},
      {"erase to the end", "abcdef\x1b[3D\x1b[K", "abc", 3},
      {"the editor's erase keeps the cursor", "abcdef\x1b[4D\x1b[s\x1b[K\x1b[u", "ab", 2},
      {"rubbing out leaves blanks", "ab\b \b", "a ", 1},
      {"a tab moves to the next stop", "ab\tc", "ab      c", 9},
      {"a NUL leaves nothing", std::string("ab\0cd", 5), "abcd", 4},
      {"clearing the screen starts the line again", "ab\x1b[2Jcd", "cd", 2},
      {"other sequences leave the line", "ab\x1b[1Acd\x1b[?25l", "abcd", 4},
  };
  for (const auto& c : kCases) {
    outreset();
    out.cur_attr = 7;
    for (char ch : c.bytes) emitchar(static_cast<uint8_t>(ch));
    EXPECT_EQ(line(), c.line) << c.what;
    EXPECT_EQ(out.line.col, c.col) << c.what;
    // The writers of whole strings send a line at a time and follow it the same.
    if (c.bytes.find('\0') != std::string::npos) continue;
    outreset();
    out.cur_attr = 7;
    takescreen();
    putraw(c.bytes.c_str());
    EXPECT_EQ(takescreen(), c.bytes) << c.what;
    EXPECT_EQ(line(), c.line) << c.what;
    EXPECT_EQ(out.line.col, c.col) << c.what;
  }
}

TEST_F(OutputTest, LongLinesAndLongEditingKeepTheLine) {
  std::string text;
  for (int i = 0; i < 600; i++) text += static_cast<char>('a' + i % 26);
  putraw(text.c_str());
  EXPECT_EQ(line(), text.substr(0, LINE_CELLS));
  emitchar('\n');
  // Editing moves the cursor to and fro without end; the line stays.
  putraw("abc");
  for (int i = 0; i < 1000; i++) putraw("\x1b[D\x1b[C");
  EXPECT_EQ(line(), "abc");
  EXPECT_EQ(out.line.col, 3);
}

TEST_F(OutputTest, EachColumnKeepsItsAttribute) {
  out.cur_attr = 0x0E;
  emitchar('x');
  out.cur_attr = 0x1F;
  emitchar('y');
  EXPECT_EQ(out.line.cell[0].attr, 0x0E);
  EXPECT_EQ(out.line.cell[1].attr, 0x1F);
  // An erase in a background paints the rest of the line in it.
  putraw("\x1b[K");
  EXPECT_EQ(out.line.erase_attr, 0x1F);
  out.cur_attr = 0x07;
  putraw("\x1b[D\x1b[K");
  EXPECT_EQ(out.line.erase_attr, 0);
  EXPECT_EQ(line(), "x");
}

TEST_F(OutputTest, PagingAtTheScreenLength) {
  session.rows = 24;
  std::string text;
  for (int i = 1; i <= 30; i++) text += "line " + std::to_string(i) + "\n";
  typekeys("\r");
  putraw(text.c_str());
  std::string s = takescreen();
  // The prompt follows the 23rd line feed, then is rubbed out after the key.
  size_t at = s.find("Press");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(s.rfind("line 23\n", at), std::string::npos);
  EXPECT_EQ(s.find("line 24"), s.find(kPause) + std::string(kPause).size() + 24 * 3 + 4);
  EXPECT_EQ(out.line_count, 7);
}

// The pause falls after the line feed that fills the screen, inside a
// string as between strings; Ctrl-C there drops the rest of the string.
TEST_F(OutputTest, PagingInsideOneString) {
  session.rows = 3;
  typekeys("\r");
  putcoded("one\ntwo\nthree\n\x01hfour");
  std::string s = takescreen();
  EXPECT_EQ(s.substr(0, s.find("\x1b[31m")), "one\ntwo\n");
  EXPECT_TRUE(s.ends_with("\x1b[0mthree\n\x1b[1mfour")) << s;
  EXPECT_EQ(out.line_count, 1);
  // The screen is full at once: the pause comes after the first byte.
  out.line_count = 2;
  typekeys("\x03");
  putcoded("five\nsix");
  s = takescreen();
  EXPECT_TRUE(s.starts_with("f\x1b[31mPress")) << s;
  EXPECT_EQ(s.find("ive"), std::string::npos);
  EXPECT_NE(kbd.aborted, 0);
}

TEST_F(OutputTest, PagingOffForZeroOrOneRows) {
  for (int8_t rows : {0, 1}) {
    session.rows = rows;
    fake.screen.clear();
    for (int i = 0; i < 300; i++) emitchar('\n');
    EXPECT_EQ(fake.screen.find("Press"), std::string::npos) << int(rows);
  }
}

TEST_F(OutputTest, PutcodedAndAbort) {
  putcoded("a\x01hb");
  EXPECT_EQ(takescreen(), "a\x1b[1mb");
  putcoded("xy\x01");  // a lone Ctrl-A at the end ends the string
  EXPECT_EQ(takescreen(), "xy");
  kbd.aborted = 1;
  putcoded("\x01rnothing");
  EXPECT_EQ(takescreen(), "");
  putraw("raw");
  EXPECT_EQ(takescreen(), "raw");
  printraw("%s", "too");
  EXPECT_EQ(takescreen(), "too");
}

TEST_F(OutputTest, PrintcodedIsBounded) {
  std::string big(3000, 'z');
  printcoded("%s", big.c_str());
  EXPECT_EQ(takescreen(), std::string(1023, 'z'));
}

TEST_F(OutputTest, CodedLength) {
  EXPECT_EQ(codedlen("\x01hPress"), 5);
  EXPECT_EQ(codedlen("ab\x01"), 2);
  EXPECT_EQ(codedlen("\x01\x8A"
                     "x"),
            1);
  EXPECT_EQ(codedlen("\x01_\x01r\x01hPress \x01wENTER \x01rto continue "), 24);
}

TEST_F(OutputTest, PauseRubsOutItsPromptAndRestoresTheAttribute) {
  out.cur_attr = 0x0E;
  typekeys("x");
  waitenter();
  std::string rub;
  for (int i = 0; i < 24; i++) rub += "\b \b";
  EXPECT_EQ(takescreen(), std::string("\x1b[31m") + "Press \x1b[37mENTER \x1b[31mto continue " +
                              rub + "\x1b[33m");
  EXPECT_EQ(out.cur_attr, 0x0E);
}

TEST_F(OutputTest, CtrlCAtThePauseLeavesThePrompt) {
  out.cur_attr = 0x0E;
  typekeys("\x03");
  waitenter();
  EXPECT_EQ(takescreen(), "\x1b[31mPress \x1b[37mENTER \x1b[31mto continue ");
  EXPECT_NE(kbd.aborted, 0);
  // The line and the attribute are the terminal's: the prompt in bright
  // red, so that the next text in yellow says so.
  EXPECT_EQ(line(), "Press ENTER to continue ");
  EXPECT_EQ(out.cur_attr, 0x0C);
  kbd.aborted = 0;
  setattr(0x0E);
  EXPECT_EQ(takescreen(), "\x1b[33m");
}

// Text another caller or system wrote, on a console of raw bytes: only the
// bytes that start or end a control string on an 8-bit terminal become
// letters (DCS 90h, SOS 98h, CSI 9Bh, ST 9Ch, OSC 9Dh, PM 9Eh, APC 9Fh);
// the other letters of 80h-9Fh are the caller's accents and stay. A UTF-8
// console shows every letter as it is; control bytes never reach either.
TEST_F(OutputTest, ForeignTextFoldsOnlyControlStringBytes) {
  const struct {
    const char* name;
    const char* text;
    const char* raw;
    const char* utf8;
  } kCases[] = {
      {"accents of 80h-9Fh stay",
       "Gr\x81\x9a"
       "e von Ren\x82",
       "Gr\x81\x9a"
       "e von Ren\x82",
       "Gr\x81\x9a"
       "e von Ren\x82"},
      {"every control-string byte folds", "\x90\x98\x9b\x9c\x9d\x9e\x9f", "EycLYPf",
       "\x90\x98\x9b\x9c\x9d\x9e\x9f"},
      {"their neighbours stay", "\x8f\x91\x97\x99\x9a\xa0", "\x8f\x91\x97\x99\x9a\xa0",
       "\x8f\x91\x97\x99\x9a\xa0"},
      {"control bytes dropped", "A\x1b[2J\x01hB\x7f", "A[2JhB", "A[2JhB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool utf8 : {false, true}) {
      out.raw8 = !utf8;
      char buf[64];
      EXPECT_EQ(std::string(foreignname(c.text, buf, sizeof buf)), utf8 ? c.utf8 : c.raw);
    }
  }
}

TEST_F(OutputTest, ClearScreen) {
  out.line_count = 5;
  clearscreen();
  // The cursor goes home too: a terminal that follows the VT100 leaves it
  // where it was at ESC [ 2 J.
  EXPECT_EQ(takescreen(), "\x1b[2J\x1b[H");
  EXPECT_EQ(out.line_count, 0);
  EXPECT_EQ(out.line.len, 0);
  session.term_flags = 0;
  clearscreen();
  EXPECT_EQ(takescreen(), "\f");
  EXPECT_EQ(out.line.len, 0);
}

TEST_F(OutputTest, HotKeyMenu) {
  out.hotkey_attr = 15;
  out.hotkey_text_attr = 2;
  session.term_flags = 0;
  showhotkeys("~Quit~");
  EXPECT_EQ(takescreen(), "(Q)uit~");
  session.term_flags = TERM_ANSI | TERM_COLOR;
  showhotkeys("~Quit");
  EXPECT_EQ(takescreen(), "\x1b[32m\x1b[1m\x1b[37mQ\x1b[0m\x1b[32muit\x1b[0m");
  EXPECT_EQ(out.cur_attr, 7);
}

TEST_F(OutputTest, PrintFile) {
  HostTree tree(1);
  tree.write("door/SHOW.TXT", "\x01rRed\r\nline\r\n");
  std::string path = tree.path("door/show.txt");
  char p[512];
  snprintf(p, sizeof p, "%s", path.c_str());
  // Upper-cased in place; the file is found whatever the case.
  size_t dir = path.rfind('/');
  printfile(p);
  EXPECT_EQ(std::string(p + dir), "/SHOW.TXT");
  EXPECT_EQ(takescreen(), "\n\x1b[31mRed\r\nline\r\n");

  tree.write("door/EMPTY.TXT", "");
  snprintf(p, sizeof p, "%s", tree.path("door/EMPTY.TXT").c_str());
  kbd.aborted = 1;
  printfile(p);
  EXPECT_EQ(takescreen(), "\n");
  EXPECT_EQ(kbd.aborted, 0);

  snprintf(p, sizeof p, "%s", tree.path("door/NONE.TXT").c_str());
  printfile(p);
  std::string upper = tree.path("door/NONE.TXT");
  for (auto& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(takescreen(), "\nFile not Found: " + upper + "\r\n");
}

}  // namespace
