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
