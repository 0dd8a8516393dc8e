// The output engine: emitchar and the writers above it, the screen-full
// pause, clear screen and hot-key menus.
//
// Bytes emitted besides the text itself:
//   ESC [ 2 J   clear screen (ANSI callers; others get a form feed)
//   BS SP BS    rub out one cell (the pause prompt is rubbed out this way)
#include "term/output.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "session/session.h"
#include "term/input.h"

OutState out;

void outreset() {
  memset(&out, 0, sizeof out);
  out.hotkey_attr = 15;
  out.hotkey_text_attr = 2;
}

void emitchar(uint8_t c) {
  conwrite(reinterpret_cast<const char*>(&c), 1);
  switch (c) {
    case '\n':
      out.line_count = static_cast<int8_t>(out.line_count + 1);
      out.line_len = 0;
      break;
    case '\f':
      out.line_count = 0;
      out.line_len = 0;
      break;
    case '\b':
      if (out.line_len > 0) out.line_len--;
      break;
    default:
      if (out.line_len == 0) out.line_attr = out.cur_attr;
      if (out.line_len >= sizeof out.line_buf) out.line_len = 0;
      out.line_buf[out.line_len++] = c;
      break;
  }
  // Rows of 0 or 1 turn paging off: with 1 the pause would fire inside its
  // own prompt, with 0 never in a useful place.
  int8_t rows = session.rows;
  if (rows != 0 && rows != 1 && !out.ending && out.line_count == static_cast<int8_t>(rows - 1)) {
    out.line_count = 0;
    waitenter();
  }
}

void putraw(const char* s) {
  for (; *s; s++) emitchar(static_cast<uint8_t>(*s));
}

void putcoded(const char* s) {
  for (size_t i = 0; s[i] && !kbd.aborted;) {
    if (s[i] == 1) {
      if (!s[i + 1]) break;
      applycode(static_cast<uint8_t>(s[i + 1]));
      i += 2;
    } else {
      emitchar(static_cast<uint8_t>(s[i]));
      i++;
    }
  }
}

void printraw(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  putraw(buf);
}

void printcoded(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  putcoded(buf);
}

void printplain(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  conwrite(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

uint16_t codedlen(const char* s) {
  uint16_t n = 0;
  for (size_t i = 0; s[i];) {
    if (s[i] == 1) {
      if (!s[i + 1]) break;
      i += 2;
    } else {
      n++;
      i++;
    }
  }
  return n;
}

void waitenter() {
  static const char kPrompt[] = "\x01_\x01r\x01hPress \x01wENTER \x01rto continue ";
  uint8_t attr = out.cur_attr;
  out.line_count = 0;
  putcoded(kPrompt);
  waitkey(0);
  for (uint16_t i = codedlen(kPrompt); i > 0; i--) putcoded("\b \b");
  setattr(attr);
}

void clearscreen() {
  if (session.term_flags & TERM_ANSI)
    printcoded("\x1b[2J");
  else
    emitchar('\f');  // the door has no local window of its own to clear
  out.line_count = 0;
}

void showhotkeys(const char* s) {
  bool ansi = session.term_flags & TERM_ANSI;
  setattr(out.hotkey_text_attr);
  for (size_t i = 0; s[i];) {
    if (s[i] == '~' && s[i + 1]) {
      if (!ansi) emitchar('(');
      setattr(out.hotkey_attr);
      emitchar(static_cast<uint8_t>(s[i + 1]));
      if (!ansi) emitchar(')');
      setattr(out.hotkey_text_attr);
      i += 2;
    } else {
      emitchar(static_cast<uint8_t>(s[i]));
      i++;
    }
  }
  setattr(7);
}
