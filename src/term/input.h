// Terminal input: key polling with the hot keys, the one key wait with its
// inactivity, time and carrier limits, the line editor and the prompts.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "term/output.h"

// Key codes: the control bytes the door acts on, named by what they do.
// The local cursor keys arrive as the same bytes (see pollkey).
enum : uint8_t {
  KEY_CODE = 0x01,     // Ctrl-A: a colour code follows
  KEY_HOME = 0x02,     // Ctrl-B
  KEY_CTRL_C = 0x03,   // the abort
  KEY_DELWORD = 0x04,  // Ctrl-D
  KEY_END = 0x05,      // Ctrl-E
  KEY_RIGHT = 0x06,    // Ctrl-F
  KEY_BELL = 0x07,     // Ctrl-G
  KEY_BACKSPACE = 0x08,
  KEY_TAB = 0x09,
  KEY_LF = 0x0A,  // never returned by waitkey
  KEY_ENTER = 0x0D,
  KEY_WORDRIGHT = 0x0E,  // Ctrl-N
  KEY_CTRL_P = 0x10,     // hot key: send a node message
  KEY_REDRAW = 0x12,     // Ctrl-R
  KEY_CTRL_U = 0x15,     // hot key: list the nodes
  KEY_CENTRE = 0x16,     // Ctrl-V
  KEY_WORDBACK = 0x17,   // Ctrl-W
  KEY_CLEAR = 0x18,      // Ctrl-X
  KEY_ERASEEOL = 0x19,   // Ctrl-Y
  KEY_ESC = 0x1B,
  KEY_WORDLEFT = 0x1C,    // Ctrl-backslash
  KEY_LEFT = 0x1D,        // Ctrl-right bracket
  KEY_CTRL_CARET = 0x1E,  // Ctrl-^, also the Up arrow: as Ctrl-P
  KEY_INSERT = 0x1F,      // Ctrl-underscore
  KEY_DELETE = 0x7F,
};

// Key classes. Printable is the ASCII range only; bytes 80h-FFh are not.
inline bool isprintkey(uint8_t k) {
  return k >= 0x20 && k <= 0x7E;
}
inline bool isdigitkey(uint8_t k) {
  return k >= '0' && k <= '9';
}
inline bool isletterkey(uint8_t k) {
  return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z');
}
inline uint8_t upperkey(uint8_t k) {
  return k >= 'a' && k <= 'z' ? static_cast<uint8_t>(k - 'a' + 'A') : k;
}

// A hot key: a key that runs an action wherever keys are polled instead of
// being returned. The door's start installs the table (sethotkeys); the key
// input itself knows none, so a key test may install actions of its own.
struct HotKey {
  uint8_t key;
  void (*action)();
  bool alone;  // not started again while the same action is running
};

constexpr int HOTKEY_MAX = 8;  // entries of the table
constexpr int SAVE_SLOTS = 4;  // hot keys nested at screen pauses

// Key mode flags for waitkey and editline.
enum : uint16_t {
  IN_UPPER = 0x0001,      // a returned letter a-z is upper-cased
  IN_WORDCAPS = 0x0002,   // editline: first letter of each word capital
  IN_DIGITS = 0x0004,     // printable keys that are not digits are ignored
  IN_WRAP = 0x0008,       // editline: the last word wraps to the next call
  IN_CODES = 0x0010,      // editline: Ctrl-A codes and Ctrl-G may be typed
  IN_FIELD = 0x0040,      // editline: the field is drawn in 0x1F
  IN_EDIT = 0x0080,       // editline: the buffer is the starting text
  IN_QUITEMPTY = 0x0100,  // editline: returns 0 once the line is empty
  IN_NOCRLF = 0x0200,     // editline: Enter sends no CR or LF
  IN_ALPHA = 0x0400,      // printable keys that are not letters are ignored
  IN_ESCSEQ = 0x8000,     // editline reads the rest of an escape sequence
};

// The key input's state: one instance for the run.
struct KeyState {
  uint8_t key_buf[256];  // keys waiting before the keyboard
  uint16_t key_in, key_out;
  int8_t save_level;                  // line saves outstanding, 0 to SAVE_SLOTS
  uint8_t save_end_attr[SAVE_SLOTS];  // cur_attr at each save, set again after the line
  ScreenLine save_line[SAVE_SLOTS];
  void (*running[SAVE_SLOTS])();  // the hot-key action at each save level
  HotKey hotkeys[HOTKEY_MAX];
  uint8_t hotkey_count;
  // Set by Ctrl-C or a break: output through putcoded stops and every poll
  // reports Ctrl-C until a key wait or a prompt clears it.
  volatile uint8_t aborted;
  uint16_t inactive_warn;   // idle seconds before the warning bells
  uint16_t inactive_limit;  // idle seconds before the door ends
  uint16_t stall_limit;     // seconds of output not moving that end the door, 0: none
  char wrap_carry[82];      // the word the line editor carries to its next call
  ConKey held;              // a key that ended askrows' wait, taken before the console's
  bool has_held;
  bool rows_asked;  // the terminal was asked for its length and has not answered yet
};

extern KeyState kbd;

// Puts the key input back to its start values: nothing buffered, no hot
// keys, the door's inactivity limits (bells at 240 idle seconds, the end
// at 300).
void keyreset();

// --- keys.cc ----------------------------------------------------------------

// Installs the hot keys; a later call replaces the table. At most
// HOTKEY_MAX entries are taken.
void sethotkeys(const HotKey* keys, int count);
// One key or 0; runs the hot keys. Never waits.
uint8_t pollkey();
// Puts a key before everything typed.
void pushkey(uint8_t key);
// How long the door's start waits for the terminal to say its screen's
// length: a terminal answers within a round trip, and one that does not
// answer delays the title by no more than this.
constexpr uint32_t ROWS_WAIT_MS = 250;
// Asks the caller's terminal how many lines its screen has: the cursor
// saved, moved to the far corner, its position asked for and put back. The
// answer is waited for at most about wait_ms (a tick more at worst), and
// not past the caller's first key, which stays queued; 0 when none came. An
// answer that comes later sets the screen's length when it comes (setrows).
int askrows(uint32_t wait_ms);
// Gives the rest of the time slice to DESQview.
void dvpause();
// The break handler: sets aborted so output stops and input reports Ctrl-C.
void onbreak();

// --- wait.cc ----------------------------------------------------------------

// Waits for one key under the session's limits; never returns 0 or LF.
uint8_t waitkey(uint16_t mode);
// Ends the program when the caller's time is up (not for sysops).
void checktime();
// Ends the program when the caller's connection is gone.
void checkcarrier();
// Ends the program as the inactivity limit does.
[[noreturn]] void endinactive();
// The limits while output to the caller cannot drain (the console's stall
// check): the time limit, the carrier, the host's stall limit (the door
// ends with STALL_EXIT, writing nothing more) and a caller who has taken
// nothing for the inactivity limit.
void checkstalled(uint32_t stalled_ms);
// The same for waits other than the key wait (for a lock, between opens),
// which look at the connection first.
void checkhangup();

// --- editline.cc ------------------------------------------------------------

// Reads one line of at most max characters into buf (max + 1 bytes).
uint16_t editline(char* buf, uint16_t max, uint16_t mode);
// Rewrites the first len characters of s from the field's start; cursor to pos.
void redrawline(const char* s, uint16_t pos, uint16_t len, uint16_t mode);
// Drops invalid Ctrl-A codes from s in place; returns the Ctrl-A count.
uint8_t filtercodes(char* s);

// --- prompt.cc --------------------------------------------------------------

// Yes/no with yes as the default: 1 for Yes.
uint8_t askyes(const char* question);
// Yes/no with no as the default: 1 for No.
uint8_t askno(const char* question);
// A key of keys (upper-cased in place), a number up to max OR 0x8000, or 0.
uint16_t askkeys(char* keys, int16_t max);
// A number from 1 to max, or -1 when the caller quits.
int16_t asknum(int16_t max);
