// The mindlot-host command: picks the subcommand and reads options.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "hosttool.h"

namespace {

// Turns the first argument into a call of one subcommand and passes its result back as the exit
// status. Help and version requests are answered here, before the table is searched.
const char kUsage[] =
    "Usage: mindlot-host COMMAND DIR [options]\n"
    "\n"
    "A small host for the Mindlot door: a host tree with nodes, users and\n"
    "message files, the door played in this terminal or over telnet.\n"
    "\n"
    "Commands:\n"
    "  init DIR [--nodes N]          create a host tree with N nodes (default 4)\n"
    "  play DIR [--node N] [--user NAME]\n"
    "                                play the door on node N in this terminal\n"
    "  serve DIR [--port P]          let telnet callers play (127.0.0.1:2323)\n"
    "  who DIR                       show every node\n"
    "  node DIR N [--status S] [--action A] [--user U] [--flag F]\n"
    "                                show or change a node's record\n"
    "  send DIR --node N|--user U TEXT\n"
    "                                leave a message for a node or a user\n"
    "  interrupt DIR N               ask the door on node N to end\n"
    "  passwd DIR USER [--password PW]\n"
    "                                set the password a user logs on with\n"
    "  unlock DIR --user U|--address ADDR\n"
    "                                lift a lockout after wrong passwords\n"
    "\n"
    "Run mindlot-host COMMAND --help for the options of a command;\n"
    "mindlot-host --version shows the version.\n";

}  // namespace

int main(int argc, char** argv) {
  // A write past a file size limit fails (EFBIG) and is reported as the
  // write error it is, as on a full disk, instead of ending the tool.
  std::signal(SIGXFSZ, SIG_IGN);
  // A new subcommand needs a row here and its own text in kUsage, which is not built from this
  // table.
  struct {
    const char* name;
    int (*run)(int, char**);
  } kCommands[] = {
      {"init", cmdinit},     {"play", cmdplay}, {"serve", cmdserve},         {"who", cmdwho},
      {"node", cmdnode},     {"send", cmdsend}, {"interrupt", cmdinterrupt}, {"passwd", cmdpasswd},
      {"unlock", cmdunlock},
  };
  // The count is tested first, so argv[1] is not compared when no command was given. That case is
  // a usage error on stderr; help that was asked for goes to stdout and succeeds.
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
      strcmp(argv[1], "help") == 0) {
    fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? HOST_USAGE : HOST_OK;
  }
  if (strcmp(argv[1], "--version") == 0) {
    printf("mindlot-host %s\n", MINDLOT_VERSION);
    return HOST_OK;
  }
  // Names must match whole and in the same case. The subcommand sees its own name as argv[0]:
  // "mindlot-host init t --nodes 2" has argc 5 here and reaches cmdinit with argc 4 and "t" as
  // argv[1].
  for (const auto& c : kCommands)
    if (strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  failf("unknown command \"%s\"; run mindlot-host --help", argv[1]);
  return HOST_USAGE;
}
