// The key decoder: escape sequences, the lone ESC, the erase byte and UTF-8
// input, turned into the keys the door polls. What it knows is listed in
// keydecode.h.
#include "platform/keydecode.h"

#include <cstring>

namespace {

enum : uint8_t {
  DEC_GROUND,  // between keys
  DEC_ESC,     // ESC seen
  DEC_CSI,     // ESC [ and maybe parameters
  DEC_LINUX,   // ESC [ [ : one letter follows
  DEC_SS3,     // ESC O and maybe parameters
  DEC_UTF8,    // inside a UTF-8 character
};

constexpr uint8_t BYTE_ESC = 0x1B;
constexpr uint8_t BYTE_BS = 0x08;
constexpr uint8_t BYTE_DEL = 0x7F;
constexpr uint16_t PARAM_MAX = 9999;

void emit(KeyDecoder& d, uint8_t ascii, uint8_t scan) {
  if (d.key_count >= sizeof d.keys / sizeof d.keys[0]) return;  // fed past keydecroom
  uint8_t at =
      static_cast<uint8_t>((d.key_head + d.key_count) % (sizeof d.keys / sizeof d.keys[0]));
  d.keys[at] = ConKey{ascii, scan};
  d.key_count++;
}

void emitscan(KeyDecoder& d, uint8_t scan) {
  if (scan) emit(d, 0, scan);
}

void startseq(KeyDecoder& d, uint8_t state) {
  d.state = state;
  d.param[0] = d.param[1] = 0;
  d.nparam = 0;
  d.odd = false;
}

// The key of ESC [ n ~.
uint8_t tildekey(uint16_t n) {
  switch (n) {
    case 1:
    case 7:
      return SCAN_HOME;
    case 2:
      return SCAN_INSERT;
    case 3:
      return SCAN_DELETE;
    case 4:
    case 8:
      return SCAN_END;
    case 5:
      return SCAN_PGUP;
    case 6:
      return SCAN_PGDN;
    case 23:
      return SCAN_F11;
    case 24:
      return SCAN_F12;
    default:
      if (n >= 11 && n <= 15) return static_cast<uint8_t>(SCAN_F1 + n - 11);
      if (n >= 17 && n <= 21) return static_cast<uint8_t>(SCAN_F1 + 5 + n - 17);
      return 0;
  }
}

// The key of a final byte shared by ESC [ and ESC O: cursor keys, Home,
// End, F1-F4.
uint8_t cursorkey(uint8_t final) {
  switch (final) {
    case 'A':
      return SCAN_UP;
    case 'B':
      return SCAN_DOWN;
    case 'C':
      return SCAN_RIGHT;
    case 'D':
      return SCAN_LEFT;
    case 'H':
      return SCAN_HOME;
    case 'F':
      return SCAN_END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<uint8_t>(SCAN_F1 + final - 'P');
    default:
      return 0;
  }
}

void csifinal(KeyDecoder& d, uint8_t final) {
  d.state = DEC_GROUND;
  if (d.odd) return;                  // a private or intermediate form: a report, not a key
  if (final == 'R' && d.nparam == 2)  // the cursor's position
    return emit(d, static_cast<uint8_t>(d.param[0] > 255 ? 255 : d.param[0]), SCAN_REPORT);
  switch (final) {
    case '~':
      return emitscan(d, tildekey(d.param[0]));
    case 'K':
      return emitscan(d, SCAN_END);
    case '@':
      return emitscan(d, SCAN_INSERT);
    case 'V':
      return emitscan(d, SCAN_PGUP);
    case 'U':
      return emitscan(d, SCAN_PGDN);
    default:
      return emitscan(d, cursorkey(final));
  }
}

void ss3final(KeyDecoder& d, uint8_t final) {
  d.state = DEC_GROUND;
  if (final == 'M') return emit(d, '\r', 0);
  if (final >= 'j' && final <= 'y') {
    static const char kKeypad[] = "*+,-./0123456789";
    return emit(d, static_cast<uint8_t>(kKeypad[final - 'j']), 0);
  }
  emitscan(d, cursorkey(final));
}

// A parameter byte of a sequence: digits and separators build the numbers,
// the private markers < = > ? mark a form that is no key.
void parambyte(KeyDecoder& d, uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (d.nparam == 0) d.nparam = 1;
    if (d.nparam <= 2) {
      uint16_t& p = d.param[d.nparam - 1];
      uint32_t v = p * 10u + (b - '0');
      p = static_cast<uint16_t>(v > PARAM_MAX ? PARAM_MAX : v);
    }
  } else if (b == ';' || b == ':') {
    if (d.nparam == 0) d.nparam = 1;
    if (d.nparam < 255) d.nparam++;
  } else {
    d.odd = true;
  }
}

void ground(KeyDecoder& d, uint8_t b, uint32_t now_ms);

void utf8byte(KeyDecoder& d, uint8_t b, uint32_t now_ms) {
  if ((b & 0xC0) != 0x80) {
    d.state = DEC_GROUND;  // broken off: the character is dropped
    return ground(d, b, now_ms);
  }
  d.u8[d.u8len++] = static_cast<char>(b);
  if (d.u8len < d.u8need) return;
  d.u8[d.u8len] = 0;
  d.state = DEC_GROUND;
  uint8_t c = utf8cp437(d.u8);
  if (c) emit(d, c, 0);
}

void ground(KeyDecoder& d, uint8_t b, uint32_t now_ms) {
  d.last_ms = now_ms;
  if (b == 0) return;  // no key: a NUL would read as an extended key without a code
  if (b == BYTE_ESC) return startseq(d, DEC_ESC);
  if (d.erase && b == d.erase) return emit(d, BYTE_BS, 0);
  if (!d.erase && b == BYTE_BS) d.bs_seen = true;
  if (!d.erase && b == BYTE_DEL && !d.bs_seen) return emit(d, BYTE_BS, 0);
  if (b < 0x80 || !d.utf8) return emit(d, b, 0);
  uint8_t need = b >= 0xC2 && b <= 0xDF   ? 2
                 : b >= 0xE0 && b <= 0xEF ? 3
                 : b >= 0xF0 && b <= 0xF4 ? 4
                                          : 0;
  if (need == 0) return;  // not the first byte of a character
  d.state = DEC_UTF8;
  d.u8[0] = static_cast<char>(b);
  d.u8len = 1;
  d.u8need = need;
}

}  // namespace

void keydecreset(KeyDecoder& d, bool utf8, uint8_t erase) {
  memset(&d, 0, sizeof d);
  d.utf8 = utf8;
  d.erase = erase;
}

bool keydecroom(const KeyDecoder& d) {
  return d.key_count + 2 <= static_cast<int>(sizeof d.keys / sizeof d.keys[0]);
}

void keydecfeed(KeyDecoder& d, uint8_t b, uint32_t now_ms) {
  switch (d.state) {
    case DEC_GROUND:
      return ground(d, b, now_ms);
    case DEC_UTF8:
      d.last_ms = now_ms;
      return utf8byte(d, b, now_ms);
    case DEC_ESC:
      d.last_ms = now_ms;
      if (b == '[') return startseq(d, DEC_CSI);
      if (b == 'O') return startseq(d, DEC_SS3);
      emit(d, BYTE_ESC, 0);
      d.state = DEC_GROUND;
      return ground(d, b, now_ms);
    case DEC_CSI:
    case DEC_SS3:
      d.last_ms = now_ms;
      if (d.state == DEC_CSI && b == '[' && d.nparam == 0 && !d.odd) {
        d.state = DEC_LINUX;
      } else if (b >= 0x30 && b <= 0x3F) {
        parambyte(d, b);
      } else if (b >= 0x20 && b <= 0x2F) {
        d.odd = true;  // an intermediate byte
      } else if (b >= 0x40 && b <= 0x7E) {
        if (d.state == DEC_CSI)
          csifinal(d, b);
        else
          ss3final(d, b);
      } else {
        d.state = DEC_GROUND;  // broken off: swallowed, and the byte read afresh
        ground(d, b, now_ms);
      }
      return;
    case DEC_LINUX:
      d.last_ms = now_ms;
      d.state = DEC_GROUND;
      if (b >= 'A' && b <= 'E') return emitscan(d, static_cast<uint8_t>(SCAN_F1 + b - 'A'));
      if (b < 0x40 || b > 0x7E) ground(d, b, now_ms);
      return;
  }
}

bool keydecnext(KeyDecoder& d, ConKey* key, uint32_t now_ms) {
  if (d.key_count == 0 && d.state != DEC_GROUND && keydecdue(d, now_ms) == 0) {
    if (d.state == DEC_ESC) emit(d, BYTE_ESC, 0);
    d.state = DEC_GROUND;  // anything else left pending is swallowed
  }
  if (d.key_count == 0) return false;
  *key = d.keys[d.key_head];
  d.key_head = static_cast<uint8_t>((d.key_head + 1) % (sizeof d.keys / sizeof d.keys[0]));
  d.key_count--;
  return true;
}

int32_t keydecdue(const KeyDecoder& d, uint32_t now_ms) {
  if (d.state == DEC_GROUND) return -1;
  uint32_t waited = now_ms - d.last_ms;
  return waited >= KEYDEC_ESC_MS ? 0 : static_cast<int32_t>(KEYDEC_ESC_MS - waited);
}
