// The readers' failure message: where, then what.
#include "session/failure.h"

#include <cstdarg>
#include <cstdio>

bool Failure::fail(const char* fmt, ...) {
  int n = file[0] ? snprintf(text, sizeof text, "%s line %d: ", file, line)
                  : snprintf(text, sizeof text, "line %d: ", line);
  // snprintf returns the length it wanted to write, so a long file name could put used past the
  // buffer; the cap of 1199 leaves vsnprintf one byte for its terminator.
  size_t used = n < 0                                  ? 0
                : static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n)
                                                       : sizeof text - 1;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text + used, sizeof text - used, fmt, ap);
  va_end(ap);
  return false;
}

// No argument may point into text, which is overwritten while they are read.
bool Failure::say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return false;
}
