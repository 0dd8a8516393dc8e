// What the commands of mindlot-que share: the tool's error line, the host
// path of a door file, and the reading of a file and of MINDLOT.CFG.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "que.h"
#include "session/session.h"

void quefail(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("mindlot-que: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

// False with *found false means there is no such file and nothing is printed; false with *found
// true means the message is already out. configtext falls back on defaults only in the first case.
bool queread(const std::string& path, std::string* text, bool* found) {
  text->clear();
  *found = false;
  FileHandle f(osopen(path.c_str(), OPEN_READ | SHARE_DENY_NONE));
  if (!f.ok()) {
    int e = oserror();
    if (e == DOSERR_FILE_NOT_FOUND || e == DOSERR_PATH_NOT_FOUND) return false;
    *found = true;
    quefail("cannot read %s: %s", path.c_str(), oserrortext(e));
    return false;
  }
  *found = true;
  long n = oslength(f.h);
  if (n < 0) {
    quefail("cannot read %s: %s", path.c_str(), oserrortext(oserror()));
    return false;
  }
  text->resize(static_cast<size_t>(n));
  // An empty file succeeds without a read; a read shorter than the length fails, so part of a file
  // never passes for the whole.
  if (n > 0 && osread(f.h, text->data(), text->size()) != n) {
    quefail("cannot read %s: %s", path.c_str(), oserrortext(oserror()));
    return false;
  }
  return true;
}

std::string queutf8(const std::string& cp437) {
  std::string s;
  // Without the cast, bytes from 0x80 up would be negative where char is signed.
  for (char c : cp437) s += cp437utf8(static_cast<uint8_t>(c));
  return s;
}

std::string quepath(const std::string& dir, const char* dosname) {
  std::string dos = dir;
  // An empty dir gets no slash, which would point the name at the root.
  if (!dos.empty() && dos.back() != '/' && dos.back() != '\\') dos += '/';
  dos += dosname;
  char real[4096];
  if (!osresolve(dos.c_str(), real, sizeof real)) return dos;
  return real;
}

bool readcfg(const std::string& dir, std::string* path, int32_t values[QUE_CFG_VALUES]) {
  *path = quepath(dir, "MINDLOT.CFG");
  TextFile f;
  if (!textopen(f, path->c_str())) {
    quefail("cannot open %s", path->c_str());
    return false;
  }
  char line[256] = "";
  for (int i = 0; i < QUE_CFG_VALUES; i++) {
    // line is not cleared between turns, so in a short file a missing line repeats the value
    // before it, as in the door.
    textgets(f, line, 81);
    values[i] = decimal(line);
  }
  textclose(f);
  return true;
}
