// The tool's messages, its waits and the command-line reading, shared by
// every subcommand.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "hosttool.h"
#include "platform/platform.h"

namespace {
// Splits a command line into words and options, looks options up, checks numbers, and gives the
// tool one form of error message. parseargs does not judge option names; each command does that
// afterwards through option, hasoption or its own walk of the list. The waits are a shared
// variable that hostwaitsreset puts back to these values.
constexpr HostWaits kWaitsStart = {20000, 10000};
}  // namespace

HostWaits hostwaits = kWaitsStart;

void hostwaitsreset() {
  hostwaits = kWaitsStart;
}

void failf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("mindlot-host: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

int openown(const std::string& path, unsigned mode) {
  uint8_t stale;
  int h = osopen(path.c_str(), mode | OPEN_OWN, &stale);
  if (stale == STALE_OTHER) failf("%s %s", path.c_str(), STALE_REPLACED);
  return h;
}

Args parseargs(int argc, char** argv, const std::vector<std::string>& known_flags) {
  Args a;
  for (int i = 1; i < argc; i++) {
    std::string w = argv[i];
    if (w == "--help" || w == "-h") {
      // The size test leaves a bare "--" as a plain word, like "-x".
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
        // The next word is taken whatever it looks like, so "--flag -l" gives the value "-l".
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
  // No early exit, so the last of repeated options wins.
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
  // As strtol reads it: white space, a sign, digits, and nothing after.
  Scan c = scantext(text.c_str());
  c.spaces();
  int64_t v = 0;
  if (!c.number(lo, hi, &v, {0, 0, SIGN_ANY}) || !c.done()) {
    failf("%s must be a number from %ld to %ld, not \"%s\"", what, lo, hi, text.c_str());
    return false;
  }
  *value = static_cast<long>(v);
  return true;
}
