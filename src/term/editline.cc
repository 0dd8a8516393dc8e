// The line editor: one line of at most 81 characters with cursor and word
// movement, insert mode, tab stops, centring, Ctrl-A colour codes and a word
// wrap that carries the last word into the next call (kbd.wrap_carry).
// Without ANSI only appending and rubbing out at the end work.
//
// Sequences emitted (all need ANSI but the rub-out):
//   ESC [ n D     cursor left n columns
//   ESC [ n C     cursor right n columns (ESC [ C: one)
//   ESC [ s       save the cursor
//   ESC [ K       erase to the end of the screen line
//   ESC [ u       restore the cursor
//   BS SP BS      rub out the cell left of the cursor
//   B0h           the insert-mode mark (a light shade block), in the last
//                 column of an 80-column screen, bright and blinking
//
// Keys read: the control codes of the key table below, the remote cursor
// keys ESC [ C and ESC [ D, and any other ESC [ sequence of digits and
// semicolons with a final letter, which is swallowed.
#include <cstdio>
#include <cstring>

#include "session/session.h"
#include "term/input.h"
#include "term/output.h"

namespace {

constexpr uint16_t EDIT_MAX = 81;  // one 80-column screen line and one more

// One call's working state.
struct Edit {
  char line[256];
  uint16_t pos, len, max, mode;
  bool insert;
  bool ansi;
};

void cursorleft(int n) {
  printcoded("\x1b[%dD", n);
}
void cursorright(int n) {
  printcoded("\x1b[%dC", n);
}

void erasetoend() {
  putcoded("\x1b[s\x1b[K\x1b[u");
}

// Opens a cell at pos by moving the rest of the line one to the right; on a
// full line the last byte falls off. Insert mode ends when the cell opened
// is the field's last.
void shift(Edit& e) {
  if (e.len < e.max) e.len++;
  for (int i = e.len - 1; i > e.pos; i--) e.line[i] = e.line[i - 1];
  if (e.pos + 1 == e.max) e.insert = false;
}

// Writes the line from the cursor on and goes back to the cursor.
void showrest(const Edit& e) {
  int n = e.len - e.pos;
  printraw("%.*s", n, e.line + e.pos);
  printraw("\x1b[%dD", n);
}

void store(Edit& e, uint8_t c) {
  e.line[e.pos++] = static_cast<char>(c);
  emitchar(c);
}

// Moves the bytes from k to len down to pos, writing each, blanks the freed
// cells and returns the cursor to pos.
void closegap(Edit& e, uint16_t k) {
  for (uint16_t i = k; i < e.len; i++) {
    e.line[e.pos + i - k] = e.line[i];
    emitchar(static_cast<uint8_t>(e.line[i]));
  }
  for (uint16_t i = e.pos; i < k; i++) emitchar(' ');
  cursorleft(e.len - e.pos);
  e.len = static_cast<uint16_t>(e.len - (k - e.pos));
}

// Backspace: the character left of the cursor goes.
void rubout(Edit& e) {
  if (e.pos == 0) return;
  if (e.pos == e.len) {
    e.pos--;
    e.len--;
    putcoded("\b \b");
  } else {
    e.pos--;
    emitchar('\b');
    closegap(e, static_cast<uint16_t>(e.pos + 1));
  }
}

bool isbreak(char c) {
  return c == ' ' || c == '-' || c == '.' || c == '_';
}

char toupperc(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
char tolowerc(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The line, NUL-terminated, into the caller's buffer of max + 1 bytes.
void copyout(Edit& e, char* buf, uint16_t n) {
  memcpy(buf, e.line, n);
  buf[n] = 0;
}

void typed(Edit& e, uint8_t c) {
  if (e.pos >= e.max) return;
  if (e.mode & IN_WORDCAPS) {
    if (e.pos == 0 || isbreak(e.line[e.pos - 1]))
      c = static_cast<uint8_t>(toupperc(c));
    else
      c = static_cast<uint8_t>(tolowerc(c));
  }
  if (e.insert) {
    // At the end of the line (reached with End in insert mode) there is
    // nothing to move: the key is appended.
    if (e.pos < e.len) {
      shift(e);
      showrest(e);
    }
    // The key fills the field's last cell: the line is full, and insert
    // mode ends wherever the key went in, or a later key inside the line
    // would push the last character off.
    if (e.pos + 1 == e.max) {
      putcoded("  \b\b");
      e.insert = false;
    }
  }
  store(e, c);
}

void tab(Edit& e) {
  auto blank = [&] {
    if (e.insert) shift(e);
    store(e, ' ');
  };
  if (e.pos % 4 == 0 && e.pos < e.max) blank();
  while (e.pos < e.max && e.pos % 4 != 0) blank();
  if (e.insert) redrawline(e.line, e.pos, e.len, 0);
}

void deleteword(Edit& e) {
  uint16_t k = e.pos;
  while (k < e.len && e.line[k] != ' ') {
    emitchar(' ');
    k++;
  }
  while (k < e.len && e.line[k] == ' ') {
    emitchar(' ');
    k++;
  }
  cursorleft(k - e.pos);
  closegap(e, k);
}

void backword(Edit& e) {
  if (e.pos < e.len) {
    uint16_t k = e.pos;
    while (e.pos > 0 && e.line[e.pos - 1] == ' ') {
      emitchar('\b');
      e.pos--;
    }
    while (e.pos > 0 && e.line[e.pos - 1] != ' ') {
      emitchar('\b');
      e.pos--;
    }
    closegap(e, k);
    return;
  }
  while (e.pos > 0 && e.line[e.pos - 1] == ' ') {
    putcoded("\b \b");
    e.pos--;
    e.len--;
  }
  while (e.pos > 0 && e.line[e.pos - 1] != ' ') {
    putcoded("\b \b");
    e.pos--;
    e.len--;
  }
}

void toggleinsert(Edit& e) {
  if (e.insert) {
    e.insert = false;
    redrawline(e.line, e.pos, e.len, 0);
    return;
  }
  if (e.pos >= e.len) return;  // nothing to insert before at the end
  e.insert = true;
  printcoded("\x1b[s\x1b[%dC", 80 - e.pos);
  uint8_t attr = out.cur_attr;
  setattr(static_cast<uint8_t>(attr | 0x88));
  emitchar(0xB0);
  setattr(attr);
  putcoded("\x1b[u");
}

void moveright(Edit& e) {
  if (e.pos < e.len) {
    putcoded("\x1b[C");
    e.pos++;
  }
}

void moveleft(Edit& e) {
  if (e.pos > 0) {
    putcoded("\x1b[D");
    e.pos--;
  }
}

// After ESC: the remote Right and Left arrows move; other sequences of
// parameters and a final letter are swallowed, and the first key that is
// not part of one goes back to the key loop.
void escape(Edit& e) {
  uint8_t k = waitkey(IN_ESCSEQ);
  if (k != '[') {
    pushkey(k);
    return;
  }
  k = waitkey(IN_ESCSEQ);
  if (k == 'C') return moveright(e);
  if (k == 'D') return moveleft(e);
  while (isdigitkey(k) || k == ';') k = waitkey(0);
  if (isletterkey(k)) k = waitkey(0);
  pushkey(k);
}

// The wrap of a key typed past the end of a full line: the line so far is
// returned and its last word, with the key, waits in wrap_carry for the
// next call. Returns the length of the line kept.
uint16_t wrap(Edit& e, char* buf, uint8_t k) {
  e.line[e.pos] = 0;
  if (k != ' ') {
    uint16_t j = e.pos > 0 ? static_cast<uint16_t>(e.pos - 1) : 0;
    while (j > 0 && e.line[j] != ' ') j--;
    if (j < e.max / 2) {
      snprintf(kbd.wrap_carry, sizeof kbd.wrap_carry, "%c", k);
    } else {
      snprintf(kbd.wrap_carry, sizeof kbd.wrap_carry, "%s%c", e.line + j + 1, k);
      for (uint16_t i = j; i < e.pos; i++) putcoded("\b \b");
      copyout(e, buf, j);
      if (filtercodes(buf)) redrawline(buf, j, j, e.mode);
      emitchar('\n');
      return j;
    }
  }
  copyout(e, buf, e.pos);
  if (filtercodes(buf)) redrawline(buf, e.pos, e.len, IN_CODES);
  emitchar('\n');
  return e.pos;
}

// Ctrl-V: blanks in front so the visible text stands in the middle of the
// field. A line whose codes make it longer in bytes than on the screen gets
// only as many blanks as still fit in max, so the caller's buffer holds it.
uint16_t centre(Edit& e, char* buf) {
  e.line[e.len] = 0;
  int blanks = (e.max - codedlen(e.line)) / 2;
  if (blanks > e.max - e.len) blanks = e.max - e.len;
  if (blanks < 0) blanks = 0;
  snprintf(buf, static_cast<size_t>(e.max) + 1, "%*s%s", blanks, "", e.line);
  e.len = static_cast<uint16_t>(blanks + e.len);
  if (e.mode & IN_CODES) {
    redrawline(buf, e.pos, e.len, IN_CODES);
  } else {
    for (uint16_t i = 0; i < e.pos; i++) putcoded("\b");
    putcoded(buf);
    if (e.mode & IN_FIELD) setattr(7);
  }
  emitchar('\n');
  return e.len;
}

uint16_t enter(Edit& e, char* buf) {
  if (e.pos > e.len) e.len = e.pos;
  copyout(e, buf, e.len);
  if (filtercodes(buf) != 0 || e.insert) redrawline(buf, e.pos, e.len, IN_CODES);
  if (e.mode & IN_FIELD) setattr(7);
  if (!(e.mode & IN_NOCRLF)) {
    emitchar('\r');
    if (!(e.mode & IN_CODES)) emitchar('\n');
  }
  return e.len;
}

}  // namespace

uint16_t editline(char* buf, uint16_t max, uint16_t mode) {
  Edit e{};
  e.max = max > EDIT_MAX ? EDIT_MAX : max;
  e.mode = mode;
  e.ansi = session.term_flags & TERM_ANSI;
  if ((mode & IN_FIELD) && e.ansi) {
    setattr(0x1F);
    for (uint16_t i = 0; i < e.max; i++) emitchar(' ');
    cursorleft(e.max);
  }
  snprintf(e.line, sizeof e.line, "%s%s", kbd.wrap_carry, (mode & IN_EDIT) ? buf : "");
  kbd.wrap_carry[0] = 0;
  size_t start = strlen(e.line);
  if (start > e.max) start = e.max;
  e.line[start] = 0;
  putraw(e.line);
  if ((mode & IN_EDIT) && !(mode & IN_FIELD) && e.ansi) erasetoend();
  e.pos = e.len = static_cast<uint16_t>(start);

  for (;;) {
    uint8_t k = waitkey(mode);
    switch (k) {
      case KEY_ENTER:
        return enter(e, buf);
      case KEY_CODE:
        if ((mode & IN_CODES) && e.pos + 3 <= e.max) {
          if (e.insert && e.pos < e.len) {
            shift(e);
            showrest(e);
          }
          store(e, k);
        }
        break;
      case KEY_HOME:
        if (e.ansi && e.pos > 0) {
          cursorleft(e.pos);
          e.pos = 0;
        }
        break;
      case KEY_DELWORD:
        if (e.pos < e.len) deleteword(e);
        break;
      case KEY_END:
        if (e.ansi && e.pos < e.len) {
          cursorright(e.len - e.pos);
          e.pos = e.len;
        }
        break;
      case KEY_RIGHT:
        if (e.ansi) moveright(e);
        break;
      case KEY_BELL:
        if (mode & IN_CODES) {
          if (e.insert) shift(e);
          if (e.pos < e.max) store(e, k);
        }
        break;
      case KEY_BACKSPACE:
        rubout(e);
        break;
      case KEY_TAB:
        tab(e);
        break;
      case KEY_WORDRIGHT:
        if (e.ansi && e.pos < e.len) {
          uint16_t from = e.pos;
          while (e.pos < e.len && e.line[e.pos] != ' ') e.pos++;
          while (e.pos < e.len && e.line[e.pos] == ' ') e.pos++;
          cursorright(e.pos - from);
        }
        break;
      case KEY_REDRAW:
        redrawline(e.line, e.pos, e.len, 0);
        break;
      case KEY_CENTRE:
        return centre(e, buf);
      case KEY_WORDBACK:
        backword(e);
        break;
      case KEY_CLEAR:
        for (uint16_t i = e.pos; i < e.len; i++) emitchar(' ');
        for (uint16_t i = 0; i < e.len; i++) putcoded("\b \b");
        e.pos = e.len = 0;
        break;
      case KEY_ERASEEOL:
        if (e.ansi) {
          erasetoend();
          e.len = e.pos;
        }
        break;
      case KEY_ESC:
        if (e.ansi) escape(e);
        break;
      case KEY_WORDLEFT:
        if (e.ansi && e.pos > 0) {
          uint16_t from = e.pos;
          while (e.pos > 0 && e.line[e.pos - 1] == ' ') e.pos--;
          while (e.pos > 0 && e.line[e.pos - 1] != ' ') e.pos--;
          cursorleft(from - e.pos);
        }
        break;
      case KEY_LEFT:
        if (e.ansi) moveleft(e);
        break;
      case KEY_INSERT:
        if (e.ansi) toggleinsert(e);
        break;
      case KEY_DELETE:
        // Under the cursor; at the end of the line, where nothing is under
        // it, the caller's terminal most likely sent 7Fh for Backspace.
        if (e.pos < e.len)
          closegap(e, static_cast<uint16_t>(e.pos + 1));
        else
          rubout(e);
        break;
      default:
        if (k < 0x20) break;  // the other control codes do nothing
        if ((mode & IN_WRAP) && e.pos == e.max && !e.insert) return wrap(e, buf, k);
        typed(e, k);
        break;
    }
    if (e.pos > e.len) e.len = e.pos;
    if ((mode & IN_QUITEMPTY) && e.len == 0) return 0;
  }
}

void redrawline(const char* s, uint16_t pos, uint16_t len, uint16_t mode) {
  char b[83];
  int n = len < sizeof b - 1 ? len : static_cast<int>(sizeof b - 1);
  snprintf(b, sizeof b, "%-*.*s", n, n, s);
  for (uint16_t i = 0; i < pos; i++) emitchar('\b');
  if (mode & IN_CODES)
    putcoded(b);
  else
    putraw(b);
  if (session.term_flags & TERM_ANSI) {
    putcoded("\x1b[s");
    putcoded("\x1b[K");
    putcoded("\x1b[u");
    if (pos < len) cursorleft(len - pos);
  } else {
    int rest = len < 79 ? 79 - len : 0;
    for (int i = 0; i < rest; i++) emitchar(' ');
    for (int i = 0; i < rest; i++) emitchar('\b');
  }
}

uint8_t filtercodes(char* s) {
  static const char kValid[] = "-01234567BCGHIKLMNPRWY_";
  char b[82];
  size_t o = 0;
  uint8_t count = 0;
  for (size_t i = 0; s[i] && o < sizeof b - 1; i++) {
    if (s[i] != 1) {
      b[o++] = s[i];
      continue;
    }
    count++;
    if (!s[i + 1]) break;  // a Ctrl-A at the very end goes alone
    char c = toupperc(static_cast<uint8_t>(s[i + 1]));
    i++;
    if (strchr(kValid, c) && o + 2 < sizeof b) {
      b[o++] = 1;
      b[o++] = c;
    }
  }
  b[o] = 0;
  memcpy(s, b, o + 1);
  return count;
}
