// The mindlot-que command line: picks the subcommand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "que.h"

namespace {

// Printed to standard output for --help, and to standard error after a bad command line, so the
// text has to read well in both places.
const char kUsage[] =
    "Usage: mindlot-que build SOURCE... DIR [--exclude ID]...\n"
    "       mindlot-que check DIR|SOURCE... [--share PCT] [--review-before YYYY-MM]\n"
    "       mindlot-que import FILE.csv [SOURCE]\n"
    "       mindlot-que list DIR|SOURCE...\n"
    "       mindlot-que --help | --version\n";

// Follows kUsage directly in the same output, hence the leading newline. Its figures are typed by
// hand: the 15 percent share, 74 columns, 79 characters and exit statuses 0 to 2 repeat
// QUE_SHARE_MAX, QUE_ANSWER_MAX, QUE_LINE_MAX and the QUE_ exit codes in que.h, and must change
// along with them.
const char kHelp[] =
    "\n"
    "Writes and checks the question files of the Mindlot door.\n"
    "\n"
    "  build SOURCE... DIR  write one question file DIR/QUE/n.QUE for each\n"
    "                    question of the SOURCEs, in their order, numbered from 1,\n"
    "                    and set the number of question files (line 2) in\n"
    "                    DIR/MINDLOT.CFG; a new MINDLOT.CFG gets 10 points, 64K\n"
    "                    bonus and file names shown to sysops. Nothing is written\n"
    "                    if a SOURCE has errors.\n"
    "  --exclude ID      leave out the question with this id (repeat it, or give\n"
    "                    several ids separated by commas). The id, which list\n"
    "                    shows, comes from the question's text alone, so it stays\n"
    "                    when the shipped pack gains or loses questions.\n"
    "  check DIR|SOURCE...  read DIR/MINDLOT.CFG and the question files it\n"
    "                    counts the way the door does, and report as FILE:LINE\n"
    "                    every line the door would show wrongly; then, over a\n"
    "                    pack's files or over all the SOURCEs together, every\n"
    "                    question asked twice (in the same or nearly the same\n"
    "                    words), two answers of a question that read the same,\n"
    "                    a right answer that stands out by its length or form,\n"
    "                    an answer wider than 74 columns, one word spelt two ways\n"
    "                    in a question's answers, and (SOURCEs) a category holding\n"
    "                    more than its share. Notes list the pairs of questions\n"
    "                    without a shared key (K) that may give each other away.\n"
    "  --share PCT       the share of the questions one category may hold\n"
    "                    (default 15).\n"
    "  --review-before YYYY-MM  also list, as faults, the SOURCEs' questions whose\n"
    "                    answer was last checked (R) before that month.\n"
    "  import FILE.csv [SOURCE]  turn a CSV question set (question, four answers,\n"
    "                    the number 1 to 4 of the right one; a first row of\n"
    "                    column names is skipped) into a SOURCE, or to standard\n"
    "                    output. Nothing is written if a row is bad.\n"
    "  list DIR|SOURCE...  each question of a built pack or a source: its file or\n"
    "                    line, its id, the number of its right answer, its text.\n"
    "\n"
    "SOURCE is a text file in UTF-8. Lines starting with # are comments; blank\n"
    "lines separate questions. A question is a line \"Q <question>\" followed by\n"
    "four answers, each \"* <answer>\" for the right one or \"- <answer>\" for a\n"
    "wrong one. A line \"C <category>\" names the category of the questions\n"
    "after it. In a question, \"K <key>\" gives it a key (no game asks two\n"
    "questions that share one) and \"R <YYYY-MM>\" the month its answer was last\n"
    "checked. Each text fits in 79 characters of code page 437.\n"
    "\n"
    "Exit status: 0 when all is well, 1 when SOURCE has errors or DIR has\n"
    "faults, 2 for bad arguments or a file that cannot be read or written.\n";

}  // namespace

// Each subcommand block returns by itself once its arguments are acceptable. Otherwise control
// falls through the remaining blocks, none of which match, to the shared error tail, which returns
// QUE_USAGE.
int main(int argc, char** argv) {
  // Every argument is searched before a subcommand is looked at, so "build a.txt out --help"
  // prints the help and builds nothing. With both --help and --version given, the leftmost wins.
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      fputs(kHelp, stdout);
      return QUE_OK;
    }
    if (strcmp(argv[i], "--version") == 0) {
      printf("mindlot-que %s\n", MINDLOT_VERSION);
      return QUE_OK;
    }
  }
  // With no arguments cmd is an empty string rather than null, so the strcmp calls below stay
  // valid and match no subcommand.
  const char* cmd = argc > 1 ? argv[1] : "";
  if (strcmp(cmd, "build") == 0) {
    std::vector<std::string> paths, excludes;
    bool bad = false;
    for (int i = 2; i < argc; i++) {
      if (strcmp(argv[i], "--exclude") == 0) {
        // Steps on to the option's value; when --exclude is the last argument there is none, and
        // the build is refused.
        if (++i >= argc) {
          bad = true;
          break;
        }
        std::string list = argv[i];
        // Splits at the commas: for "a,b" (size 3) at goes 0, 2, 4, giving "a" and "b". As at may
        // equal the size, a trailing comma or an empty value adds an empty id.
        for (size_t at = 0; at <= list.size();) {
          size_t comma = list.find(',', at);
          if (comma == std::string::npos) comma = list.size();
          excludes.push_back(list.substr(at, comma - at));
          at = comma + 1;
        }
      } else {
        paths.push_back(argv[i]);
      }
    }
    // The last argument that is no option is DIR, wherever --exclude stands, so at least one
    // SOURCE must come before it.
    if (!bad && paths.size() >= 2) {
      std::string dir = paths.back();
      paths.pop_back();
      return quebuild(paths, dir, excludes);
    }
  }
  if (strcmp(cmd, "check") == 0) {
    std::vector<std::string> paths;
    unsigned share = QUE_SHARE_MAX;
    std::string review;
    bool bad = false;
    for (int i = 2; i < argc && !bad; i++) {
      if (strcmp(argv[i], "--review-before") == 0) {
        // The bounds test comes first, so quemonth is not handed the null that ends argv. If the
        // option is repeated, the last month counts.
        bad = ++i >= argc || !quemonth(argv[i]);
        if (!bad) review = argv[i];
      } else if (strcmp(argv[i], "--share") == 0) {
        // A missing value is scanned as empty text, again keeping the null at the end of argv out.
        Scan c = scantext(++i < argc ? argv[i] : "");
        c.spaces();
        int64_t v = 0;
        bad = !c.number(1, 100, &v, {0, 0, SIGN_ANY}) || !c.done();
        // Runs even when the value was refused; that does no harm, since share is used only if bad
        // is false.
        share = static_cast<unsigned>(v);
      } else {
        paths.push_back(argv[i]);
      }
    }
    if (!bad && !paths.empty()) return quecheck(paths, true, share, review);
  }
  if (strcmp(cmd, "import") == 0 && (argc == 3 || argc == 4))
    return queimport(argv[2], argc == 4 ? argv[3] : "");
  if (strcmp(cmd, "list") == 0 && argc >= 3) {
    // The exit codes rise with severity, so the largest one is kept: results 0, 2, 1 give 2. A
    // failing path does not stop the later ones from being listed.
    int worst = QUE_OK;
    for (int i = 2; i < argc; i++) {
      int r = quelist(argv[i]);
      if (r > worst) worst = r;
    }
    return worst;
  }
  // Tested first, or an empty command line would be reported as unknown command ''.
  if (argc < 2)
    quefail("no command given");
  else if (strcmp(cmd, "build") == 0)
    quefail("build takes SOURCE and DIR");
  else if (strcmp(cmd, "check") == 0)
    quefail("check takes DIR or SOURCE..., --share 1 to 100 and --review-before YYYY-MM");
  else if (strcmp(cmd, "import") == 0)
    quefail("import takes FILE.csv and at most one SOURCE to write");
  else if (strcmp(cmd, "list") == 0)
    quefail("list takes a DIR or SOURCE");
  else
    quefail("unknown command '%s'", cmd);
  fputs(kUsage, stderr);
  fputs("Try 'mindlot-que --help' for more information.\n", stderr);
  return QUE_USAGE;
}
