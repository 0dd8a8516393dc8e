// FTN addresses: the one reader and writer of their text form.
#include "session/ftnaddr.h"

#include <cstdio>
#include <cstring>

#include "session/scan.h"

namespace {

// One to five decimal digits at s[*at] up to a byte that is not one, lo
// to 65535.
bool part(const char* s, size_t n, size_t* at, uint32_t lo, uint16_t* v) {
  Scan c{s + *at, s + n};
  int64_t x;
  // Leading zeros count toward the five digits, so 00001 passes and 000001 does not. On failure
  // *at stays where it was.
  if (!c.number(lo, 65535, &x, {0, 5, SIGN_NONE})) return false;
  *at = static_cast<size_t>(c.p - s);
  *v = static_cast<uint16_t>(x);
  return true;
}

bool domainchar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

bool parseftn(const char* s, size_t n, FtnAddr* a) {
  // Parsed into a zeroed copy, so *a is untouched when a later part fails, and an absent point or
  // domain reads as 0 or "".
  FtnAddr r{};
  size_t at = 0;
  // The at >= n test comes before s[at++], since s need not end in a zero byte.
  if (!part(s, n, &at, 1, &r.zone) || at >= n || s[at++] != ':') return false;
  if (!part(s, n, &at, 0, &r.net) || at >= n || s[at++] != '/') return false;
  if (!part(s, n, &at, 0, &r.node)) return false;
  if (at < n && s[at] == '.') {
    at++;
    // A dot needs a digit after it: 2:5/6. fails, while 2:5/6.0 equals 2:5/6.
    if (!part(s, n, &at, 0, &r.point)) return false;
  }
  if (at < n && s[at] == '@') {
    at++;
    size_t len = n - at;
    // At most 20 characters, so the last byte of domain keeps the zero from r{} as its terminator.
    if (len == 0 || len >= sizeof r.domain) return false;
    for (size_t i = at; i < n; i++)
      if (!domainchar(s[i])) return false;
    memcpy(r.domain, s + at, len);
    at = n;
  }
  if (at != n) return false;
  *a = r;
  return true;
}

void formatftn(const FtnAddr& a, char* out, size_t size) {
  if (a.point)
    snprintf(out, size, "%u:%u/%u.%u", static_cast<unsigned>(a.zone), static_cast<unsigned>(a.net),
             static_cast<unsigned>(a.node), static_cast<unsigned>(a.point));
  else
    snprintf(out, size, "%u:%u/%u", static_cast<unsigned>(a.zone), static_cast<unsigned>(a.net),
             static_cast<unsigned>(a.node));
}

bool sameftn(const FtnAddr& a, const FtnAddr& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}
