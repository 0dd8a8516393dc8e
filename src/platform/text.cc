// DOS text streams over platform handles: carriage returns dropped and
// Ctrl-Z taken as the end on reading, each line feed written as CR LF.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

// One buffer in TextFile serves both directions, so a stream either reads or writes, as chosen
// when it is attached. Reading refills the buffer and filters it byte by byte into lines; writing
// gathers bytes until the buffer fills or the stream is flushed or closed. A failed write is
// remembered until the next attach, so the close that ends the stream reports it.
bool textattach(TextFile& f, int handle, bool writing) {
  textclose(f);
  if (handle < 0) return false;
  f.h = handle;
  f.writing = writing;
  f.at_end = false;
  f.failed = false;
  f.pos = f.len = 0;
  return true;
}

// Fills the buffer when it is used up; false at the end of the file.
static bool refill(TextFile& f) {
  if (f.pos < f.len) return true;
  if (f.h < 0) {  // textopen read it whole
    f.at_end = true;
    return false;
  }
  long n = osread(f.h, f.buf, sizeof f.buf);
  if (n <= 0) {
    f.at_end = true;
    return false;
  }
  f.pos = 0;
  f.len = static_cast<size_t>(n);
  return true;
}

bool textgets(TextFile& f, char* buf, size_t size) {
  if ((f.h < 0 && f.pos == f.len) || f.writing || size < 2) return false;
  size_t n = 0;
  while (n + 1 < size && !f.at_end && refill(f)) {
    // The run of plain bytes up to the next CR, LF or Ctrl-Z goes in one
    // copy: every question of a game is read through here.
    const unsigned char* p = f.buf + f.pos;
    size_t most = f.len - f.pos < size - 1 - n ? f.len - f.pos : size - 1 - n, k = 0;
    while (k < most && p[k] != '\n' && p[k] != '\r' && p[k] != 0x1A) k++;
    memcpy(buf + n, p, k);
    n += k;
    f.pos += k;
    if (k == most) continue;
    f.pos++;
    if (p[k] == '\r') continue;  // dropped
    if (p[k] == 0x1A) {
      f.at_end = true;
      break;
    }
    buf[n++] = '\n';
    break;
  }
  if (n == 0) return false;
  buf[n] = 0;
  return true;
}

bool textflush(TextFile& f) {
  if (f.h < 0 || !f.writing || f.len == 0) return !f.failed;
  // A short write counts as failure; the buffer is emptied either way, so unwritten bytes are not
  // tried again.
  if (oswrite(f.h, f.buf, f.len) != static_cast<long>(f.len)) f.failed = true;
  f.len = 0;
  return !f.failed;
}

static void putbyte(TextFile& f, unsigned char c) {
  if (f.len == sizeof f.buf) textflush(f);
  f.buf[f.len++] = c;
}

bool textwrite(TextFile& f, const char* s, size_t n) {
  if (f.h < 0 || !f.writing) return false;
  for (size_t i = 0; i < n; i++) {
    if (s[i] == '\n') putbyte(f, '\r');
    putbyte(f, static_cast<unsigned char>(s[i]));
  }
  return !f.failed;
}

bool textprintf(TextFile& f, const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return false;
  // vsnprintf returns the uncut length: of 1500 characters, the 1023 that fit are written.
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  return textwrite(f, line, len);
}

bool textclose(TextFile& f) {
  if (f.h < 0) {
    f.pos = f.len = 0;
    return true;
  }
  bool ok = true;
  if (f.writing) ok = textflush(f);
  osclose(f.h);
  f.h = -1;
  f.pos = f.len = 0;
  return ok;
}
