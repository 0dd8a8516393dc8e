// The door's log: the one writer of its lines, the rolling to FILE.1 past
// log_size, and the start-up failures that also go to standard error. The
// format is in log.h.
#include "session/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "session/session.h"
#include "session/settings.h"

LogState logstate;

namespace {

// Control bytes (and a Ctrl-A code with its letter) out of a caller's
// message: each run of them, line ends included, becomes one "; ", none at
// the ends.
void plainmessage(const char* in, char* out, size_t size) {
  size_t n = 0;
  bool gap = false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p && n + 3 < size;
       p++) {
    if (*p == 1 && p[1]) {
      p++;
      continue;
    }
    if (*p < 0x20 || *p == 0x7F) {
      gap = n > 0;
      continue;
    }
    if (gap) {
      out[n++] = ';';
      out[n++] = ' ';
      gap = false;
    }
    if (*p == '"' || *p == '\\') out[n++] = '\\';
    out[n++] = static_cast<char>(*p);
  }
  out[n] = 0;
}

}  // namespace

void logreset() {
  memset(&logstate, 0, sizeof logstate);
}

void logending(uint8_t how) {
  if (logstate.ending == END_UNKNOWN) logstate.ending = how;
}

void logname(const char* name, char* out, size_t size) {
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) {
    char one[2] = {static_cast<char>(*p), 0};
    const char* u = *p >= 0x80 ? cp437utf8(*p) : one;
    if (*p < 0x20 || *p == 0x7F) u = "?";
    if (*p == '"') u = "\\\"";
    if (*p == '\\') u = "\\\\";
    size_t len = strlen(u);
    if (n + len >= size) break;
    memcpy(out + n, u, len);
    n += len;
  }
  out[n] = 0;
}

void logline(const char* fmt, ...) {
  if (!settings.log[0]) return;
  char text[1024];
  DateTime t;
  clockdate(&t);
  int n = snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d node ", t.year, t.month, t.day,
                   t.hour, t.minute, t.second);
  if (session.node_num)
    n += snprintf(text + n, sizeof text - static_cast<size_t>(n), "%u ",
                  static_cast<unsigned>(session.node_num));
  else
    n += snprintf(text + n, sizeof text - static_cast<size_t>(n), "- ");
  va_list ap;
  va_start(ap, fmt);
  int w = vsnprintf(text + n, 900, fmt, ap);
  va_end(ap);
  size_t len = static_cast<size_t>(n) + (w < 0 ? 0 : w >= 900 ? 899 : static_cast<size_t>(w));
  // One line, whatever the text held: no caller's byte can begin another.
  for (size_t i = static_cast<size_t>(n); i < len; i++)
    if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) text[i] = '?';
  text[len++] = '\n';
  if (osappendlog(settings.log, text, len, long{settings.log_size} * 1024) || logstate.failed)
    return;
  logstate.failed = true;
  char say[SETTINGS_PATH_MAX + 160], full[4096];
  osfullpath(settings.log, full, sizeof full);
  snprintf(say, sizeof say, "mindlot: the log %.200s cannot be written: %s\n", full,
           oserrortext(oserror()));
  osstderr(say);
}

void logstartfailure(const char* file, const char* message) {
  if (logstate.failure_said) return;
  logstate.failure_said = true;
  char text[3000], full[1024], cwd[1024];
  plainmessage(message, text, sizeof text);
  if (!oscwd(cwd, sizeof cwd)) snprintf(cwd, sizeof cwd, "(unknown)");
  full[0] = 0;
  if (file) osfullpath(file, full, sizeof full);
  logline("failed message=\"%s\" file=\"%s\" cwd=\"%s\"", text, full, cwd);
  char say[5200];
  if (file)
    snprintf(say, sizeof say, "mindlot: %s (file %s; working directory %s)\n", text, full, cwd);
  else
    snprintf(say, sizeof say, "mindlot: %s (working directory %s)\n", text, cwd);
  conflush();  // the caller's copy first, where the two share a screen
  osstderr(say);
}
