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
  uint8_t cur = out.cur_attr;
  if ((!(a & 0x08) && (cur & 0x08)) || (!(a & 0x80) && (cur & 0x80)) || a == 7) {
    putcoded("\x1b[0m");
    cur = 7;
  }
  if (a == 7) {
    out.cur_attr = 7;
    return;
  }
  if ((a & 0x80) && !(cur & 0x80)) putcoded("\x1b[5m");
  if ((a & 0x08) && !(cur & 0x08)) putcoded("\x1b[1m");
  if ((a & 0x07) != (cur & 0x07)) {
    char seq[] = "\x1b[30m";
    seq[3] = kAnsiColour[a & 0x07];
    putcoded(seq);
  }
  if ((a & 0x70) != (cur & 0x70)) {
    char seq[] = "\x1b[40m";
    seq[3] = kAnsiColour[(a >> 4) & 0x07];
    putcoded(seq);
  }
  out.cur_attr = a;
}

void applycode(uint8_t c) {
  uint8_t base = out.cur_attr;
  if (c >= 127) {
    unsigned n = c - 127u;
    if (session.term_flags & TERM_ANSI)
      printcoded("\x1b[%uC", n);
    else
      for (unsigned i = 0; i < n; i++) emitchar(' ');
    return;
  }
  if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  auto fg = [&](int colour) { setattr(static_cast<uint8_t>((base & 0xF8) | colour)); };
  auto bg = [&](int colour) { setattr(static_cast<uint8_t>((base & 0x8F) | (colour << 4))); };
  switch (c) {
    case 'K':
      fg(0);
      break;
    case 'B':
      fg(1);
      break;
    case 'G':
      fg(2);
      break;
    case 'C':
      fg(3);
      break;
    case 'R':
      fg(4);
      break;
    case 'M':
      fg(5);
      break;
    case 'Y':
      fg(6);
      break;
    case 'W':
      fg(7);
      break;
    case '0':
      bg(0);
      break;
    case '1':
      bg(4);
      break;
    case '2':
      bg(2);
      break;
    case '3':
      bg(6);
      break;
    case '4':
      bg(1);
      break;
    case '5':
      bg(5);
      break;
    case '6':
      bg(3);
      break;
    case '7':
      bg(7);
      break;
    case 'H':
      setattr(base | 0x08);
      break;
    case 'I':
      setattr(base | 0x80);
      break;
    case 'N':
      setattr(7);
      break;
    case '-':
      if (base & 0xF8) setattr(7);
      break;
    case '_':
      if (base & 0xF0) setattr(7);
      break;
    case 'L':
      clearscreen();
      break;
    case 'P':
      waitenter();
      break;
    default:
      break;  // consumed, never shown
  }
}
