// The output engine: emitchar and the writers above it, the screen line it
// keeps, the screen-full pause, clear screen and hot-key menus.
//
// The screen line. The engine follows each byte as an ANSI terminal takes it
// (characters, CR, BS, tab, and the sequences that move the cursor in the
// line, save and restore it, or erase) and keeps what the line shows: each
// column's character and attribute, and the cursor. It is not a copy of the
// bytes: those would replay a line edited with the cursor keys wrongly, or
// cut it after 512 bytes of editing, and would ring its bells again.
//
// Bytes emitted besides the text itself:
//   ESC [ 2 J ESC [ H   clear screen and cursor home (ANSI callers; others
//               get a form feed): a terminal that follows the VT100 leaves
//               the cursor where it was at a clear, so the home is sent too
//   BS SP BS    rub out one cell (the pause prompt is rubbed out this way)
//   ESC [ K     drawline: the erased part of a saved line, in its background
//   ESC [ n D   drawline: back to the saved cursor (BS n times without ANSI)
//   ESC [ n C   drawline: on to a saved cursor past the line's end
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
  out.raw8 = !osutf8();
}

void foldforeign(char* s) {
  if (!out.raw8) return;
  for (; *s; s++) *s = static_cast<char>(cp437fold(static_cast<uint8_t>(*s)));
}

const char* foreignname(const char* name, char* buf, size_t size) {
  size_t k = 0;
  for (; *name && k + 1 < size; name++) {
    uint8_t c = static_cast<uint8_t>(*name);
    if (c < 0x20 || c == 0x7F) continue;
    buf[k++] = static_cast<char>(out.raw8 ? cp437fold(c) : c);
  }
  if (size > 0) buf[k] = 0;
  return buf;
}

namespace {

enum : uint8_t { ESC_NONE, ESC_START, ESC_CSI };

void newline() {
  out.line.len = out.line.col = out.line.saved_col = 0;
  out.line.erase_attr = 0;
  out.line.at_margin = false;
}

// The column a cursor move starts from: at the margin, the row's last.
uint16_t movefrom() {
  return out.line.at_margin ? static_cast<uint16_t>(out.line.col - 1) : out.line.col;
}

// Blanks columns from..to-1 as an erase left them.
void blank(uint16_t from, uint16_t to, uint8_t attr) {
  for (uint16_t i = from; i < to && i < LINE_CELLS; i++) out.line.cell[i] = LineCell{' ', attr};
}

// A character in the cursor's column; the columns a cursor move skipped
// show the blank they had.
void putcell(uint8_t c) {
  ScreenLine& l = out.line;
  if (l.col >= LINE_CELLS) return;
  if (l.col > l.len) blank(l.len, l.col, l.erase_attr ? l.erase_attr : 7);
  l.cell[l.col++] = LineCell{c, out.cur_attr};
  if (l.col > l.len) l.len = l.col;
  l.at_margin = l.col % SCREEN_COLS == 0;
}

// putcell for each character from p on, up to the first control byte or
// DEL or n bytes; returns how many it took. The characters are found
// first and then stored in one go: a screen's characters go through here.
size_t putcells(const uint8_t* p, size_t n) {
  size_t run = 0;
  while (run < n && p[run] >= 0x20 && p[run] != 0x7F) run++;
  ScreenLine& l = out.line;
  if (run == 0 || l.col >= LINE_CELLS) return run;
  if (l.col > l.len) blank(l.len, l.col, l.erase_attr ? l.erase_attr : 7);
  size_t fit = run < static_cast<size_t>(LINE_CELLS - l.col) ? run : LINE_CELLS - l.col;
  const uint8_t attr = out.cur_attr;
  LineCell* cell = l.cell + l.col;
  for (size_t i = 0; i < fit; i++) cell[i] = LineCell{p[i], attr};
  l.col = static_cast<uint16_t>(l.col + fit);
  if (l.col > l.len) l.len = l.col;
  l.at_margin = l.col % SCREEN_COLS == 0;
  return run;
}

uint16_t param(int i, uint16_t dflt) {
  uint16_t v = i < out.esc_nparam ? out.esc_param[i] : 0;
  return v ? v : dflt;
}

// The sequences that move the cursor within the line or erase it; the
// attribute sequences need nothing here (setattr keeps cur_attr), and the
// rest do not change the line.
void csi(uint8_t final) {
  ScreenLine& l = out.line;
  uint16_t from = movefrom();
  // A move takes the cursor off the margin; an erase or a save leaves it.
  if (strchr("CDGHfu", final)) l.at_margin = false;
  switch (final) {
    case 'C': {
      // Within the screen row the cursor is on: it stops at the margin.
      uint16_t last = static_cast<uint16_t>(from / SCREEN_COLS * SCREEN_COLS + SCREEN_COLS - 1);
      uint32_t to = from + param(0, 1);
      l.col = static_cast<uint16_t>(to > last ? last : to);
      break;
    }
    case 'D': {
      uint16_t first = static_cast<uint16_t>(from / SCREEN_COLS * SCREEN_COLS);
      l.col = static_cast<uint16_t>(from - first > param(0, 1) ? from - param(0, 1) : first);
      break;
    }
    case 'G':
    case 'H':
    case 'f': {
      uint16_t c = param(final == 'G' ? 0 : 1, 1);
      l.col = static_cast<uint16_t>(c > LINE_CELLS ? LINE_CELLS - 1 : c - 1);
      break;
    }
    case 's':
      l.saved_col = l.col;
      break;
    case 'u':
      l.col = l.saved_col;
      break;
    case 'K': {
      uint8_t bg = (out.cur_attr & 0x70) ? out.cur_attr : 0;
      uint16_t mode = out.esc_nparam ? out.esc_param[0] : 0;
      if (mode == 0) {
        if (l.col > l.len) blank(l.len, l.col, l.erase_attr ? l.erase_attr : 7);
        l.len = l.col < LINE_CELLS ? l.col : LINE_CELLS;
        l.erase_attr = bg;
      } else if (mode == 1) {
        blank(0, static_cast<uint16_t>(l.col + 1), bg ? bg : 7);
        if (l.col + 1 > l.len)
          l.len = static_cast<uint16_t>(l.col + 1 < LINE_CELLS ? l.col + 1 : LINE_CELLS);
      } else {
        l.len = 0;
        l.erase_attr = bg;
      }
      break;
    }
    case 'J':
      if (param(0, 0) == 2) {
        newline();  // the door clears to start a new screen
      }
      break;
    default:
      break;
  }
}

// Follows the byte on the screen line as the caller's terminal takes it.
void trackline(uint8_t c) {
  if (out.esc == ESC_START) {
    out.esc = c == '[' ? ESC_CSI : ESC_NONE;
    out.esc_nparam = 0;
    out.esc_param[0] = out.esc_param[1] = 0;
    return;
  }
  if (out.esc == ESC_CSI && c >= 0x20) {
    if (c >= '0' && c <= '9') {
      if (out.esc_nparam == 0) out.esc_nparam = 1;
      if (out.esc_nparam <= 2) {
        uint16_t& p = out.esc_param[out.esc_nparam - 1];
        p = static_cast<uint16_t>(p * 10 + (c - '0') > 9999 ? 9999 : p * 10 + (c - '0'));
      }
    } else if (c == ';') {
      if (out.esc_nparam == 0) out.esc_nparam = 1;
      if (out.esc_nparam < 255) out.esc_nparam++;
    } else if (c >= 0x40 && c <= 0x7E) {
      out.esc = ESC_NONE;
      csi(c);
    }
    return;
  }
  switch (c) {
    case 0x1B:
      out.esc = ESC_START;
      break;
    case '\n':
      out.line_count = static_cast<int8_t>(out.line_count + 1);
      newline();
      break;
    case '\f':
      out.line_count = 0;
      newline();
      break;
    case '\r':
      out.line.col = 0;
      out.line.at_margin = false;
      break;
    case '\b':
      out.line.col = movefrom();
      out.line.at_margin = false;
      if (out.line.col % SCREEN_COLS != 0) out.line.col--;
      break;
    case '\t':
      out.line.col = static_cast<uint16_t>((out.line.col / 8 + 1) * 8);
      if (out.line.col > LINE_CELLS) out.line.col = LINE_CELLS;
      break;
    default:
      // Other control bytes (the bell among them) leave nothing on the line.
      if (c >= 0x20 && c != 0x7F) putcell(c);
      break;
  }
}

// The screen is full: the pause is due after the byte just written.
// Rows of 0 or 1 turn paging off: with 1 the pause would fire inside its
// own prompt, with 0 never in a useful place.
bool pausedue() {
  int8_t rows = session.rows;
  return rows != 0 && rows != 1 && !out.ending && out.line_count == static_cast<int8_t>(rows - 1);
}

void pauseifdue() {
  if (!pausedue()) return;
  out.line_count = 0;
  waitenter();
}

// Emits the bytes of p[0..n) up to and including the first line feed or
// form feed, in one write; returns how many. Only those two bytes move the
// line count, so the pause, which is looked at after every byte, can fall
// only after the last of them (or after the first byte, when it was due
// already), and the bytes come out as one byte at a time would send them.
size_t emitline(const char* p, size_t n) {
  size_t k = 1;
  if (!pausedue()) {
    const void* lf = memchr(p, '\n', n);
    k = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) + 1 : n;
    if (const void* ff = memchr(p, '\f', k))
      k = static_cast<size_t>(static_cast<const char*>(ff) - p) + 1;
  }
  conwrite(p, k);
  for (size_t i = 0; i < k;) {
    // A run of characters outside a sequence only fills cells: the cursor
    // ends where the last of them left it.
    size_t run = out.esc == ESC_NONE ? putcells(reinterpret_cast<const uint8_t*>(p + i), k - i) : 0;
    if (run == 0) trackline(static_cast<uint8_t>(p[i++]));
    i += run;
  }
  pauseifdue();
  return k;
}

}  // namespace

void emitchar(uint8_t c) {
  conwrite(reinterpret_cast<const char*>(&c), 1);
  trackline(c);
  pauseifdue();
}

void drawline(const ScreenLine& l, uint8_t end_attr) {
  bool ansi = session.term_flags & TERM_ANSI;
  for (uint16_t i = 0; i < l.len; i++) {
    if (l.cell[i].attr) setattr(l.cell[i].attr);
    emitchar(l.cell[i].ch);
  }
  // (A line that ends at the margin leaves nothing to erase on its row.)
  if (l.erase_attr && ansi && l.len % SCREEN_COLS != 0) {
    setattr(l.erase_attr);
    putraw("\x1b[K");
  }
  // Where the terminal's cursor now stands: on the last character when
  // that filled a screen row.
  uint16_t at = out.line.at_margin ? static_cast<uint16_t>(out.line.col - 1) : out.line.col;
  uint16_t to = l.at_margin ? static_cast<uint16_t>(l.col - 1) : l.col;
  if (to < at) {
    if (ansi)
      printraw("\x1b[%uD", static_cast<unsigned>(at - to));
    else
      for (uint16_t i = to; i < at; i++) emitchar('\b');
  } else if (to > at && ansi) {
    printraw("\x1b[%uC", static_cast<unsigned>(to - at));
  }
  out.line.col = l.col;
  out.line.at_margin = l.at_margin;
  out.line.saved_col = l.saved_col;
  if (end_attr) setattr(end_attr);
}

void putraw(const char* s) {
  for (size_t n = strlen(s); n > 0;) {
    size_t k = emitline(s, n);
    s += k;
    n -= k;
  }
}

// The text between two codes goes out a line at a time; the pause, the one
// place a key can abort the rest, comes only at a line's end.
void putcoded(const char* s) {
  for (size_t i = 0; s[i] && !kbd.aborted;) {
    if (s[i] == 1) {
      if (!s[i + 1]) break;
      applycode(static_cast<uint8_t>(s[i + 1]));
      i += 2;
    } else {
      i += emitline(s + i, strcspn(s + i, "\x01"));
    }
  }
}

void putsgr(const char* seq, size_t n) {
  if (kbd.aborted || n == 0) return;
  // Outside a sequence and with no pause due, emitline would write them in
  // one piece and trackline would end where it began: an SGR moves nothing.
  if (out.esc == ESC_NONE && !pausedue()) {
    conwrite(seq, n);
    return;
  }
  for (size_t i = 0; i < n && !kbd.aborted;) i += emitline(seq + i, n - i);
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
  char buf[4096];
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
  ScreenLine before = out.line;
  out.line_count = 0;
  out.pauses++;
  putcoded(kPrompt);
  waitkey(0);
  // Ctrl-C at the pause leaves the prompt standing in its colour (the abort
  // writes nothing): the line and the attribute then stay as the terminal
  // has them, so that a hot key draws back what the caller sees and the
  // next colour change is sent.
  if (kbd.aborted) return;
  for (uint16_t i = codedlen(kPrompt); i > 0; i--) putcoded("\b \b");
  setattr(attr);
  // Once rubbed out, the prompt is gone from the line as from the screen.
  out.line = before;
}

void clearscreen() {
  if (session.term_flags & TERM_ANSI)
    putcoded("\x1b[2J\x1b[H");
  else
    emitchar('\f');  // the door has no local window of its own to clear
  out.line_count = 0;
}

void setrows(int rows) {
  if (rows <= 1 || rows > 127) return;
  session.rows = static_cast<int8_t>(rows);
  if (out.line_count > rows - 2) out.line_count = static_cast<int8_t>(rows - 2);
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
