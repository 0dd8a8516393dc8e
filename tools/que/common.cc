// What the commands of mindlot-que share: the tool's error line and the
// host path of a door file.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "que.h"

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
