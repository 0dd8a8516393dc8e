// (placeholder, replaced by the key-input work)
#include <cstring>

#include "platform/platform.h"
#include "term/input.h"
#include "term/output.h"

KeyState kbd;

void keyreset() { memset(&kbd, 0, sizeof kbd); }

uint8_t pollkey() {
  if (kbd.key_out != kbd.key_in) {
    uint8_t k = kbd.key_buf[kbd.key_out];
    kbd.key_out = static_cast<uint16_t>((kbd.key_out + 1) % 256);
    return k;
  }
  ConKey k;
  if (!conpoll(&k)) return 0;
  return k.ascii;
}

void pushkey(uint8_t key) {
  kbd.key_buf[kbd.key_in] = key;
  kbd.key_in = static_cast<uint16_t>((kbd.key_in + 1) % 256);
}

void dvpause() {}
