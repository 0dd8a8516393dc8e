// Terminal output: every byte to the caller goes through emitchar, which
// keeps a copy of the current screen line and counts lines for the
// screen-full pause. The attribute functions turn PC text attributes and
// Ctrl-A codes into ANSI sequences, sent through the same writers.
#pragma once

#include <cstdint>

// The output engine's state: one instance for the run.
struct OutState {
  int8_t line_count;         // line feeds since the last pause, form feed, clear or key wait
  uint8_t line_buf[512];     // bytes written since the last line feed or form feed
  uint16_t line_len;         // valid bytes in line_buf
  uint8_t line_attr;         // cur_attr when the line's first byte was stored
  uint8_t cur_attr;          // what the terminal was last told; only setattr writes it
  uint8_t hotkey_attr;       // showhotkeys: the marked key
  uint8_t hotkey_text_attr;  // showhotkeys: the rest of the text
  // Set when a session limit ends the door: its last words never pause for
  // a key, since the wait would meet the same limit and end in them again.
  uint8_t ending;
};

extern OutState out;

// Puts the output engine back to its start values: nothing on the line,
// attribute 0 (unknown), menu hot keys bright white in green text.
void outreset();

// --- output.cc --------------------------------------------------------------

// Writes one byte, keeps the line copy, and pauses when the screen is full.
void emitchar(uint8_t c);
// Bytes as they are.
void putraw(const char* s);
// Ctrl-A codes interpreted; stops while aborted is set.
void putcoded(const char* s);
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
// A menu line in which ~x marks the hot key x.
void showhotkeys(const char* s);

// --- attr.cc ----------------------------------------------------------------

// Sends the ANSI sequences that take the terminal from cur_attr to attr.
void setattr(uint8_t attr);
// Acts on the code byte that followed a Ctrl-A.
void applycode(uint8_t code);
