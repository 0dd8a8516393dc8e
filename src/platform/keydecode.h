// The key decoder: turns the bytes a caller's terminal sends into the keys
// the door polls, for any console (a terminal, a socket after its telnet
// filter). Pure: it is fed bytes with the time each arrived and asked for
// keys with the time now, so a test drives it without sleeping.
//
// Sequences it knows (each becomes one extended key, ConKey.ascii 0, with
// the PC scan code of that key; a modifier parameter such as the 5 of
// ESC [ 1 ; 5 A is read and dropped, so Ctrl-Up is Up):
//   ESC [ A / B / C / D        Up, Down, Right, Left (also ESC O A ... D)
//   ESC [ H / F                Home, End (also ESC O H, ESC O F)
//   ESC [ K / @ / V / U        End, Insert, Page Up, Page Down: the keys of
//                              terminals made for bulletin boards
//   ESC [ n ~                  1 Home, 2 Insert, 3 Delete, 4 End, 5 Page Up,
//                              6 Page Down, 7 Home, 8 End, 11-15 F1-F5,
//                              17-21 F6-F10, 23 F11, 24 F12
//   ESC [ P / Q / R / S        F1-F4 with a modifier (also ESC O P ... S)
//   ESC [ [ A ... E            F1-F5 of the Linux console
//   ESC O p ... y, M, j ... o  the keypad in application mode: the digits,
//                              Enter (CR) and * + , - . / as plain keys
// Any other sequence (ESC [, parameter and intermediate bytes, a final byte;
// or ESC O and one byte) is swallowed whole; so is one that breaks off (a
// control byte inside it ends it; the byte is then read afresh, so an ESC
// starts the next sequence). ESC followed by any other byte is the ESC key
// and then that byte. An ESC, or a sequence begun, with nothing more for
// KEYDEC_ESC_MS is ended there: a lone ESC is the ESC key, a partial
// sequence is swallowed. The wait counts from the last byte, so a sequence
// split over two reads still decodes.
//
// A cursor position report, ESC [ row ; col R (the terminal's answer to
// ESC [ 6 n), is no key: it arrives as SCAN_REPORT with the row in ascii
// (255 for a row beyond). ESC [ 1 ; 2 R, Shift-F3 on some terminals, reads
// as a report of row 1; the door has no use for F3.
//
// The erase byte: when the console knows which byte its terminal sends for
// Backspace (erase: 7Fh on most Linux terminals, 08h on some), that byte
// arrives as Backspace (08h) and the other as itself (7Fh is Delete).
// Unknown (0), the terminal tells by what it sends: the terminals of today
// send 7Fh for Backspace and ESC [ 3 ~ for Delete, a BBS terminal 08h for
// Backspace and 7Fh for Delete; so 7Fh arrives as Backspace until the
// caller has sent 08h, and as itself (Delete) from then on. A NUL byte is
// no key.
//
// UTF-8 (utf8 set, for a caller whose terminal sends UTF-8): a character
// arrives as its code page 437 byte; a character code page 437 lacks, a
// broken sequence and a character that would stand for a control byte are
// dropped. Without utf8 every byte above 7Fh is a code page 437 character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

constexpr uint32_t KEYDEC_ESC_MS = 50;  // a lone ESC: nothing more this long

struct KeyDecoder {
  bool utf8;          // the terminal sends UTF-8
  uint8_t erase;      // the terminal's Backspace byte, 0 when not known
  bool bs_seen;       // erase unknown: the terminal has sent 08h
  uint8_t state;      // where in a sequence the last byte left off
  uint16_t param[2];  // the first two numeric parameters of a sequence
  uint8_t nparam;     // parameters begun, counting empty ones
  bool odd;           // a private marker or an intermediate byte was seen
  char u8[5];         // the UTF-8 bytes of the character so far, NUL-ended
  uint8_t u8len, u8need;
  uint32_t last_ms;  // when the last byte of a pending sequence arrived
  ConKey keys[4];    // decoded keys not yet taken
  uint8_t key_head, key_count;
};

// Puts the decoder back to its start: nothing pending, nothing decoded.
void keydecreset(KeyDecoder& d, bool utf8, uint8_t erase);
// Room for the keys of one more byte: feed only while this is true.
bool keydecroom(const KeyDecoder& d);
// One byte from the terminal, which arrived at now_ms.
void keydecfeed(KeyDecoder& d, uint8_t byte, uint32_t now_ms);
// The next decoded key; first ends a sequence left pending for
// KEYDEC_ESC_MS by now_ms. False when there is none.
bool keydecnext(KeyDecoder& d, ConKey* key, uint32_t now_ms);
// Milliseconds from now_ms until a pending sequence is due to be ended; -1
// when none is pending. A console caps its idle waits to this.
int32_t keydecdue(const KeyDecoder& d, uint32_t now_ms);
