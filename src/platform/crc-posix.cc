// CRC-32 for the league's files, computed by zlib. The league alone needs
// it, so the door does not link zlib: the first CRC opens it by its soname
// (MINDLOT_ZLIB_LIB) and crc32 goes through a pointer, and a door without
// a league never loads it.
#include <dlfcn.h>

#include <cstdio>

#include "platform/platform.h"

namespace {

struct ZlibCalls {
  bool tried;
  unsigned long (*crc32)(unsigned long crc, const unsigned char* buf, unsigned len);
  char why[200];  // why it could not be loaded, for the message
};
ZlibCalls zlib;

bool zlibload() {
  if (zlib.tried) return zlib.crc32 != nullptr;
  zlib.tried = true;
  // A process that links zlib (the host tool, the tests) finds it loaded.
  void* lib = dlopen(MINDLOT_ZLIB_LIB, RTLD_NOW | RTLD_LOCAL);
  void* f = lib ? dlsym(lib, "crc32") : nullptr;
  if (!f) {
    const char* e = dlerror();
    snprintf(zlib.why, sizeof zlib.why, "%s cannot be loaded: %s", MINDLOT_ZLIB_LIB,
             e ? e : "no crc32 in it");
    return false;
  }
  zlib.crc32 = reinterpret_cast<decltype(zlib.crc32)>(f);
  return true;
}

}  // namespace

bool oscrc32(uint32_t* crc, const void* p, size_t n) {
  if (!zlibload()) return false;
  // zlib takes at most an unsigned int at once.
  const unsigned char* b = static_cast<const unsigned char*>(p);
  while (n > 0) {
    unsigned step = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
    *crc = static_cast<uint32_t>(zlib.crc32(*crc, b, step));
    b += step;
    n -= step;
  }
  return true;
}

const char* oscrcproblem() {
  return zlib.why;
}
