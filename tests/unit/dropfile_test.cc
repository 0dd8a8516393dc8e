// The drop-file description drives the writer and the reader alike: values
// written and read back come back as they were, field for field, and a file
// cut short is refused at the first missing required line.
#include "session/dropfile.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hosttool.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "session/sysdrop.h"

namespace {

class DropFileTest : public DoorTest {
 protected:
  HostTree tree{1};

  std::string write(const SessionData& s, int max_lines = 0) {
    std::string text;
    writedroplines(
        XTRN_DAT, s, max_lines,
        [](void* ctx, const char* line) {
          *static_cast<std::string*>(ctx) += line + std::string("\r\n");
        },
        &text);
    tree.write("node1/XTRN.DAT", text);
    return text;
  }
  bool read(Failure* err) {
    return readdropfile(XTRN_DAT, tree.path("node1/XTRN.DAT").c_str(), &session, err);
  }
};

// A value longer than size - 1 is cut without notice, so a literal meant to fill a field must fit
// it exactly.
void text(char* field, size_t size, const char* v) {
  snprintf(field, size, "%s", v);
}

// Every field of the description, compared by its bytes (texts up to their
// terminator), then the program names.
void expectsame(const SessionData& want, const SessionData& got, const char* what) {
  // Walking the table by offset covers a newly described field without a change here; a
  // SessionData member that the table lacks is not compared.
  for (uint16_t i = 0; i < XTRN_DAT.count; i++) {
    const DropLine& d = XTRN_DAT.lines[i];
    if (d.kind == DROP_SKIP) continue;
    const char* a = reinterpret_cast<const char*>(&want) + d.offset;
    const char* b = reinterpret_cast<const char*>(&got) + d.offset;
    // Bytes after a text's terminator may differ and must not count. A new text kind has to be
    // added to this list, or memcmp would compare its whole width.
    bool texts = d.kind == DROP_TEXT || d.kind == DROP_ASREAD || d.kind == DROP_TRIMCUT ||
                 d.kind == DROP_DIR;
    if (!texts) {
      EXPECT_EQ(memcmp(a, b, d.size), 0) << what << ", entry " << i;
      continue;
    }
    // An as-read text keeps the line feed of a line shorter than its width.
    std::string got_text = b;
    // The line feed is dropped from both sides: "Tail 6" may come back as "Tail 6\n", while "Tail
    // 1\n" was set with its own.
    if (d.kind == DROP_ASREAD && !got_text.empty() && got_text.back() == '\n') got_text.pop_back();
    std::string want_text = a;
    if (d.kind == DROP_ASREAD && !want_text.empty() && want_text.back() == '\n')
      want_text.pop_back();
    EXPECT_EQ(want_text, got_text) << what << ", entry " << i;
  }
  // A differing count ends the comparison here, before the loop could index past the names that
  // were read.
  ASSERT_EQ(want.program_count, got.program_count) << what;
  for (uint16_t p = 0; p < want.program_count; p++)
    EXPECT_STREQ(want.program_names[p], got.program_names[p]) << what;
}

TEST_F(DropFileTest, ValuesComeBackAsWritten) {
  char first[] = "Mindlot", second[] = "Other Door", third[] = "";
  char* names[] = {first, second, third};
  struct Case {
    const char* what;
    void (*fill)(SessionData& s);
    uint16_t programs;
  } kCases[] = {
      {"an ordinary caller",
       [](SessionData& s) {
         text(s.user_name, sizeof s.user_name, "Test Caller");
         text(s.sysop_name, sizeof s.sysop_name, "The Sysop");
         text(s.ctrl_dir, sizeof s.ctrl_dir, "..\\ctrl\\");
         text(s.data_dir, sizeof s.data_dir, "C:\\BBS\\DATA\\");
         s.node_count = 4, s.node_num = 2, s.time_left = 3600, s.rows = 24, s.credits = 1000;
         s.term_flags = TERM_ANSI | TERM_COLOR, s.user_level = 10, s.user_number = 7;
         text(s.line15_text, sizeof s.line15_text, "01/01/99");
         text(s.line18_text, sizeof s.line18_text, "555-1212\n");  // as read: with its line end
         s.line16_char = 'M', s.line21_value = 0x3F8, s.line22_value = 115200;
         text(s.tail1_text, sizeof s.tail1_text, "Tail 1\n");
         text(s.tail6_text, sizeof s.tail6_text, "Tail 6");
         text(s.tail12_text, sizeof s.tail12_text, "Tail 12");
       },
       1},
      {"every field at its width or its limit",
       [](SessionData& s) {
         text(s.user_name, sizeof s.user_name, "Twenty-Five Characters Ok");
         text(s.line2_text, sizeof s.line2_text, "Forty characters of the second line here");
         text(s.chat_name, sizeof s.chat_name, "  leading blanks stay");
         text(s.ctrl_dir, sizeof s.ctrl_dir, "/an/absolute/directory/of/forty/chars/x/");
         s.node_count = 255, s.node_num = 255, s.time_left = 65535;
         s.rows = -1, s.credits = INT32_MIN, s.user_level = -128, s.user_number = 65535;
         s.remote_port = 255, s.line20_value = 65535, s.line21_value = 0xFFFF;
         s.line22_value = INT32_MAX, s.carrier_addr = 0xFFFFFFFF, s.tail5_value = 0xDEADBEEF;
         s.line23_flags = 0x03, s.term_flags = TERM_ANSI, s.time_slice_mode = 3;
         s.line16_char = '~';
         text(s.line15_text, sizeof s.line15_text, "12345678");
         text(s.line30_text, sizeof s.line30_text, "Forty characters in the thirtieth line..");
         text(s.tail4_text, sizeof s.tail4_text, "Twenty-six characters, ok.");
         text(s.tail8_text, sizeof s.tail8_text, "Ten chars!");
         text(s.tail12_text, sizeof s.tail12_text, "Twenty-five, the last one");
       },
       3},
      {"nothing set: no terminal, no programs, no flags",
       // (but the character: an empty line would give its line feed)
       [](SessionData& s) { s.line16_char = 'N'; }, 0},
      {"one yes flag of the two",
       [](SessionData& s) {
         s.line23_flags = 0x02;
         s.credits = -5;
         s.line16_char = 'Z';
       },
       2},
  };
  for (const auto& c : kCases) {
    SessionData want{};
    c.fill(want);
    want.program_count = c.programs;
    want.program_names = c.programs ? names : nullptr;
    write(want);
    sessionreset();
    Failure err{};
    ASSERT_TRUE(read(&err)) << c.what << ": " << err.text;
    expectsame(want, session, c.what);
  }
}

// XTRN.DAT's names read as UTF-8 where they are valid UTF-8, counted in
// characters of the code page once they are in it.
TEST_F(DropFileTest, Utf8NamesAreKeptInTheCodePage) {
  SessionData s{};
  std::string name;
  for (int i = 0; i < 30; i++) name += "\xc3\xbc";
  text(s.user_name, sizeof s.user_name, "Jos\xc3\xa9");
  text(s.sysop_name, sizeof s.sysop_name, "Ren\x82");  // the code page's own bytes
  std::string file = write(s);
  file.replace(0, file.find('\r'), name);  // longer than the field holds as bytes
  tree.write("node1/XTRN.DAT", file);
  Failure err;
  ASSERT_TRUE(read(&err)) << err.text;
  EXPECT_EQ(std::string(session.user_name), std::string(25, '\x81'));
  EXPECT_STREQ(session.sysop_name, "Ren\x82");
  tree.write("node1/XTRN.DAT", write(s));
  ASSERT_TRUE(read(&err)) << err.text;
  EXPECT_STREQ(session.user_name, "Jos\x82");
}

// The program names of a usual list are kept without the heap, a longer
// list or longer names on it; a second session read while the first holds
// its names leaves them as they were, and each is freed on its own.
TEST_F(DropFileTest, ProgramListsOfEveryLengthAndTwoAtOnce) {
  struct {
    const char* what;
    uint16_t count;
    size_t length;
  } kCases[] = {{"64 short names", 64, 12}, {"65 names", 65, 12}, {"64 names of 70", 64, 70}};
  auto samenames = [](const SessionData& want, const SessionData& got, const char* what) {
    ASSERT_EQ(want.program_count, got.program_count) << what;
    for (uint16_t p = 0; p < want.program_count; p++)
      EXPECT_STREQ(want.program_names[p], got.program_names[p]) << what << ", name " << p;
  };
  for (const auto& c : kCases) {
    std::vector<std::string> text;
    std::vector<char*> names;
    for (uint16_t i = 0; i < c.count; i++) {
      std::string n = std::to_string(i) + " ";
      text.push_back(n + std::string(c.length - n.size(), static_cast<char>('a' + i % 26)));
    }
    for (auto& t : text) names.push_back(t.data());
    SessionData want{};
    want.program_count = c.count;
    want.program_names = names.data();
    write(want);
    sessionreset();
    Failure err{};
    ASSERT_TRUE(read(&err)) << c.what << ": " << err.text;
    samenames(want, session, c.what);
    // The second, with other names, read while the first holds its own.
    std::vector<std::string> other_text;
    std::vector<char*> other;
    for (uint16_t i = 0; i < 3; i++) other_text.push_back("Other " + std::to_string(i));
    for (auto& t : other_text) other.push_back(t.data());
    SessionData second_want{};
    second_want.program_count = 3;
    second_want.program_names = other.data();
    write(second_want);
    SessionData second{};
    ASSERT_TRUE(readdropfile(XTRN_DAT, tree.path("node1/XTRN.DAT").c_str(), &second, &err))
        << c.what;
    samenames(second_want, second, c.what);
    samenames(want, session, c.what);
    dropfree(&second);
    sessionreset();
  }
}

TEST_F(DropFileTest, RelativeDirectoriesReadFromTheNodeDirectory) {
  SessionData s{};
  text(s.ctrl_dir, sizeof s.ctrl_dir, "..\\ctrl\\");
  text(s.data_dir, sizeof s.data_dir, "D:\\DATA\\");
  write(s);
  text(session.node_dir, sizeof session.node_dir, "C:\\BBS\\NODE1\\");
  Failure err{};
  ASSERT_TRUE(read(&err)) << err.text;
  EXPECT_STREQ(session.ctrl_dir, "C:\\BBS\\NODE1\\..\\ctrl\\");
  EXPECT_STREQ(session.data_dir, "D:\\DATA\\");
}

TEST_F(DropFileTest, ShortFilesAndTheRequiredLines) {
  SessionData s{};
  s.node_count = 1, s.node_num = 1;
  struct {
    int lines;
    bool ok;
  } kCases[] = {{1, false}, {30, false}, {31, true}, {32, true}, {40, true}};
  for (const auto& c : kCases) {
    std::string t = write(s, c.lines);
    size_t n = 0;
    for (char ch : t) n += ch == '\n';
    EXPECT_EQ(n, static_cast<size_t>(c.lines)) << c.lines;
    sessionreset();
    Failure err{};
    EXPECT_EQ(read(&err), c.ok) << c.lines;
    if (!c.ok) {
      EXPECT_EQ(std::string(err.text), "Drop file " + tree.path("node1/XTRN.DAT") +
                                           " ends before line " + std::to_string(c.lines + 1) +
                                           "; the host must write lines 1 to 31\r\n");
    }
  }
}

// The host tool takes each kind by its row's word and names them all when
// it meets another; a kind outside the table, or a kind of the other
// reader, is a bug of ours, which ends the program naming the place (the
// kind of XTRN.DAT was once read as a DOOR.SYS).
TEST_F(DropFileTest, KindsByTheirWordsAndAnUnknownKindIsOurBug) {
  for (const DropFormat& f : DROP_FORMATS) {
    uint8_t kind = 99;
    EXPECT_TRUE(dropkindarg(f.word, &kind)) << f.word;
    EXPECT_EQ(kind, f.kind) << f.word;
  }
  uint8_t kind = 99;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dropkindarg("chain", &kind));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mindlot-host: --drop takes xtrn, door32 or doorsys, not \"chain\"\n");

  SysDrop d;
  Failure err;
  const std::function<void()> kBugs[] = {
      [] { dropformat(DROP_KIND_COUNT); },
      [&] { parsesysdrop(DROP_XTRN, "XTRN.DAT", "x\r\n", 3, &d, &err); },
      [&] { readdropfile(dropformat(DROP_DOOR32), "DOOR32.SYS", &session, &err); },
  };
  for (const auto& bug : kBugs) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(runexit(bug), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("mindlot: internal error at "),
              std::string::npos);
  }
}

}  // namespace
