// Little-endian fields of the files the door and the host tool keep in
// blocks of their own, the check that seals each block, and the plain
// copies of text that put the start's paths together.
#include <cstring>

#include "platform/platform.h"

void putle(uint8_t* p, uint64_t v, size_t bytes) {
  for (size_t i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t getle(const uint8_t* p, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

uint32_t fnv1a(const void* p, size_t n, uint32_t h) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 16777619u;
  return h;
}

namespace {

// Appends src to dst, which holds *len bytes, as far as size allows.
void putcut(char* dst, size_t size, size_t* len, const char* src) {
  size_t room = size - 1 - *len;
  size_t n = strnlen(src, room);
  memcpy(dst + *len, src, n);
  *len += n;
}

}  // namespace

void joincut(char* dst, size_t size, const char* a, const char* b, const char* c) {
  if (size == 0) return;
  size_t len = 0;
  putcut(dst, size, &len, a);
  putcut(dst, size, &len, b);
  putcut(dst, size, &len, c);
  dst[len] = 0;
}

void joinnumber(char* dst, size_t size, const char* a, uint32_t n, const char* b) {
  char digits[11];
  size_t at = sizeof digits - 1;
  digits[at] = 0;
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  joincut(dst, size, a, digits + at, b);
}
