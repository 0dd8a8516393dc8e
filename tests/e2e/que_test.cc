// mindlot-que as a sysop runs it: the shipped pack built and checked, the
// settings kept, each error in a source and each fault in a question
// directory reported with its place, and the usual command-line manners.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kit/hosttree.h"

namespace {

// What one run of the tool leaves behind. code is its exit status, or -1 when a signal ended it;
// out and err hold the two streams separately, so that a test can demand an empty err while out
// has text.
struct QueRun {
  int code;
  std::string out, err;
};

// Runs mindlot-que with args; its output goes through files in the tree.
QueRun que(const HostTree& tree, const std::vector<std::string>& args) {
  std::string out = tree.path("que.out"), err = tree.path("que.err");
  // The child must leave through execv or _exit. Returning from here would run the rest of the
  // tests a second time in the child, and exit would flush stdio buffers copied from the parent. A
  // failed execv comes back as code 127, which none of the tests expects.
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    // The pointers borrow the text of args, which lives until execv replaces the process. execv
    // takes pointers to non-const char, hence the casts, and finds the end of the list by the null
    // pointer.
    std::vector<char*> argv = {const_cast<char*>(MINDLOT_QUE_BIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(MINDLOT_QUE_BIN, argv.data());
    _exit(127);
  }
  int status = 0;
  // Waiting comes before reading: only once the tool has ended are both output files complete.
  // There is no time limit, so a tool that hangs also hangs the test.
  waitpid(pid, &status, 0);
  // The files are read into r before they are removed below. Removing them keeps the output of one
  // run out of the tree that the next run or check sees.
  QueRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, tree.read("que.out"),
           tree.read("que.err")};
  tree.remove("que.out");
  tree.remove("que.err");
  return r;
}

// An empty what is found in every string, so an empty expected text in a table of cases checks
// nothing.
bool has(const std::string& s, const std::string& what) {
  return s.find(what) != std::string::npos;
}

// The shipped sources in the order the build gives them, the hand-written
// one among them, and how many questions a source holds.
const std::string kShipped = std::string(MINDLOT_SOURCE_DIR) + "/data/questions/handwritten.txt";

std::vector<std::string> shipped() {
  std::vector<std::string> s;
  // A directory iterator gives its entries in no particular order. Sorting the paths fixes which
  // source comes first, and with it which question becomes 1.QUE.
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(MINDLOT_SOURCE_DIR) + "/data/questions"))
    if (e.path().extension() == ".txt") s.push_back(e.path().string());
  std::sort(s.begin(), s.end());
  return s;
}

int questions(const std::string& source) {
  std::ifstream in(source);
  int n = 0;
  // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
  // comparison adds 1 for a question line and 0 for any other.
  for (std::string line; std::getline(in, line);) n += line.rfind("Q ", 0) == 0;
  return n;
}

TEST(Que, ShippedPackBuildsAndChecks) {
  HostTree tree(1);
  std::string dir = tree.path("pack");
  std::vector<std::string> args = {"build"}, sources = shipped();
  int count = 0;
  for (const auto& src : sources) {
    args.push_back(src);
    count += questions(src);
  }
  args.push_back(dir);
  QueRun b = que(tree, args);
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(b.err, "");
  EXPECT_TRUE(has(b.out, "Wrote " + std::to_string(count) + " question files to " + dir + "/QUE"))
      << b.out;
  EXPECT_TRUE(has(b.out, "Right answers: ")) << b.out;
  // The first source's first question is file 1.
  std::ifstream first(sources[0]);
  std::string line;
  while (std::getline(first, line) && line.rfind("Q ", 0) != 0) {
  }
  EXPECT_TRUE(has(tree.read("pack/QUE/1.QUE"), "\r\n" + line.substr(2) + "\r\n"));
  EXPECT_TRUE(tree.exists("pack/QUE/" + std::to_string(count) + ".QUE"));
  EXPECT_FALSE(tree.exists("pack/QUE/" + std::to_string(count + 1) + ".QUE"));
  EXPECT_EQ(tree.read("pack/MINDLOT.CFG"),
            "0\r\n" + std::to_string(count) + "\r\n10\r\n64\r\n1\r\n");
  QueRun c = que(tree, {"check", dir});
  EXPECT_EQ(c.code, 0) << c.out;
  EXPECT_EQ(c.out,
            dir + ": MINDLOT.CFG and its " + std::to_string(count) + " question files are fine\n");
  // The quality gate over the sources, as the build runs it.
  std::vector<std::string> gate = {"check"};
  gate.insert(gate.end(), sources.begin(), sources.end());
  QueRun g = que(tree, gate);
  EXPECT_EQ(g.code, 0) << g.out;
  EXPECT_TRUE(has(g.out, "the sources: " + std::to_string(count) + " questions in ")) << g.out;
  // Every pair that may give itself away shares a key.
  EXPECT_FALSE(has(g.out, ": note: ")) << g.out;
}

TEST(Que, BuildKeepsTheOtherSettings) {
  HostTree tree(1);
  tree.write("door/MINDLOT.CFG", "0\r\n5\r\n25\r\n100\r\n0\r\nthe sysop's notes\r\n");
  tree.write("q.txt", "# two\nQ One?\n* a\n- b\n- c\n- d\n\nQ Two?\n- a\n- b\n- c\n* d\n");
  // A file there in another letter case is the one the door reads: it is
  // the one written.
  tree.write("door/QUE/2.que", "old");
  ASSERT_EQ(que(tree, {"build", tree.path("q.txt"), tree.doordir()}).code, 0);
  EXPECT_EQ(tree.read("door/MINDLOT.CFG"), "0\r\n2\r\n25\r\n100\r\n0\r\nthe sysop's notes\r\n");
  // The first line of a question file is the place of the starred answer, counted from 1: the star
  // is on d, so 4. The answers keep their order from the source.
  EXPECT_EQ(tree.read("door/QUE/2.que"), "4\r\nTwo?\r\na\r\nb\r\nc\r\nd\r\n");
  EXPECT_FALSE(tree.exists("door/QUE/2.QUE"));
  EXPECT_TRUE(tree.exists("door/QUE/1.QUE"));
}

// A link planted where a question file is written aside: the link is
// replaced, what it points to is left alone.
TEST(Que, BuildWritesThroughNoLink) {
  HostTree tree(1);
  tree.write("victim", "not the pack's");
  tree.write("q.txt", "Q One?\n* a\n- b\n- c\n- d\n");
  // The host tree may already have the directory, so EEXIST counts as success. errno is looked at
  // only when mkdir has failed, because || stops at a true left side.
  ASSERT_EQ(mkdir(tree.path("door/QUE").c_str(), 0755) == 0 || errno == EEXIST, true);
  ASSERT_EQ(symlink(tree.path("victim").c_str(), tree.path("door/QUE/1.QUE.tmp").c_str()), 0);
  ASSERT_EQ(que(tree, {"build", tree.path("q.txt"), tree.doordir()}).code, 0);
  EXPECT_EQ(tree.read("victim"), "not the pack's");
  EXPECT_EQ(tree.read("door/QUE/1.QUE"), "1\r\nOne?\r\na\r\nb\r\nc\r\nd\r\n");
  struct stat st;
  // lstat looks at the name itself. stat would follow a link and report a regular file even if
  // 1.QUE were still one.
  ASSERT_EQ(lstat(tree.path("door/QUE/1.QUE").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_FALSE(tree.exists("door/QUE/1.QUE.tmp"));
}

// A pack whose files were named in lower case (copied from a DOS disk, say)
// is rebuilt in place: the files keep their spelling and no second set
// appears beside them.
TEST(Que, BuildReplacesFilesUnderTheirOwnSpelling) {
  HostTree tree(1);
  // The tree's own upper-case file has to go first, or both spellings would be present and the
  // test could not tell which one build chose.
  tree.remove("door/QUE/1.QUE");
  tree.write("door/QUE/1.que", "old\r\n");
  tree.write("q.txt", "Q One?\n* a\n- b\n- c\n- d\n\nQ Two?\n- a\n* b\n- c\n- d\n");
  ASSERT_EQ(que(tree, {"build", tree.path("q.txt"), tree.doordir()}).code, 0);
  EXPECT_EQ(tree.read("door/QUE/1.que"), "1\r\nOne?\r\na\r\nb\r\nc\r\nd\r\n");
  EXPECT_FALSE(tree.exists("door/QUE/1.QUE"));
  EXPECT_EQ(tree.read("door/QUE/2.QUE"), "2\r\nTwo?\r\na\r\nb\r\nc\r\nd\r\n");
}

TEST(Que, SourceInUtf8BecomesCodePage437) {
  HostTree tree(1);
  // The source also has CR LF line ends and a space after the question mark, and neither may reach
  // the question text. Each multi-byte character becomes one byte: C3 A9 becomes 82, C3 AF becomes
  // 8B, C2 BD becomes AB and E2 95 90 becomes CD.
  tree.write("q.txt",
             "Q Caf\xC3\xA9 or na\xC3\xAFve? \r\n- \xC2\xBD\r\n* \xE2\x95\x90\r\n- c\r\n- d\r\n");
  ASSERT_EQ(que(tree, {"build", tree.path("q.txt"), tree.doordir()}).code, 0);
  EXPECT_EQ(tree.read("door/QUE/1.QUE"), "2\r\nCaf\x82 or na\x8Bve?\r\n\xAB\r\n\xCD\r\nc\r\nd\r\n");
}

TEST(Que, SourceErrorsAreReportedAndNothingIsWritten) {
  const std::string kGood = "Q Fine?\n* a\n- b\n- c\n- d\n";
  struct {
    std::string source;
    std::string error;  // after "SOURCE:"
  } kCases[] = {
      {kGood + "\nQ Three?\n* a\n- b\n- c\n", "7: question has 3 answers; it needs exactly four"},
      {kGood + "\nQ Five?\n* a\n- b\n- c\n- d\n- e\n", "7: question has 5 answers"},
      {"Q Two right?\n* a\n* b\n- c\n- d\n", "1: question has 2 answers marked right"},
      {"Q None right?\n- a\n- b\n- c\n- d\n", "1: question has 0 answers marked right"},
      {"Q Long?\n* " + std::string(80, 'x') + "\n- b\n- c\n- d\n",
       "2: answer is 80 characters; the door shows at most 79 on a line"},
      {"Q " + std::string(79, 'x') + "\n* " + std::string(79, 'y') + "\n- b\n- c\n-d\n",
       "5: a line starts with"},
      {"* a\n", "1: answer without a question"},
      {"Q \n* a\n- b\n- c\n- d\n", "1: empty question"},
      {"Q Fine?\n* a\n-\n- c\n- d\n", "3: empty answer"},
      {"A line\n",
       "1: a line starts with \"Q \", \"* \", \"- \", \"K \", \"R \", \"C \" or \"#\", "
       "or is blank"},
      {"C \nQ Fine?\n* a\n- b\n- c\n- d\n", "1: empty category"},
      {"Q Euro \xE2\x82\xAC?\n* a\n- b\n- c\n- d\n",
       "1: character \xE2\x82\xAC is not in code page 437"},
      {"Q Latin-1 caf\xE9?\n* a\n- b\n- c\n- d\n", "1: byte 0xE9 is not UTF-8"},
      {"Q Ctrl-Z\x1a?\n* a\n- b\n- c\n- d\n", "1: control character 0x1A"},
      {"Q Tab\there?\n* a\n- b\n- c\n- d\n", "1: control character 0x09"},
      {"# nothing but a comment\n", "1: no questions"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    HostTree tree(1);
    tree.write("q.txt", c.source);
    QueRun r = que(tree, {"build", tree.path("q.txt"), tree.path("pack")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.err, tree.path("q.txt") + ":" + c.error)) << r.err;
    EXPECT_TRUE(has(r.err, "; nothing written\n")) << r.err;
    EXPECT_FALSE(tree.exists("pack"));
  }
}

TEST(Que, CheckNamesEveryFaultWithItsPlace) {
  HostTree tree(1);
  const std::string kFine = "1\r\nQ?\r\nA\r\nB\r\nC\r\nD\r\n";
  struct {
    std::string file;   // nullptr-like "-" for a missing file
    std::string fault;  // after "QUE/n.QUE"; empty for none
  } kCases[] = {
      {kFine, ""},
      {"-", ": missing; the door ends the game with \"Error opening QUE/"},
      {"1\r\nQ?\r\nA\r\nB\r\n", ":5: answer 3 is missing; the door shows the line before it again"},
      {"1\r\nQ?\r\n", ":3: answer 1 is missing"},
      {"", ":1: the right answer is missing"},
      {"5\r\nQ?\r\nA\r\nB\r\nC\r\nD\r\n", ":1: the right answer \"5\" is not 1 to 4"},
      {"two\r\nQ?\r\nA\r\nB\r\nC\r\nD\r\n", ":1: the right answer \"two\" is not 1 to 4"},
      {"1\r\n" + std::string(80, 'q') + "\r\nA\r\nB\r\nC\r\nD\r\n",
       ":2: the question is 80 bytes, more than the 79 the door shows on a line"},
      {"1\r\nQ?\r\nA\r\nB"
       "\x1a"
       "\r\nC\r\nD\r\n",
       ":4: Ctrl-Z ends the file for the door here"},
      {kFine + "\x1a", ""},         // a Ctrl-Z after the six lines is harmless
      {"1\nQ?\nA\nB\nC\nD\n", ""},  // line feeds alone are fine
      {kFine + "a seventh line is never read\r\n", ""},
      {"1\r\nQ?\r\nA\r\nB\r\nC\r\nD", ":6: answer 4 has no line end"},
      {"1\r\nQ?\r\n \r\nB\r\nC\r\nD\r\n", ":3: answer 1 is empty"},
      {"65537\r\nQ?\r\nA\r\nB\r\nC\r\nD\r\n", ""},  // the door keeps the low 16 bits: 1
  };
  int n = 0, faults = 0;
  for (const auto& c : kCases) {
    std::string name = "door/QUE/" + std::to_string(++n) + ".QUE";
    // Each file its own question, so that the quality gate finds no
    // question asked twice among them.
    std::string file = c.file;
    if (size_t at = file.find("Q?"); at != std::string::npos)
      file.replace(at, 2, "Q" + std::to_string(n) + "?");
    if (c.file == "-")
      tree.remove(name);
    else
      tree.write(name, file);
    faults += !c.fault.empty();
  }
  tree.write("door/QUE/99.QUE", "not counted, never read");
  tree.config(n, 10, 64, 1);
  QueRun r = que(tree, {"check", tree.doordir()});
  EXPECT_EQ(r.code, 1);
  n = 0;
  for (const auto& c : kCases) {
    std::string path = tree.doordir() + "/QUE/" + std::to_string(++n) + ".QUE";
    if (c.fault.empty()) {
      EXPECT_FALSE(has(r.out, path + ":")) << r.out;
    } else {
      EXPECT_TRUE(has(r.out, path + c.fault)) << path << c.fault << "\n" << r.out;
    }
  }
  EXPECT_FALSE(has(r.out, "99.QUE"));
  EXPECT_TRUE(has(r.out, std::to_string(faults) + " faults in " + tree.doordir() + " (" +
                             std::to_string(faults) + " of " + std::to_string(n) +
                             " question files)\n"))
      << r.out;
}

TEST(Que, CheckOfTheSettings) {
  HostTree tree(1);
  // Three settings are wrong at once and all three must be reported, so check may not stop at the
  // first.
  tree.write("door/MINDLOT.CFG", "0\r\n0\r\n0\r\n0\r\n1\r\n");
  QueRun r = que(tree, {"check", tree.doordir()});
  EXPECT_EQ(r.code, 1);
  std::string cfg = tree.doordir() + "/MINDLOT.CFG";
  EXPECT_TRUE(has(r.out, cfg + ":2: the number of question files is 0; the door will not start"));
  EXPECT_TRUE(has(r.out, cfg + ":3: the highest point value is 0"));
  EXPECT_TRUE(has(r.out, cfg + ":4: the highest bonus is 0"));
}

TEST(Que, CommandLine) {
  HostTree tree(1);
  struct {
    std::vector<std::string> args;
    int code;
    std::string out, err;  // expected within them
  } kCases[] = {
      {{"--help"}, 0, "Usage: mindlot-que build SOURCE... DIR [--exclude ID]...\n", ""},
      {{"check", "--help"}, 0, "Exit status: 0 when all is well", ""},
      {{}, 2, "", "mindlot-que: no command given\nUsage: mindlot-que build SOURCE... DIR"},
      {{"frob"}, 2, "", "mindlot-que: unknown command 'frob'\n"},
      {{"build", "only-one"}, 2, "", "mindlot-que: build takes SOURCE and DIR\n"},
      {{"check"}, 2, "", "Try 'mindlot-que --help' for more information.\n"},
      {{"check", tree.path("nowhere")},
       2,
       "",
       "mindlot-que: cannot open " + tree.path("nowhere") + "/MINDLOT.CFG\n"},
      {{"build", tree.path("nothing.txt"), tree.path("pack")},
       2,
       "",
       "mindlot-que: cannot read " + tree.path("nothing.txt") + "\n"},
      // A share from 1 to 100; a minus that wraps back into it is none.
      {{"check", tree.path("nowhere"), "--share", "101"}, 2, "", "--share 1 to 100"},
      {{"check", tree.path("nowhere"), "--share", "0"}, 2, "", "--share 1 to 100"},
      {{"check", tree.path("nowhere"), "--share", "-18446744073709551610"},
       2,
       "",
       "--share 1 to 100"},
  };
  for (const auto& c : kCases) {
    QueRun r = que(tree, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(has(r.out, c.out)) << r.out;
    EXPECT_TRUE(has(r.err, c.err)) << r.err;
    if (c.code == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
}

// The shipped succession of monarchs, as its questions ask it: each
// successor is the one asked of next, from William I to Charles III
// (where the gaps of the data's Cromwells and joint reign leave it).
TEST(Que, TheShippedSuccessionHasNoGap) {
  std::ifstream in(std::string(MINDLOT_SOURCE_DIR) + "/data/questions/bsdgames.txt");
  const std::string ask = "Q Who succeeded ", tail = " on the English or British throne?";
  std::map<std::string, std::string> next;
  std::string line, who;
  while (std::getline(in, line)) {
    if (line.rfind(ask, 0) == 0 && line.size() > ask.size() + tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      who = line.substr(ask.size(), line.size() - ask.size() - tail.size());
    else if (line.rfind("* ", 0) == 0 && !who.empty())
      next[who] = line.substr(2), who.clear();
    else if (line.empty())
      who.clear();
  }
  EXPECT_EQ(next["George VI"], "Elizabeth II");
  EXPECT_EQ(next["Elizabeth II"], "Charles III");
  // From William I through each successor asked of in turn.
  std::string at = "William I";
  int steps = 0;
  while (next.count(at) && steps++ < 100) at = next[at];
  EXPECT_EQ(at, "Charles I");  // the Cromwells follow, not asked
  at = "Charles II";
  while (next.count(at) && steps++ < 100) at = next[at];
  EXPECT_EQ(at, "James II");  // William and Mary follow, not asked
  at = "Anne";
  while (next.count(at) && steps++ < 100) at = next[at];
  EXPECT_EQ(at, "Charles III");
}

// What a review of the pack mended stays mended when the sources are
// generated again: the data's misspellings and misquotes, events of 2026
// asked as still to come, a distractor that is also right.
TEST(Que, TheShippedSourcesKeepTheirMends) {
  const char* const kGone[] = {
      "A. E. Houseman",       "Andrew Marvel\n",           "Love's Labour Lost",
      "Edward Fitzgerald",    "Midsummer-Night's",         "in a rough rude sea",
      "home from the sea",    "Don Juan Canto I",          "will host the 2026",
      "host the 2026 Winter", "- Diocletian the Reformer", "poem \"Song\"",
  };
  for (const auto& src : shipped()) {
    std::ifstream in(src);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* gone : kGone) EXPECT_FALSE(has(text, gone)) << src << ": " << gone;
  }
}

// Keys become the related lines of the pack, which check holds to both
// ends; review months are listed when due.
TEST(Que, KeysAndReviewMonths) {
  HostTree tree(1);
  tree.write("keys.txt",
             "Q Who won the Battle of Hastings in 1066?\nK hastings\n* William\n- Harold\n- Cnut\n"
             "- Alfred\n\n"
             "Q What is the capital of Peru?\nR 2026-05\n* Lima\n- Cusco\n- Quito\n- Arequipa\n\n"
             "Q In which year was the Battle of Hastings fought?\nK hastings\nR 2027-01\n* 1066\n"
             "- 1067\n- 1071\n- 1054\n");
  std::string dir = tree.path("pack");
  QueRun b = que(tree, {"build", tree.path("keys.txt"), dir});
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(tree.read("pack/QUE/1.QUE"),
            "1\r\nWho won the Battle of Hastings in 1066?\r\nWilliam\r\n"
            "Harold\r\nCnut\r\nAlfred\r\nrelated 3\r\n");
  EXPECT_TRUE(has(tree.read("pack/QUE/3.QUE"), "\r\nrelated 1\r\n"));
  EXPECT_FALSE(has(tree.read("pack/QUE/2.QUE"), "related"));
  EXPECT_EQ(que(tree, {"check", dir}).code, 0);
  // A related line that one end lacks, or that names no file of the pack.
  tree.write("pack/QUE/3.QUE", "1\r\nIn which year?\r\n1066\r\n1067\r\n1071\r\n1054\r\n");
  tree.write("pack/QUE/2.QUE",
             "1\r\nCapital?\r\nLima\r\nCusco\r\nQuito\r\nArequipa\r\nrelated 2 9\r\n");
  QueRun c = que(tree, {"check", dir});
  EXPECT_EQ(c.code, 1);
  EXPECT_TRUE(has(c.out, "QUE/2.QUE:7: the related file \"2\" is no other file of the 3")) << c.out;
  EXPECT_TRUE(has(c.out, "QUE/2.QUE:7: the related file \"9\" is no other file of the 3"));
  EXPECT_TRUE(has(c.out, "QUE/1.QUE:7: names QUE\\3.QUE as related, which does not name it back"));
  // Months last checked before the one given.
  QueRun r = que(tree, {"check", "--review-before", "2027-01", tree.path("keys.txt")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(has(r.out, tree.path("keys.txt") +
                             ":8: last checked 2026-05: What is the capital of Peru?\n"
                             "1 question last checked before 2027-01\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "Hastings"));
  EXPECT_EQ(que(tree, {"check", "--review-before", "2026-05", tree.path("keys.txt")}).code, 0);
  EXPECT_EQ(que(tree, {"check", "--review-before", "2027-13", tree.path("keys.txt")}).code, 2);
  // A key of more questions than a question file's line can name.
  std::string many;
  for (int i = 1; i <= 32; i++)
    many += "Q Question " + std::to_string(i) + "?\nK one\n* a\n- b\n- c\n- d\n\n";
  tree.write("many.txt", many);
  QueRun m = que(tree, {"build", tree.path("many.txt"), tree.path("many")});
  EXPECT_EQ(m.code, 1);
  EXPECT_EQ(m.err,
            "mindlot-que: the question \"Question 1?\" shares its keys with 31 others, whose "
            "numbers take 92 characters where a line holds 79; give each key to fewer "
            "questions\n");
  EXPECT_FALSE(tree.exists("many/MINDLOT.CFG"));
  tree.write("bad.txt", "Q Fine?\nR 2027\n* a\n- b\n- c\n- d\n");
  EXPECT_TRUE(has(que(tree, {"check", tree.path("bad.txt")}).err,
                  ":2: the review month \"2027\" is not YYYY-MM"));
}

// The sysop's own file after the shipped pack, one shipped question
// excluded by the id that list shows: the pack keeps the shipped order,
// closes the gap and puts the sysop's questions at its end.
TEST(Que, SysopQuestionsMergedAndOneShippedExcluded) {
  HostTree tree(1);
  tree.write("door/MYQUEST.TXT",
             "# the sysop's\nQ Who runs this board?\n- Nobody\n* The Sysop\n"
             "- A cat\n- The modem\n");
  QueRun l = que(tree, {"list", kShipped});
  ASSERT_EQ(l.code, 0) << l.err;
  // The first line of the list is the first shipped question. Its last 63 characters are the place
  // of the right answer, 3, between two spaces, and the 60 characters of the question. Changing
  // the first question in the source means changing the text and the 63.
  std::string first = l.out.substr(0, l.out.find('\n'));
  EXPECT_EQ(first.substr(first.size() - 63),
            " 3 Which gas do plants take in from the air for photosynthesis?");
  // The id is the eight characters after the first space of the line, so this depends on the
  // column layout of list.
  std::string id = first.substr(first.find(' ') + 1, 8);
  QueRun b = que(
      tree, {"build", kShipped, tree.path("door/MYQUEST.TXT"), tree.doordir(), "--exclude", id});
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(b.err, "");
  // One shipped question is left out and one of the sysop's is added, so the total equals the
  // shipped count, and the sysop's question gets that number as its file name.
  int count = questions(kShipped);
  std::string last = std::to_string(count);
  EXPECT_TRUE(has(b.out, "Wrote " + last + " question files")) << b.out;
  EXPECT_TRUE(has(b.out, "Left out 1 excluded question.")) << b.out;
  // The second shipped question has moved up into the first file, which closes the gap.
  EXPECT_TRUE(has(tree.read("door/QUE/1.QUE"), "Which planet is known as the Red Planet?"));
  EXPECT_EQ(tree.read("door/QUE/" + last + ".QUE"),
            "2\r\nWho runs this board?\r\nNobody\r\nThe Sysop\r\nA cat\r\nThe modem\r\n");
  EXPECT_EQ(que(tree, {"check", tree.doordir()}).code, 0);
  QueRun p = que(tree, {"list", tree.doordir()});
  EXPECT_TRUE(has(p.out, "QUE\\" + last + ".QUE")) << p.out;
  EXPECT_TRUE(has(p.out, " 2 Who runs this board?\n")) << p.out;
  EXPECT_FALSE(has(p.out, id)) << p.out;
  EXPECT_TRUE(has(p.out, last + " questions in " + tree.doordir() + "\n")) << p.out;

  // An id that names nothing (a shipped question reworded since) warns.
  b = que(tree, {"build", kShipped, tree.doordir(), "--exclude", "0BADF00D," + id});
  EXPECT_EQ(b.code, 0);
  EXPECT_EQ(b.err, "mindlot-que: warning: no question has the id 0BADF00D\n");
  // A word that does not have the form of an id is a command-line error, not an unknown id.
  EXPECT_EQ(que(tree, {"build", kShipped, tree.doordir(), "--exclude", "potassium"}).code, 2);
}

TEST(Que, ImportOfACsvQuestionSet) {
  HostTree tree(1);
  // One set with many traits of real CSV files: a byte order mark, a heading row, a quoted comma,
  // doubled quotes, an empty row and spaces around a number. None of them may show in the imported
  // text.
  tree.write("set.csv",
             "\xEF\xBB\xBFQuestion,A,B,C,D,Correct\r\n"
             "\"Which, of these?\",one,\"say \"\"two\"\"\",three,four,2\r\n"
             "\r\n"
             "Caf\xC3\xA9?,a,b,c,d, 4 \r\n");
  QueRun r = que(tree, {"import", tree.path("set.csv"), tree.path("door/MINE.TXT")});
  ASSERT_EQ(r.code, 0) << r.err;
  // The number in the sixth field decides which answer gets the star: 2 marks the second, 4 the
  // fourth. The text stays UTF-8 here, and the build below turns C3 A9 into 82.
  EXPECT_EQ(tree.read("door/MINE.TXT"), "# Imported from " + tree.path("set.csv") +
                                            "\n\nQ Which, of these?\n- one\n* say \"two\"\n"
                                            "- three\n- four\n\nQ Caf\xC3\xA9?\n- a\n- b\n- c\n"
                                            "* d\n");
  ASSERT_EQ(que(tree, {"build", tree.path("door/MINE.TXT"), tree.doordir()}).code, 0);
  EXPECT_EQ(tree.read("door/QUE/2.QUE"), "4\r\nCaf\x82?\r\na\r\nb\r\nc\r\nd\r\n");

  // Most faults stand in row 2 after a good row, which checks the line number too. The x needs
  // that place for another reason: as the last case shows, a first row with a word in the sixth
  // field passes for a heading. A field broken over two lines is reported at the line where it
  // starts.
  struct {
    std::string csv;
    std::string error;  // after "FILE:"
  } kCases[] = {
      {"Q?,a,b,c,d,1\nQ?,a,b,c,d,5\n", "2: the right answer \"5\" is not 1 to 4"},
      {"Q?,a,b,c,d,1\nQ?,a,b,c,d,x\n", "2: the right answer \"x\" is not 1 to 4"},
      {"Q?,a,b,c,1\n", "1: row has 5 fields; it needs six"},
      {"Q?,a,b,c,d,1,extra\n", "1: row has 7 fields"},
      {"Q?,a,,c,d,1\n", "1: empty answer"},
      {"Q?,a,b,c," + std::string(80, 'd') + ",1\n", "1: answer is 80 characters"},
      {"Q \xE2\x82\xAC?,a,b,c,d,1\n", "1: character \xE2\x82\xAC is not in code page 437"},
      {"Q?,a,b,c,d,1\n\"Two\nlines?\",a,b,c,d,1\n", "2: a field holds a line break"},
      {"Q?,a,b,c,d,1\n\"Open?,a,b,c,d,1\n", "2: a quoted field is not closed"},
      {"Q\"?,a,b,c,d,1\n", "1: a quote inside a field that does not start with one"},
      {"\"Q\"x,a,b,c,d,1\n", "1: text after the closing quote of a field"},
      {"question,a,b,c,d,right\n", "1: no questions"},
  };
  // The cases share one tree, so out.txt must be absent after every import: one wrongly written
  // file would fail the later cases as well.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    tree.write("bad.csv", c.csv);
    QueRun b = que(tree, {"import", tree.path("bad.csv"), tree.path("out.txt")});
    EXPECT_EQ(b.code, 1);
    EXPECT_TRUE(has(b.err, tree.path("bad.csv") + ":" + c.error)) << b.err;
    EXPECT_TRUE(has(b.err, "; nothing written\n")) << b.err;
    EXPECT_FALSE(tree.exists("out.txt"));
  }
}

}  // namespace

namespace {

// Without a writer a FIFO's open never returns: each source the tool reads
// is refused at once instead.
TEST(Que, AFifoInPlaceOfASourceIsRefused) {
  HostTree tree(1);
  ASSERT_EQ(mkfifo(tree.path("q.fifo").c_str(), 0644), 0);
  // Both commands that read a source get the FIFO in its place. If the tool did open it and wait,
  // que would wait too, and the test would hang instead of failing.
  const std::vector<std::string> kCommands[] = {
      {"build", tree.path("q.fifo"), tree.doordir()},
      {"import", tree.path("q.fifo"), tree.path("door/MINE.TXT")},
  };
  for (const auto& args : kCommands) {
    QueRun r = que(tree, args);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_TRUE(has(r.err, "not a regular file but a FIFO")) << r.err;
  }
  // build reads the old settings in order to keep them, so MINDLOT.CFG is an input as well. The
  // regular file is unlinked first because mkfifo fails on a name that exists.
  ASSERT_EQ(unlink(tree.path("door/MINDLOT.CFG").c_str()), 0);
  ASSERT_EQ(mkfifo(tree.path("door/MINDLOT.CFG").c_str(), 0644), 0);
  QueRun r = que(tree, {"build", kShipped, tree.doordir()});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(has(r.err, "not a regular file but a FIFO")) << r.err;
}

}  // namespace
