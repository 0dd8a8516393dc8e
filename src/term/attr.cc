// PC text attributes and Ctrl-A codes as ANSI SGR sequences.
//
// Sequences emitted, each on its own, in this order when several are due:
//   ESC [ 0 m          reset to light grey on black
//   ESC [ 5 m          blink
//   ESC [ 1 m          bright
//   ESC [ 3 n m        foreground n (ANSI colour order)
//   ESC [ 4 n m        background n
//   ESC [ n C          cursor right n columns (Ctrl-A codes 127 and above)
// A caller without ANSI gets none of them.
#include "session/session.h"
#include "term/output.h"

// PC colour order (blue first) to the ANSI digit (red first).
static const char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

void setattr(uint8_t a) {
  if (!(session.term_flags & TERM_ANSI)) return;
  if (!(session.term_flags & TERM_COLOR)) {
    // Monochrome: any colour becomes white, and a background makes reverse.
    uint8_t fg = a & 0x07, bg = (a >> 4) & 0x07;
    if (fg) fg = 7;
    if (bg) bg = 7;
    if (fg == 7 && bg == 7) fg = 0;
    a = static_cast<uint8_t>((a & 0x88) | (bg << 4) | fg);
  }
  if (a == out.cur_attr) return;
  // The sequences due go out together: one write of the output engine's,
  // where each alone cost a pass through it.
  char seq[24];
  size_t n = 0;
  auto add = [&](char mid, char digit) {
    seq[n++] = '\x1b';
    seq[n++] = '[';
    if (mid) seq[n++] = mid;
    seq[n++] = digit;
    seq[n++] = 'm';
  };
  uint8_t cur = out.cur_attr;
  if ((!(a & 0x08) && (cur & 0x08)) || (!(a & 0x80) && (cur & 0x80)) || a == 7) {
    add(0, '0');
    cur = 7;
  }
  if (a != 7) {
    if ((a & 0x80) && !(cur & 0x80)) add(0, '5');
    if ((a & 0x08) && !(cur & 0x08)) add(0, '1');
    if ((a & 0x07) != (cur & 0x07)) add('3', kAnsiColour[a & 0x07]);
    if ((a & 0x70) != (cur & 0x70)) add('4', kAnsiColour[(a >> 4) & 0x07]);
  }
  putsgr(seq, n);
  out.cur_attr = a;
}

int codeattr(uint8_t base, uint8_t c) {
  if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  auto fg = [&](int colour) { return (base & 0xF8) | colour; };
  auto bg = [&](int colour) { return (base & 0x8F) | (colour << 4); };
  switch (c) {
    case 'K':
      return fg(0);
    case 'B':
      return fg(1);
    case 'G':
      return fg(2);
    case 'C':
      return fg(3);
    case 'R':
      return fg(4);
    case 'M':
      return fg(5);
    case 'Y':
      return fg(6);
    case 'W':
      return fg(7);
    case '0':
      return bg(0);
    case '1':
      return bg(4);
    case '2':
      return bg(2);
    case '3':
      return bg(6);
    case '4':
      return bg(1);
    case '5':
      return bg(5);
    case '6':
      return bg(3);
    case '7':
      return bg(7);
    case 'H':
      return base | 0x08;
    case 'I':
      return base | 0x80;
    case 'N':
      return 7;
    case '-':
      return (base & 0xF8) ? 7 : base;
    case '_':
      return (base & 0xF0) ? 7 : base;
    default:
      return -1;
  }
}

uint8_t codedattr(uint8_t base, const char* codes) {
  for (const char* p = codes; p[0] == 1 && p[1]; p += 2) {
    int a = codeattr(base, static_cast<uint8_t>(p[1]));
    if (a >= 0) base = static_cast<uint8_t>(a);
  }
  return base;
}

void applycode(uint8_t c) {
  if (c >= 127) {
    unsigned n = c - 127u;
    if (session.term_flags & TERM_ANSI)
      printcoded("\x1b[%uC", n);
    else
      for (unsigned i = 0; i < n; i++) emitchar(' ');
    return;
  }
  int a = codeattr(out.cur_attr, c);
  if (a >= 0 && !((c == '-' || c == '_') && a == out.cur_attr)) {
    setattr(static_cast<uint8_t>(a));
    return;
  }
  if (c == 'L' || c == 'l')
    clearscreen();
  else if (c == 'P' || c == 'p')
    waitenter();
  // any other code is consumed, never shown
}
