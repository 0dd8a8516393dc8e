// The signature that ends every league file, and keys as text. A file is
// its lines up to and including the `end` line, then one more line
//   sig HEX        128 hexadecimal digits: the Ed25519 signature of every
//                  byte before this line by the maker's secret key
// so a file proves which system made it, whoever carried it: a packet is
// checked with the key the hub's settings give for the member it names,
// a table with the hub's key in the member's settings.
#include <cstdio>
#include <cstring>

#include "league/league.h"

namespace {

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr size_t kSigLine = 4 + 2 * SIGN_SIZE + 1;  // "sig " HEX "\n"

}  // namespace

bool parsekey(const char* s, size_t n, uint8_t* key, size_t size) {
  if (n != 2 * size) return false;
  for (size_t i = 0; i < size; i++) {
    int hi = hexdigit(s[2 * i]), lo = hexdigit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    key[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

void formatkey(const uint8_t* key, size_t size, char* out, size_t outsize) {
  size_t at = 0;
  for (size_t i = 0; i < size && at + 2 < outsize; i++, at += 2)
    snprintf(out + at, outsize - at, "%02X", static_cast<unsigned>(key[i]));
  if (outsize) out[at < outsize ? at : outsize - 1] = 0;
}

bool leaguesign(LeagueBuf& b, const uint8_t* sk) {
  uint8_t sig[SIGN_SIZE];
  if (b.failed || !ossign(sig, b.bytes.get(), b.len, sk)) {
    b.failed = true;
    return false;
  }
  char hex[2 * SIGN_SIZE + 1];
  formatkey(sig, sizeof sig, hex, sizeof hex);
  bufprintf(b, "sig %s\n", hex);
  return !b.failed;
}

size_t leagueunsigned(const char* bytes, size_t n) {
  // The last line, which ends the file with its LF.
  if (n < kSigLine || bytes[n - 1] != '\n') return n;
  const char* line = bytes + n - kSigLine;
  if (memcmp(line, "sig ", 4) != 0 || (n > kSigLine && line[-1] != '\n')) return n;
  return n - kSigLine;
}

LeagueSigned leaguesigned(const char* bytes, size_t n, const uint8_t* pk, size_t* body) {
  if (leagueunsigned(bytes, n) == n) return SIGNED_NONE;
  const char* line = bytes + n - kSigLine;
  uint8_t sig[SIGN_SIZE];
  if (!parsekey(line + 4, 2 * SIGN_SIZE, sig, sizeof sig)) return SIGNED_NONE;
  *body = n - kSigLine;
  if (!osverify(sig, bytes, *body, pk)) return ossignproblem()[0] ? SIGNED_UNCHECKED : SIGNED_BAD;
  return SIGNED_GOOD;
}
