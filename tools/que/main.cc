// The mindlot-que command line: picks the subcommand.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "que.h"

namespace {

const char kUsage[] =
    "Usage: mindlot-que build SOURCE DIR\n"
    "       mindlot-que check DIR\n";

const char kHelp[] =
    "\n"
    "Writes and checks the question files of the Mindlot door.\n"
    "\n"
    "  build SOURCE DIR  write one question file DIR/QUE/n.QUE for each question\n"
    "                    of SOURCE, numbered from 1, and set the number of\n"
    "                    question files (line 2) in DIR/MINDLOT.CFG; a new\n"
    "                    MINDLOT.CFG gets 10 points, 64K bonus and file names\n"
    "                    shown to sysops. Nothing is written if SOURCE has errors.\n"
    "  check DIR         read DIR/MINDLOT.CFG and the question files it counts\n"
    "                    the way the door does, and report as FILE:LINE every\n"
    "                    line the door would show wrongly.\n"
    "\n"
    "SOURCE is a text file in UTF-8. Lines starting with # are comments; blank\n"
    "lines separate questions. A question is a line \"Q <question>\" followed by\n"
    "four answers, each \"* <answer>\" for the right one or \"- <answer>\" for a\n"
    "wrong one. Each text fits in 79 characters of code page 437.\n"
    "\n"
    "Exit status: 0 when all is well, 1 when SOURCE has errors or DIR has\n"
    "faults, 2 for bad arguments or a file that cannot be read or written.\n";

}  // namespace

void quefail(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("mindlot-que: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

std::string quepath(const std::string& dir, const char* dosname) {
  std::string dos = dir;
  if (!dos.empty() && dos.back() != '/' && dos.back() != '\\') dos += '/';
  dos += dosname;
  char real[4096];
  if (!osresolve(dos.c_str(), real, sizeof real)) return dos;
  return real;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      fputs(kHelp, stdout);
      return QUE_OK;
    }
  }
  const char* cmd = argc > 1 ? argv[1] : "";
  if (strcmp(cmd, "build") == 0 && argc == 4) return quebuild(argv[2], argv[3]);
  if (strcmp(cmd, "check") == 0 && argc == 3) return quecheck(argv[2]);
  if (argc < 2)
    quefail("no command given");
  else if (strcmp(cmd, "build") == 0)
    quefail("build takes SOURCE and DIR");
  else if (strcmp(cmd, "check") == 0)
    quefail("check takes DIR");
  else
    quefail("unknown command '%s'", cmd);
  fputs(kUsage, stderr);
  fputs("Try 'mindlot-que --help' for more information.\n", stderr);
  return QUE_USAGE;
}
