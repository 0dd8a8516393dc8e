// The scanner that the readers of the door's, the host's and the league's
// files take their lines apart with: blanks, words and decimal numbers over
// a span of bytes, never read past its end. Each reader keeps its format
// by the form it asks a number in (how many digits, which sign, what
// range), so one scanner reads them all as each always has.
#pragma once

#include <cstddef>
#include <cstdint>

// A blank between the words of a line: space, tab, or the CR of a CR LF
// line end.
inline bool lineblank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The sign a number may have.
enum : uint8_t {
  SIGN_NONE = 0,   // digits only
  SIGN_MINUS = 1,  // an optional '-'
  SIGN_ANY = 2,    // an optional '-' or '+'
};

// How a number is written.
struct NumberForm {
  uint8_t digits = 0;  // exactly this many digits, when not 0
  uint8_t most = 0;    // at most this many, when not 0 (leading zeros count)
  uint8_t sign = SIGN_NONE;
};

// A cursor over the bytes [p, end) of one line.
struct Scan {
  const char* p = nullptr;
  const char* end = nullptr;

  size_t size() const { return static_cast<size_t>(end - p); }
  bool done() const { return p == end; }
  // Takes c when it is next.
  bool lit(char c) {
    if (p >= end || *p != c) return false;
    p++;
    return true;
  }
  // Passes over blanks (lineblank).
  void blanks();
  // Passes over white space as C's isspace has it: space, and \t to \r.
  void spaces();
  // Cuts blanks at both ends.
  void trim();
  // Blanks, then the word up to the next blank or the end; false, with
  // only the blanks taken, when the line has no more words.
  bool word(Scan* w);
  // The bytes before the next c, and the c; false, nothing taken, when
  // there are none or no c follows.
  bool upto(char c, Scan* w);
  // The decimal digits next, as many as there are; their count, and their
  // value as 64 bits keep it (wrapping).
  size_t digits(uint64_t* v);
  // A decimal number in form, from lo to hi; false, nothing taken, when
  // the next bytes are not one (no digit, the wrong count of digits,
  // digits following the most, a value past the range or past 64 bits).
  bool number(int64_t lo, int64_t hi, int64_t* v, NumberForm form = {});
};

// A scan of the text of a C string.
Scan scantext(const char* s);
// True when the n bytes at s are lower, a word in lower case, in any
// letter case (ASCII letters; the rest byte for byte).
bool isword(const char* s, size_t n, const char* lower);

// Here, to be inlined with each reader's form: a hub reads its whole
// table through it, a number at a time.
inline bool Scan::number(int64_t lo, int64_t hi, int64_t* v, NumberForm form) {
  const char* s = p;
  bool neg = false;
  if (form.sign != SIGN_NONE && s < end) {
    if (*s == '-')
      neg = true, s++;
    else if (*s == '+' && form.sign == SIGN_ANY)
      s++;
  }
  const char* first = s;
  // The magnitude of the lowest 64-bit number: a run of digits past it is
  // past every range, however it would wrap. Eighteen digits cannot reach
  // it; each one after them is checked (x * 10 + d > kMost, without a
  // division).
  constexpr uint64_t kMost = uint64_t{1} << 63, kTenth = kMost / 10, kLast = kMost % 10;
  uint64_t x = 0;
  const char* safe = end - s > 18 ? s + 18 : end;
  while (s < safe && static_cast<unsigned char>(*s - '0') < 10)
    x = x * 10 + static_cast<unsigned>(*s++ - '0');
  bool over = false;
  while (s < end && static_cast<unsigned char>(*s - '0') < 10) {
    unsigned d = static_cast<unsigned>(*s++ - '0');
    over = over || x > kTenth || (x == kTenth && d > kLast);
    x = x * 10 + d;
  }
  size_t n = static_cast<size_t>(s - first);
  if (n == 0 || (form.digits && n != form.digits) || (form.most && n > form.most)) return false;
  if (over || (!neg && x == kMost)) return false;
  int64_t value = static_cast<int64_t>(neg ? 0 - x : x);
  if (value < lo || value > hi) return false;
  *v = value;
  p = s;
  return true;
}
