// The mindlot-host command: picks the subcommand and reads options.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosttool.h"

namespace {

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
    "\n"
    "Run mindlot-host COMMAND --help for the options of a command.\n";

}  // namespace

void failf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("mindlot-host: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

Args parseargs(int argc, char** argv, const std::vector<std::string>& known_flags) {
  Args a;
  for (int i = 1; i < argc; i++) {
    std::string w = argv[i];
    if (w == "--help" || w == "-h") {
      a.help = true;
    } else if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
      std::string name = w.substr(2), value;
      size_t eq = name.find('=');
      bool is_flag = false;
      for (const auto& f : known_flags) is_flag |= f == name;
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      } else if (!is_flag) {
        if (i + 1 >= argc) {
          failf("option --%s needs a value", name.c_str());
          a.ok = false;
          break;
        }
        value = argv[++i];
      }
      a.options.push_back({name, value});
    } else {
      a.words.push_back(w);
    }
  }
  return a;
}

std::string option(const Args& a, const char* name, const char* fallback) {
  std::string v = fallback;
  for (const auto& o : a.options)
    if (o.first == name) v = o.second;
  return v;
}

bool hasoption(const Args& a, const char* name) {
  for (const auto& o : a.options)
    if (o.first == name) return true;
  return false;
}

bool numberarg(const std::string& text, const char* what, long lo, long hi, long* value) {
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || v < lo || v > hi) {
    failf("%s must be a number from %ld to %ld, not \"%s\"", what, lo, hi, text.c_str());
    return false;
  }
  *value = v;
  return true;
}

int main(int argc, char** argv) {
  struct {
    const char* name;
    int (*run)(int, char**);
  } kCommands[] = {
      {"init", cmdinit}, {"play", cmdplay}, {"serve", cmdserve},         {"who", cmdwho},
      {"node", cmdnode}, {"send", cmdsend}, {"interrupt", cmdinterrupt},
  };
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
      strcmp(argv[1], "help") == 0) {
    fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? HOST_USAGE : HOST_OK;
  }
  for (const auto& c : kCommands)
    if (strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  failf("unknown command \"%s\"; run mindlot-host --help", argv[1]);
  return HOST_USAGE;
}
