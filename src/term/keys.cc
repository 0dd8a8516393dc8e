// Key polling: the door's key buffer, the console's keys with the local
// cursor keys mapped to control codes, the abort key, and the hot keys that
// work at every key wait (the door installs Ctrl-P or 1Eh: send a node
// message; Ctrl-U: list the nodes) with the stack of saved screen lines
// they put back.
//
// A hot key interrupts whatever the caller was looking at. Before its action
// the current screen line (as the output engine keeps it: each column's
// character and attribute, and the cursor) is saved in one of four slots;
// after it the line is drawn again on a fresh line, cursor and attribute
// as they were. The actions wait
// for keys themselves, so pollkey is re-entered from inside a hot key and a
// hot key pressed at a screen pause inside another one nests; each level
// takes the next slot and its restore takes the same slot back.
//
// Bytes emitted besides the actions' own output:
//   LF            before and after the action
//   the saved line through drawline: its text with ESC [ ... m wherever its
//   attribute changes, and the moves back to its cursor
//   ESC [ s ESC [ 255 ; 255 H ESC [ 6 n ESC [ u
//                 askrows: the cursor saved, sent to the far corner (a
//                 terminal stops it at its last row and column), its
//                 position asked for and the cursor put back; the terminal
//                 answers ESC [ row ; col R
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "session/session.h"
#include "term/input.h"
#include "term/output.h"

KeyState kbd;

void keyreset() {
  memset(&kbd, 0, sizeof kbd);
  // A door without settings waits as its settings' start values say; the
  // start-up puts MINDLOT.INI's values in once it is read.
  kbd.inactive_warn = static_cast<uint16_t>(settingstart("idle_warn"));
  kbd.inactive_limit = static_cast<uint16_t>(settingstart("idle_end"));
}

void sethotkeys(const HotKey* keys, int count) {
  if (count > HOTKEY_MAX) count = HOTKEY_MAX;
  for (int i = 0; i < count; i++) kbd.hotkeys[i] = keys[i];
  kbd.hotkey_count = static_cast<uint8_t>(count < 0 ? 0 : count);
}

void onbreak() {
  kbd.aborted = 1;
}

namespace {

// The control code for an extended key's scan code, 0 for keys without one.
uint8_t extkey(uint8_t scan) {
  switch (scan) {
    case 0x47:
      return KEY_HOME;
    case 0x48:
      return KEY_CTRL_CARET;  // Up
    case 0x4B:
      return KEY_LEFT;
    case 0x4D:
      return KEY_RIGHT;
    case 0x4F:
      return KEY_END;
    case 0x50:
      return KEY_ENTER;  // Down
    case 0x52:
      return KEY_INSERT;
    case 0x53:
      return KEY_DELETE;
    default:
      return 0;
  }
}

void saveline() {
  int8_t s = kbd.save_level++;
  kbd.save_end_attr[s] = out.cur_attr;
  kbd.save_line[s] = out.line;
}

void restoreline() {
  int8_t s = --kbd.save_level;
  drawline(kbd.save_line[s], kbd.save_end_attr[s]);
}

// True while action runs at some save level below the present one.
bool running(void (*action)()) {
  for (int8_t i = 0; i < kbd.save_level; i++)
    if (kbd.running[i] == action) return true;
  return false;
}

// Runs one hot key's action between a saved and a restored screen line.
// With all four slots taken (hot keys pressed at screen pauses inside the
// output of other hot keys) the key is dropped: no action, nothing written;
// so is a key whose action may not nest in itself while it runs.
void hotkey(const HotKey& h) {
  if (h.alone && running(h.action)) return;
  if (kbd.save_level >= SAVE_SLOTS) return;
  kbd.running[kbd.save_level] = h.action;
  // A Ctrl-C inside the action (at one of its screen pauses) stops the
  // action's output, not the wait it interrupted: the line comes back, and
  // the abort stands afterwards only if it stood before.
  uint8_t aborted = kbd.aborted;
  saveline();
  emitchar('\n');
  h.action();
  kbd.aborted = 0;
  emitchar('\n');
  restoreline();
  kbd.aborted = aborted;
  kbd.running[kbd.save_level] = nullptr;
  out.line_count = 0;
}

const HotKey* findhotkey(uint8_t k) {
  for (uint8_t i = 0; i < kbd.hotkey_count; i++)
    if (kbd.hotkeys[i].key == k) return &kbd.hotkeys[i];
  return nullptr;
}

}  // namespace

uint8_t pollkey() {
  uint8_t k = 0;
  if (kbd.key_out != kbd.key_in) {
    k = kbd.key_buf[kbd.key_out];
    kbd.key_out = static_cast<uint16_t>((kbd.key_out + 1) % 256);
  } else {
    ConKey key;
    bool got = kbd.has_held || conpoll(&key);
    if (kbd.has_held) {
      key = kbd.held;
      kbd.has_held = false;
    }
    if (got && key.scan == SCAN_REPORT) {
      // The terminal's answer, after askrows stopped waiting for it.
      if (kbd.rows_asked) setrows(key.ascii);
      kbd.rows_asked = false;
      return 0;
    }
    // An extended key is returned as it maps: it runs no hot key and never
    // raises the abort flag.
    if (got && key.ascii == 0) return extkey(key.scan);
    if (got) k = key.ascii;
  }

  if (k != 0) {
    if (const HotKey* h = findhotkey(k)) {
      hotkey(*h);
      return 0;
    }
  }

  if (k == KEY_CTRL_C)
    kbd.aborted = 1;
  else if (kbd.aborted)
    k = KEY_CTRL_C;  // while the abort stands every poll reports it
  if (k == 0 && session.desqview_version) dvpause();
  return k;
}

void pushkey(uint8_t key) {
  kbd.key_buf[kbd.key_in] = key;
  kbd.key_in = static_cast<uint16_t>((kbd.key_in + 1) % 256);
}

int askrows(uint32_t wait_ms) {
  static const char kAsk[] = "\x1b[s\x1b[255;255H\x1b[6n\x1b[u";
  conwrite(kAsk, sizeof kAsk - 1);
  conflush();
  kbd.rows_asked = true;
  uint32_t start = clockticks();
  for (;;) {
    // Whole ticks of about 55 ms count, so the wait runs at most a tick
    // past wait_ms; a clock set back or past midnight ends it.
    uint32_t ticks = clockticks();
    uint64_t waited = ticks >= start ? uint64_t{ticks - start} * 65536 * 1000 / 1193180 : wait_ms;
    if (waited >= wait_ms || conlost()) return 0;
    conidle(static_cast<int32_t>(wait_ms - waited));
    ConKey key;
    if (!conpoll(&key)) continue;
    if (key.scan != SCAN_REPORT) {
      kbd.held = key;
      kbd.has_held = true;
      return 0;
    }
    kbd.rows_asked = false;
    return key.ascii;
  }
}

// No DOS multitasker runs under this platform (osdesqview gives 0), so this
// is reached only when desqview_version is set by hand; it then lets the
// console idle for no time, the nearest thing to giving the slice away.
void dvpause() {
  conidle(0);
}
