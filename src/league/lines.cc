// The line reader of the league's files.
#include "league/lines.h"

#include <cstdio>
#include <cstring>

#include "league/league.h"

bool Cursor::number(int n, long long lo, long long hi, long long* v) {
  int64_t x;
  uint8_t sign = n == 0 && lo < 0 ? SIGN_MINUS : SIGN_NONE;
  if (!Scan::number(lo, hi, &x, {static_cast<uint8_t>(n), 18, sign})) return false;
  *v = x;
  return true;
}

bool Cursor::hex(uint32_t* v) {
  if (size() != 8) return false;
  uint32_t x = 0;
  for (int i = 0; i < 8; i++) {
    char c = p[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    x = x << 4 | static_cast<uint32_t>(d);
  }
  *v = x;
  p = end;
  return true;
}

bool Cursor::word(Cursor* w) {
  return upto(' ', w);
}

namespace {

// The end of the line at p: the LF, or the CR of a CR LF.
const char* lineend(const char* p, const char* end, const char** next) {
  const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
  const char* e = lf ? lf : end;
  *next = lf ? lf + 1 : end;
  if (e > p && e[-1] == '\r') e--;
  return e;
}

}  // namespace

bool Lines::start(const char* bytes, size_t n, const char* kind, char* err, size_t errsize,
                  size_t max, int oldest) {
  if (n == 0 || n > max || bytes[n - 1] != '\n') {
    snprintf(err, errsize, "%s",
             n > max ? "larger than a league file may be" : "cut short (no end line)");
    return false;
  }
  // The end line is the last line.
  const char* last = bytes + n - 1;
  while (last > bytes && last[-1] != '\n') last--;
  Cursor c{last, bytes + n - 1};
  if (c.end > c.p && c.end[-1] == '\r') c.end--;
  long long count;
  uint32_t crc;
  if (!c.lit('e') || !c.lit('n') || !c.lit('d') || !c.lit(' ') ||
      !c.number(0, 1, 0x7FFFFFFFL, &count) || !c.lit(' ') || !c.hex(&crc)) {
    snprintf(err, errsize, "cut short (no end line)");
    return false;
  }
  uint32_t sum = 0;
  if (!leaguecrc(&sum, bytes, static_cast<size_t>(last - bytes))) {
    snprintf(err, errsize, "not checked (%s)", oscrcproblem());
    return false;
  }
  if (sum != crc) {
    snprintf(err, errsize, "damaged (the CRC of the end line does not match)");
    return false;
  }
  uint32_t lines = 0;
  for (const char* s = bytes; s < last; s++)
    if (*s == '\n') lines++;
  if (lines != static_cast<uint32_t>(count)) {
    snprintf(err, errsize, "damaged (%lu lines, the end line says %lld)",
             static_cast<unsigned long>(lines), count);
    return false;
  }
  p = bytes;
  end = last;
  const char* next;
  const char* e = lineend(p, end, &next);
  size_t klen = strlen(kind);
  char want[64];
  snprintf(want, sizeof want, "%s %d", kind, LEAGUE_VERSION);
  if (static_cast<size_t>(e - p) <= klen || memcmp(p, kind, klen) != 0 || p[klen] != ' ') {
    snprintf(err, errsize, "not a league file of this kind (no %s line)", kind);
    return false;
  }
  Cursor v{p + klen + 1, e};
  long long got;
  if (!v.number(0, oldest, LEAGUE_VERSION, &got) || !v.done()) {
    snprintf(err, errsize, "of another version (%.*s; this system reads %s)",
             static_cast<int>(e - p > 40 ? 40 : e - p), p, want);
    return false;
  }
  version = static_cast<int>(got);
  p = next;
  line = 1;
  return true;
}

bool Lines::field(const char* name, Cursor* rest) {
  taken = false;
  if (p >= end) return false;
  const char* next;
  const char* e = lineend(p, end, &next);
  size_t len = strlen(name);
  if (static_cast<size_t>(e - p) <= len || memcmp(p, name, len) != 0 || p[len] != ' ') return false;
  rest->p = p + len + 1;
  rest->end = e;
  p = next;
  line++;
  taken = true;
  return true;
}

bool Lines::fail(const char* what, char* err, size_t errsize) {
  // The line at fault: the one just read, or the next, which was not.
  snprintf(err, errsize, "line %lu: %s", static_cast<unsigned long>(taken ? line : line + 1), what);
  return false;
}

bool Lines::finish(char* err, size_t errsize) {
  if (p >= end) return true;
  taken = false;
  return fail("a line that is not understood", err, errsize);
}
