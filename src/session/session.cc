// The session: its reset, the carrier address the host may leave in
// INTRSBBS.DAT, and the number and text parsing behind every reader.
#include "session/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "session/dropfile.h"

// Keeps the one session record, puts it back to its start state, and parses the numbers and text
// that hosts leave in files. readcarrier needs node_dir filled first; it passes the first line of
// INTRSBBS.DAT through decimal and overwrites carrier_addr, so it must run after the drop file has
// supplied that address.
SessionData session;

void sessionreset() {
  dropfree(&session);
  // Before the first reset the record is all zero, so handle 0 has to count as no file here, just
  // as -1 does later.
  if (session.node_handle > 0) osclose(session.node_handle);
  memset(&session, 0, sizeof session);
  session.node_handle = -1;
}

int32_t decimal(const char* s) {
  Scan c = scantext(s);
  c.spaces();
  bool neg = c.lit('-');
  if (!neg) c.lit('+');
  uint64_t v;
  c.digits(&v);
  uint32_t low = static_cast<uint32_t>(v);
  // Negating in unsigned arithmetic wraps without overflow: "-1" gives 0 - 1 = 0xFFFFFFFF, which
  // is -1.
  return static_cast<int32_t>(neg ? 0u - low : low);
}

void trimright(char* s) {
  char* tab = strchr(s, '\t');
  if (tab) *tab = 0;
  size_t n = strlen(s);
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) >= 1 &&
         static_cast<unsigned char>(s[n - 1]) <= 32)
    n--;
  s[n] = 0;
}

uint32_t hextoul(const char* s) {
  uint32_t v = 0;
  for (; (*s | 0x20) != 0x20; s++) {
    unsigned char c = static_cast<unsigned char>(*s);
    // Letters have bit 0x40 set and low bits from 1, so 'F' (0x46) gives 6 + 9 = 15, in either
    // case.
    v = v * 16 + (c & 0x0F) + ((c & 0x40) ? 9 : 0);
  }
  return v;
}

char* ultocomma(uint32_t value, char* dest) {
  char digits[11];
  int n = snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(value));
  // For 1234567, n is 7 and commas is 2, so the text takes 9 characters.
  int commas = (n - 1) / 3;
  int out_len = n + commas;
  dest[out_len] = 0;
  int o = out_len - 1;
  for (int i = n - 1, k = 0; i >= 0; i--, k++) {
    if (k > 0 && k % 3 == 0) dest[o--] = ',';
    dest[o--] = digits[i];
  }
  return dest;
}

void openfailure(Failure* err, const char* path) {
  ShownPath shown(path);
  err->say("Can't open %s\n%s: %s\n", shown.text, shown.text, oserrortext(oserror()));
}

bool readcarrier(Failure* err) {
  char path[128];
  joincut(path, sizeof path, session.node_dir, "INTRSBBS.DAT");
  if (!osfind(path, nullptr)) return true;
  {
    TextFile f;
    if (!textattach(f, osopen(path, OPEN_READ | SHARE_DENY_WRITE), false)) {
      openfailure(err, path);
      return false;
    }
    char line[81];
    // Without a first line the drop file's address stands.
    if (textgets(f, line, sizeof line)) session.carrier_addr = static_cast<uint32_t>(decimal(line));
  }
  osremove(path);
  return true;
}

bool samecaller(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (!x) return true;
  }
}
