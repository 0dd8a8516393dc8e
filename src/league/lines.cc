// The line reader of the league's files.
#include "league/lines.h"

#include <cstdio>
#include <cstring>

#include "league/league.h"

bool Cursor::number(int n, long long lo, long long hi, long long* v) {
  int64_t x;
  // A minus is taken only in a free-width field whose range goes below zero; a fixed-width one (n
  // > 0) is digits alone.
  uint8_t sign = n == 0 && lo < 0 ? SIGN_MINUS : SIGN_NONE;
  if (!Scan::number(lo, hi, &x, {static_cast<uint8_t>(n), 18, sign})) return false;
  *v = x;
  return true;
}

// The digits must fill the rest of the line exactly, so a trailing blank fails it, and a to f in
// small letters are refused: "0000001F" gives 31, "0000001f" false.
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
  // On an empty line e equals p, and e[-1] would belong to the line before.
  if (e > p && e[-1] == '\r') e--;
  return e;
}

}  // namespace

// Works backwards: the end line is found and its CRC and count checked before the first line is
// looked at. p and end are set only after that, so a damaged file yields no field.
bool Lines::start(const char* bytes, size_t n, const char* kind, size_t max, int oldest) {
  Failure* err = failure;
  if (n == 0 || n > max || bytes[n - 1] != '\n')
    return err->say("%s", n > max ? "larger than a league file may be" : "cut short (no end line)");
  // The end line is the last line.
  const char* last = bytes + n - 1;
  while (last > bytes && last[-1] != '\n') last--;
  Cursor c{last, bytes + n - 1};
  if (c.end > c.p && c.end[-1] == '\r') c.end--;
  long long count;
  uint32_t crc;
  if (!c.lit('e') || !c.lit('n') || !c.lit('d') || !c.lit(' ') ||
      !c.number(0, 1, 0x7FFFFFFFL, &count) || !c.lit(' ') || !c.hex(&crc))
    return err->say("cut short (no end line)");
  // The sum runs over the raw bytes, CRs included, so a file whose line ends were converted after
  // it was written is refused.
  uint32_t sum = 0;
  if (!leaguecrc(&sum, bytes, static_cast<size_t>(last - bytes)))
    return err->say("not checked (%s)", oscrcproblem());
  if (sum != crc) return err->say("damaged (the CRC of the end line does not match)");
  uint32_t lines = 0;
  for (const char* s = bytes; s < last; s++)
    if (*s == '\n') lines++;
  if (lines != static_cast<uint32_t>(count))
    return err->say("damaged (%lu lines, the end line says %lld)",
                    static_cast<unsigned long>(lines), count);
  // Stopping at the end line keeps field() from ever returning it.
  p = bytes;
  end = last;
  const char* next;
  const char* e = lineend(p, end, &next);
  size_t klen = strlen(kind);
  char want[64];
  snprintf(want, sizeof want, "%s %d", kind, LEAGUE_VERSION);
  if (static_cast<size_t>(e - p) <= klen || memcmp(p, kind, klen) != 0 || p[klen] != ' ')
    return err->say("not a league file of this kind (no %s line)", kind);
  Cursor v{p + klen + 1, e};
  long long got;
  if (!v.number(0, oldest, LEAGUE_VERSION, &got) || !v.done())
    return err->say("of another version (%.*s; this system reads %s)",
                    static_cast<int>(e - p > 40 ? 40 : e - p), p, want);
  version = static_cast<int>(got);
  p = next;
  line = 1;
  return true;
}

// The blank must follow the name at once, so "past" does not match a "pastbbs" line. On false p
// stays put, and the caller may try another name on the same line.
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

bool Lines::fail(const char* what) {
  failure->at("", static_cast<int>(taken ? line : line + 1));
  return failure->fail("%s", what);
}

bool Lines::finish() {
  // Cleared so that a fail() after this names the leftover line, not the last one read.
  taken = false;
  return p >= end;
}
