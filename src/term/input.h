// Terminal input: key polling with the hot keys, the one key wait with its
// inactivity, time and carrier limits, the line editor and the prompts.
#pragma once

#include <cstdint>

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
  int8_t save_level;  // line saves outstanding, 0 to 4
  uint8_t save_attr[4];
  uint8_t save_end_attr[4];  // cur_attr at each save: what the saved line's bytes end in
  char save_line[4][513];
  uint16_t nodemsg_busy;    // non-zero while the node-message hot key runs
  uint16_t inactive_warn;   // idle seconds before the warning bells
  uint16_t inactive_limit;  // idle seconds before the door ends
  char wrap_carry[82];      // the word the line editor carries to its next call
};

extern KeyState kbd;

// Puts the key input back to its start values (all zero).
void keyreset();

// --- keys.cc ----------------------------------------------------------------

// One key or 0; runs the hot keys Ctrl-P and Ctrl-U. Never waits.
uint8_t pollkey();
// Puts a key before everything typed.
void pushkey(uint8_t key);
// Gives the rest of the time slice to DESQview.
void dvpause();

// --- wait.cc ----------------------------------------------------------------

// Waits for one key under the session's limits; never returns 0 or LF.
uint8_t waitkey(uint16_t mode);
// Ends the program when the caller's time is up (not for sysops).
void checktime();
// Ends the program when the caller's connection is gone.
void checkcarrier();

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
