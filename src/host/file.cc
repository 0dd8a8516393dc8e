// Opening files shared with other nodes, the idle wait between attempts,
// and whole files read and shown.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "platform/platform.h"
#include "session/log.h"
#include "term/input.h"
#include "term/output.h"

// The DOS answers that mean the file is held by another node or its access
// is refused for now; only these are retried.
static bool refused(int err) {
  switch (err) {
    case 5:   // access denied
    case 12:  // invalid access
    case 16:
    case 32:  // sharing violation
    case 33:  // lock violation
    case 65:  // network access denied
      return true;
    default:
      return false;
  }
}

int nopen(const char* path, unsigned access) {
  // Readers share with readers and keep writers out; any other access is
  // exclusive. The share lock lasts as long as the handle.
  unsigned plain = access & OPEN_ACCESS_MASK;
  unsigned share = plain == NOPEN_READ ? SHARE_DENY_WRITE : SHARE_DENY_ALL;
  unsigned mode = plain | share | (access & (OPEN_CREATE | OPEN_APPEND | OPEN_OWN));
  int count = 0;
  int h;
  for (;;) {
    uint8_t stale;
    h = osopen(path, mode, &stale);
    notestale(path, stale);
    if (h >= 0 || !refused(oserror())) break;
    if (++count >= 51) break;
    if (count > 10) {
      waitms(50);
      checkhangup();  // a caller who has gone waits for nothing
    }
  }
  if (count >= 26 && count <= 50)
    printcoded("\r\nNOPEN COLLISION - File: %s Count: %d\r\n", path, count);
  if (count >= 51) putcoded("\a\r\nNOPEN: ACCESS DENIED\r\n\a");
  // The callers' own messages name the file; the cause is told where they
  // would not guess it.
  if (h < 0 && (oserror() == DOSERR_NOT_A_FILE || oserror() == DOSERR_OPEN_TO_OTHERS)) saywhy(path);
  return h;
}

void notestale(const char* path, uint8_t stale) {
  if (stale == STALE_OTHER) logline("%s %s", path, STALE_REPLACED);
}

void saywhy(const char* path, int err) {
  if (err == DOSERR_NONE) return;
  ShownPath shown(path);
  // The sysop reads it in the log too: the caller may not pass it on.
  if (err == DOSERR_NOT_A_FILE || err == DOSERR_OPEN_TO_OTHERS)
    logline("%s: %s", shown.text, oserrortext(err));
  printcoded("\r\n%s: %s\r\n", shown.text, oserrortext(err));
}

// The platform cannot run interrupt handlers, so the wait counts timer ticks
// itself and sleeps between looking at them: each look sleeps until about
// the next tick is due, so the processor is given away for the whole wait.
// A break (SIGINT, through onbreak) sets aborted and ends the wait early.
void waitms(uint16_t ms) {
  uint32_t limit = ms > 30000 ? 30000 : ms;
  limit = limit > 10 ? limit - 10 : 0;
  uint32_t n = limit / 55;
  uint32_t base = clockticks();
  uint32_t passed = 0;
  uint8_t aborted_before = kbd.aborted;
  for (;;) {
    if (kbd.aborted && !aborted_before) return;
    sleepms(20);
    uint32_t now = clockticks();
    if (now == base) continue;
    if (now < base) {  // midnight: the count starts again
      base = now;
      continue;
    }
    uint32_t d = now - base;
    base = now;
    if (d >= 127) return;  // the clock jumped
    passed += d;
    if (passed > n) return;
  }
}

FileText readfile(int handle) {
  FileText ft{};
  ft.length = oslength(handle);
  if (ft.length < 0) ft.length = 0;
  ft.size = static_cast<unsigned long>(ft.length) + 1;
  ft.text = static_cast<char*>(malloc(ft.size));
  if (!ft.text) return ft;
  ft.got = osread(handle, ft.text, static_cast<size_t>(ft.length));
  // A failed read leaves nothing of the file, never more than was read.
  ft.text[ft.got > 0 ? ft.got : 0] = 0;
  return ft;
}

int fileexists(const char* path) {
  return osfind(path, nullptr) ? 1 : 0;
}

int32_t filesize(const char* path) {
  FindInfo fi;
  if (!osfind(path, &fi)) return -1;
  return static_cast<int32_t>(fi.size);
}

void printfile(char* path) {
  for (char* p = path; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  emitchar('\n');
  FileHandle f(nopen(path, NOPEN_READ));
  if (!f.ok()) {
    printcoded("File not Found: %s\r\n", path);
    return;
  }
  FileText ft = readfile(f.h);
  f.close();
  if (!ft.text) {
    printcoded("\a\r\nPRINTFILE: Error allocating %lu bytes of memory for %s.\r\n", ft.size, path);
    return;
  }
  putcoded(ft.text);
  kbd.aborted = 0;
  free(ft.text);
}
