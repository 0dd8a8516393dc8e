// The scanner of blanks, words and numbers.
#include "session/scan.h"

#include <cstring>

void Scan::blanks() {
  while (p < end && lineblank(*p)) p++;
}

void Scan::spaces() {
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) p++;
}

void Scan::trim() {
  // A line of blanks only leaves p at end here, so the loop below stops at once and the span is
  // empty.
  blanks();
  while (end > p && lineblank(end[-1])) end--;
}

bool Scan::word(Scan* w) {
  blanks();
  if (done()) return false;
  w->p = p;
  while (p < end && !lineblank(*p)) p++;
  w->end = p;
  return true;
}

bool Scan::upto(char c, Scan* w) {
  const char* s = p;
  while (s < end && *s != c) s++;
  if (s == p || s == end) return false;
  w->p = p;
  w->end = s;
  // Steps over c as well: upto with ':' on a:b gives a and leaves b.
  p = s + 1;
  return true;
}

size_t Scan::digits(uint64_t* v) {
  const char* s = p;
  // Twenty digits or more can wrap x, so a caller that needs the true value must bound the count
  // returned.
  uint64_t x = 0;
  while (s < end && *s >= '0' && *s <= '9') x = x * 10 + static_cast<uint64_t>(*s++ - '0');
  size_t n = static_cast<size_t>(s - p);
  p = s;
  *v = x;
  return n;
}

Scan scantext(const char* s) {
  return Scan{s, s + strlen(s)};
}

bool isword(const char* s, size_t n, const char* lower) {
  // Equal lengths first, so lower[i] below stays within the word.
  if (strlen(lower) != n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != lower[i]) return false;
  }
  return true;
}
