// Terminal output: every byte to the caller goes through the output engine
// (emitchar, or a line at a time for the writers of strings), which keeps
// the current screen line as the caller sees it and counts lines for the
// screen-full pause. The attribute functions turn PC text attributes
// and Ctrl-A codes into ANSI sequences, sent through the same writers.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t LINE_CELLS = 512;  // columns kept of one line (a long one wraps on the screen)
constexpr uint16_t SCREEN_COLS = 80;  // the callers' screen width, which cursor moves stop at

// One column of the screen line: what stands there, in which attribute
// (0 when the attribute was not known yet, as before the first setattr).
struct LineCell {
  uint8_t ch;
  uint8_t attr;
};

// The current screen line as the caller's terminal shows it: the columns
// from the left margin, the cursor and what erasing painted. A hot key
// saves it and draws it again (drawline), so the caller's line comes back
// with its text, colours and cursor, however it was edited.
struct ScreenLine {
  LineCell cell[LINE_CELLS];
  uint16_t len;        // columns written, from the left margin
  uint16_t col;        // the cursor's column
  uint16_t saved_col;  // the column ESC [ s saved
  uint8_t erase_attr;  // a background that ESC [ K painted from len on, 0 for none
  // The last character filled a screen row: the terminal's cursor still
  // stands on it, and moves count from there, until the next one wraps.
  bool at_margin;
};

// The output engine's state: one instance for the run.
struct OutState {
  int8_t line_count;  // line feeds since the last pause, form feed, clear or key wait
  ScreenLine line;    // since the last line feed or form feed
  uint8_t esc;        // where emitchar stands in an escape sequence it passes on
  uint16_t esc_param[2];
  uint8_t esc_nparam;
  uint8_t cur_attr;          // what the terminal was last told; only setattr writes it
  uint8_t hotkey_attr;       // showhotkeys: the marked key
  uint8_t hotkey_text_attr;  // showhotkeys: the rest of the text
  // Set when a session limit ends the door: its last words never pause for
  // a key, since the wait would meet the same limit and end in them again.
  uint8_t ending;
  // The caller's console writes bytes 80h-FFh as they are, not as UTF-8:
  // 80h-9Fh are then C1 controls to a terminal of 8-bit ISO character sets.
  bool raw8;
  // Screen-full prompts (waitenter) so far: a list read before one is
  // read again after it, since the caller may have looked at the prompt
  // for minutes.
  uint32_t pauses;
};

extern OutState out;

// Puts the output engine back to its start values: nothing on the line,
// attribute 0 (unknown), menu hot keys bright white in green text.
void outreset();

// --- output.cc --------------------------------------------------------------

// Writes one byte, keeps the screen line, and pauses when the screen is full.
void emitchar(uint8_t c);
// Draws a saved screen line on the current, empty one: its columns in their
// attributes, the cursor put back in its column, and then end_attr set.
void drawline(const ScreenLine& l, uint8_t end_attr);
// Bytes as they are.
void putraw(const char* s);
// Ctrl-A codes interpreted; stops while aborted is set.
void putcoded(const char* s);
// Attribute sequences (ESC [ ... m, no Ctrl-A code, no line end) as
// putcoded sends them; they leave the screen line as it was.
void putsgr(const char* seq, size_t n);
// Formatting forms; the text is cut at 1023 bytes.
void printraw(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void printcoded(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formatted straight to the caller, past the output engine: no codes, no
// line copy, no paging. For messages before the terminal is set up.
void printplain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Visible length: a Ctrl-A and the byte after it count nothing.
uint16_t codedlen(const char* s);
// The screen-full prompt: waits for a key and rubs the prompt out.
void waitenter();
void clearscreen();
// The caller's screen has rows lines from now on (a window's new size, the
// terminal's own report): the pause comes at its foot, at the next line
// feed when the lines since the last pause already fill it. A length
// outside 2 to 127 is ignored.
void setrows(int rows);
// A menu line in which ~x marks the hot key x.
void showhotkeys(const char* s);
// Text that a caller or another system wrote (a node message, a name from
// a file or a drop file), made safe to show in place: on a console of raw
// bytes each byte that a terminal may take as the start or end of a
// control string becomes its letter without the accent (cp437fold); every
// other letter stays. The door's own characters are not touched.
void foldforeign(char* s);
// A name that a caller or another system wrote, as shown in a line or a
// list: a copy into buf without control bytes and folded as foldforeign
// folds. Returns buf. The one way such a name reaches the screen.
const char* foreignname(const char* name, char* buf, size_t size);

// --- attr.cc ----------------------------------------------------------------

// Sends the ANSI sequences that take the terminal from cur_attr to attr.
void setattr(uint8_t attr);
// Acts on the code byte that followed a Ctrl-A.
void applycode(uint8_t code);
// The attribute that the colour code c (the byte after a Ctrl-A) makes of
// base, or -1 when c is no colour code. What setattr is told by applycode.
int codeattr(uint8_t base, uint8_t c);
// The attribute a run of Ctrl-A colour codes makes of base.
uint8_t codedattr(uint8_t base, const char* codes);

// --- html.cc ----------------------------------------------------------------

// The colour a PC attribute shows on the caller's screen, as CSS "#rrggbb":
// its foreground (with the bright bit) and its background.
const char* attrcolour(uint8_t attr);
const char* attrbackground(uint8_t attr);
// Code page 437 text as HTML text, into out: UTF-8, with & < > " as
// character references, control bytes dropped. Cut at a whole character.
void htmltext(const char* cp437, char* out, size_t size);
