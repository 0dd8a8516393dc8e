// Key polling: the door's key buffer, the console's keys with the local
// cursor keys mapped to control codes, the abort key, and the two hot keys
// that work at every key wait (Ctrl-P or 1Eh: send a node message; Ctrl-U:
// list the nodes) with the stack of saved screen lines they put back.
//
// A hot key interrupts whatever the caller was looking at. Before its action
// the current screen line (the output engine's copy, escape sequences
// included) is saved in one of four slots; after it the line is written out
// again on a fresh line in the attribute it started with. The actions wait
// for keys themselves, so pollkey is re-entered from inside a hot key and a
// hot key pressed at a screen pause inside another one nests; each level
// takes the next slot and its restore takes the same slot back.
//
// Bytes emitted besides the actions' own output:
//   LF            before and after the action
//   ESC [ ... m   the saved line's attribute (through setattr)
//   the saved line as it was written
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "node/node.h"
#include "platform/platform.h"
#include "term/input.h"
#include "term/output.h"

KeyState kbd;

void keyreset() {
  memset(&kbd, 0, sizeof kbd);
}

namespace {

constexpr uint8_t KEY_CTRL_C = 0x03;
constexpr uint8_t KEY_CTRL_P = 0x10;
constexpr uint8_t KEY_CTRL_U = 0x15;
constexpr uint8_t KEY_CTRL_CARET = 0x1E;  // also what the Up arrow maps to
constexpr int8_t SAVE_SLOTS = 4;

// The control code for an extended key's scan code, 0 for keys without one.
uint8_t extkey(uint8_t scan) {
  switch (scan) {
    case 0x47:
      return 0x02;  // Home: Ctrl-B
    case 0x48:
      return 0x1E;  // Up
    case 0x4B:
      return 0x1D;  // Left
    case 0x4D:
      return 0x06;  // Right: Ctrl-F
    case 0x4F:
      return 0x05;  // End: Ctrl-E
    case 0x50:
      return 0x0D;  // Down: CR
    case 0x52:
      return 0x1F;  // Insert
    case 0x53:
      return 0x7F;  // Delete
    default:
      return 0;
  }
}

void saveline() {
  int8_t s = kbd.save_level++;
  kbd.save_attr[s] = out.line_attr;
  kbd.save_end_attr[s] = out.cur_attr;
  // "%.*s": a NUL byte in the line ends the copy.
  snprintf(kbd.save_line[s], sizeof kbd.save_line[s], "%.*s", static_cast<int>(out.line_len),
           reinterpret_cast<const char*>(out.line_buf));
}

void restoreline() {
  int8_t s = --kbd.save_level;
  setattr(kbd.save_attr[s]);
  putcoded(kbd.save_line[s]);
  // The line's own escape sequences have put the terminal back in the
  // attribute it had when the line was saved; cur_attr must say so, or the
  // next setattr to that attribute would be skipped and the colours after
  // the line (a screen pause's return to its caller's colour, say) be wrong.
  out.cur_attr = kbd.save_end_attr[s];
}

// Runs one hot key's action between a saved and a restored screen line.
// With all four slots taken (hot keys pressed at screen pauses inside the
// output of other hot keys) the key is dropped: no action, nothing written.
void hotkey(void (*action)()) {
  if (kbd.save_level >= SAVE_SLOTS) return;
  saveline();
  emitchar('\n');
  action();
  emitchar('\n');
  restoreline();
  out.line_count = 0;
}

void nodelist() {
  listnodes(true);
}

void nodemessage() {
  sendnodemsg();
}

}  // namespace

uint8_t pollkey() {
  uint8_t k = 0;
  if (kbd.key_out != kbd.key_in) {
    k = kbd.key_buf[kbd.key_out];
    kbd.key_out = static_cast<uint16_t>((kbd.key_out + 1) % 256);
  } else {
    ConKey key;
    if (conpoll(&key)) {
      // An extended key is returned as it maps: it runs no hot key and
      // never raises the abort flag.
      if (key.ascii == 0) return extkey(key.scan);
      k = key.ascii;
    }
  }

  if (k == KEY_CTRL_P || k == KEY_CTRL_CARET) {
    // The node-message dialogue does not nest in itself.
    if (kbd.nodemsg_busy) return 0;
    kbd.nodemsg_busy = 1;
    hotkey(nodemessage);
    kbd.nodemsg_busy = 0;
    return 0;
  }
  if (k == KEY_CTRL_U) {
    hotkey(nodelist);
    return 0;
  }

  if (k == KEY_CTRL_C)
    out.aborted = 1;
  else if (out.aborted)
    k = KEY_CTRL_C;  // while the abort stands every poll reports it
  if (k == 0 && session.desqview_version) dvpause();
  return k;
}

void pushkey(uint8_t key) {
  kbd.key_buf[kbd.key_in] = key;
  kbd.key_in = static_cast<uint16_t>((kbd.key_in + 1) % 256);
}

// No DOS multitasker runs under this platform (osdesqview gives 0), so this
// is reached only when desqview_version is set by hand; it then lets the
// console idle for no time, the nearest thing to giving the slice away.
void dvpause() {
  conidle(0);
}
