// PC text attributes and code page 437 text for a web page: the colours a
// caller's screen shows for each attribute (the VGA text palette, which
// BBS terminals copy), so the score page and the door's own screens have
// the same colours from the same Ctrl-A codes (codedattr), and the text
// escaped for HTML.
#include <cstring>

#include "platform/platform.h"
#include "term/output.h"

namespace {

// The sixteen colours of the VGA text palette, dark ones first, in PC
// order (blue is 1); the bright bit (8) selects the second half.
const char* const kPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

}  // namespace

const char* attrcolour(uint8_t attr) {
  return kPalette[attr & 0x0F];
}

const char* attrbackground(uint8_t attr) {
  return kPalette[(attr >> 4) & 0x07];
}

void htmltext(const char* cp437, char* out, size_t size) {
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(cp437); *p; p++) {
    char one[2] = {static_cast<char>(*p), 0};
    const char* u = *p >= 0x80 ? cp437utf8(*p) : one;
    if (*p < 0x20 || *p == 0x7F) continue;
    if (*p == '&') u = "&amp;";
    if (*p == '<') u = "&lt;";
    if (*p == '>') u = "&gt;";
    if (*p == '"') u = "&quot;";
    size_t len = strlen(u);
    if (n + len >= size) break;
    memcpy(out + n, u, len);
    n += len;
  }
  out[n] = 0;
}
