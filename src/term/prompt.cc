// The prompts: yes/no with either default, a key out of a set or a node
// number, and a number up to a maximum with Q to quit. Each waits in
// waitkey with IN_UPPER, so the session's limits and the hot keys apply.
//
// Bytes emitted besides the question and the echo:
//   BS SP BS   rub out the last digit (coded, so an abort stops it), for
//              Backspace or Delete
//   LF         after the answer (counted by the output engine)
#include <cstring>

#include "term/input.h"
#include "term/output.h"

namespace {

// The yes/no answer written and the abort cleared after it; an answer
// forced by an abort therefore shows no echo.
void answer(const char* text) {
  putcoded(text);
  kbd.aborted = 0;
}

// Number entry shared by askkeys and asknum: digits up to max, no leading
// zero, Backspace takes the last digit back.
struct NumEntry {
  uint8_t digits = 0;
  int16_t value = 0;

  // Backspace: true when a digit was taken back.
  bool rubout() {
    if (digits == 0) return false;
    putcoded("\b \b");
    value = static_cast<int16_t>(value / 10);
    digits--;
    return true;
  }
  // A digit key: true when it was taken (and echoed). The sums are done
  // in 32 bits, so no max can make them wrap.
  bool digit(uint8_t k, int16_t max) {
    int32_t next = value * 10 + (k - '0');
    if (next > max) return false;
    if (k == '0' && digits == 0) return false;
    value = static_cast<int16_t>(next);
    digits++;
    emitchar(k);
    return true;
  }
  // True when no further digit could still fit within max.
  bool full(int16_t max) const { return value * 10 > max; }
};

// Backspace and Delete both take the last digit back: nothing stands under
// the cursor at a prompt, and a Linux terminal's Backspace sends 7Fh.
bool rubkey(uint8_t k) {
  return k == KEY_BACKSPACE || k == KEY_DELETE;
}

}  // namespace

uint8_t askyes(const char* question) {
  printcoded("\x01_\x01y\x01h%s (Y/n) ? \x01w", question);
  for (;;) {
    uint8_t k = waitkey(IN_UPPER);
    if (k == 'Y' || k == KEY_ENTER) {
      putcoded("Yes\r\n");
      return 1;
    }
    if (k == 'N' || kbd.aborted) {
      answer("No\r\n");
      return 0;
    }
  }
}

uint8_t askno(const char* question) {
  // Put in pieces: the formatter is no part of the start's first prompt.
  putcoded("\x01_\x01y\x01h");
  putcoded(question);
  putcoded(" (y/N) ? \x01w");
  for (;;) {
    uint8_t k = waitkey(IN_UPPER);
    if (k == 'N' || k == KEY_ENTER || kbd.aborted) {
      answer("No\r\n");
      return 1;
    }
    if (k == 'Y') {
      putcoded("Yes\r\n");
      return 0;
    }
  }
}

uint16_t askkeys(char* keys, int16_t max) {
  for (char* p = keys; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  NumEntry num;
  for (;;) {
    uint8_t k = waitkey(IN_UPPER);
    if (max != 0 && k > 0x7F) continue;
    if (num.digits == 0 && strchr(keys, k)) {
      emitchar(k);
      setattr(7);
      emitchar('\n');
      return k;
    }
    if (k == KEY_ENTER && max != 0) {
      setattr(7);
      emitchar('\n');
      return num.digits == 0 ? 0 : static_cast<uint16_t>(num.value | 0x8000);
    }
    if (rubkey(k) && num.rubout()) continue;
    if (max != 0 && isdigitkey(k) && num.digit(k, max) && num.full(max)) {
      setattr(7);
      emitchar('\n');
      return static_cast<uint16_t>(num.value | 0x8000);
    }
  }
}

int16_t asknum(int16_t max) {
  NumEntry num;
  for (;;) {
    uint8_t k = waitkey(IN_UPPER);
    if (k > 0x7F) continue;
    if (k == 'Q') {
      emitchar('Q');
      emitchar('\n');
      return -1;
    }
    if (k == KEY_CTRL_C) {
      emitchar('\n');
      return -1;  // the abort stays set
    }
    if (rubkey(k) && num.rubout()) continue;
    if (isdigitkey(k) && num.digit(k, max) && num.full(max)) {
      emitchar('\n');
      return num.value;
    }
  }
}
