// Code page 437, the character set of the caller's terminal, as UTF-8.
// Control bytes (below 0x20 and 0x7F) stay themselves: they are commands,
// not glyphs, on the wire.
#include <cstring>

#include "platform/platform.h"

// Four bytes each, the longest (three) and its NUL: an array of pointers
// would be 256 relocations and a page the loader writes at every start.
static const char kCp437[256][4] = {
    "",
    "\x01",
    "\x02",
    "\x03",
    "\x04",
    "\x05",
    "\x06",
    "\x07",
    "\x08",
    "\x09",
    "\x0a",
    "\x0b",
    "\x0c",
    "\x0d",
    "\x0e",
    "\x0f",
    "\x10",
    "\x11",
    "\x12",
    "\x13",
    "\x14",
    "\x15",
    "\x16",
    "\x17",
    "\x18",
    "\x19",
    "\x1a",
    "\x1b",
    "\x1c",
    "\x1d",
    "\x1e",
    "\x1f",
    " ",
    "!",
    "\"",
    "#",
    "$",
    "%",
    "&",
    "'",
    "(",
    ")",
    "*",
    "+",
    ",",
    "-",
    ".",
    "/",
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "8",
    "9",
    ":",
    ";",
    "<",
    "=",
    ">",
    "?",
    "@",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "[",
    "\\",
    "]",
    "^",
    "_",
    "`",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g",
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o",
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w",
    "x",
    "y",
    "z",
    "{",
    "|",
    "}",
    "~",
    "\x7f",
    "\xc3\x87",
    "\xc3\xbc",
    "\xc3\xa9",
    "\xc3\xa2",
    "\xc3\xa4",
    "\xc3\xa0",
    "\xc3\xa5",
    "\xc3\xa7",
    "\xc3\xaa",
    "\xc3\xab",
    "\xc3\xa8",
    "\xc3\xaf",
    "\xc3\xae",
    "\xc3\xac",
    "\xc3\x84",
    "\xc3\x85",
    "\xc3\x89",
    "\xc3\xa6",
    "\xc3\x86",
    "\xc3\xb4",
    "\xc3\xb6",
    "\xc3\xb2",
    "\xc3\xbb",
    "\xc3\xb9",
    "\xc3\xbf",
    "\xc3\x96",
    "\xc3\x9c",
    "\xc2\xa2",
    "\xc2\xa3",
    "\xc2\xa5",
    "\xe2\x82\xa7",
    "\xc6\x92",
    "\xc3\xa1",
    "\xc3\xad",
    "\xc3\xb3",
    "\xc3\xba",
    "\xc3\xb1",
    "\xc3\x91",
    "\xc2\xaa",
    "\xc2\xba",
    "\xc2\xbf",
    "\xe2\x8c\x90",
    "\xc2\xac",
    "\xc2\xbd",
    "\xc2\xbc",
    "\xc2\xa1",
    "\xc2\xab",
    "\xc2\xbb",
    "\xe2\x96\x91",
    "\xe2\x96\x92",
    "\xe2\x96\x93",
    "\xe2\x94\x82",
    "\xe2\x94\xa4",
    "\xe2\x95\xa1",
    "\xe2\x95\xa2",
    "\xe2\x95\x96",
    "\xe2\x95\x95",
    "\xe2\x95\xa3",
    "\xe2\x95\x91",
    "\xe2\x95\x97",
    "\xe2\x95\x9d",
    "\xe2\x95\x9c",
    "\xe2\x95\x9b",
    "\xe2\x94\x90",
    "\xe2\x94\x94",
    "\xe2\x94\xb4",
    "\xe2\x94\xac",
    "\xe2\x94\x9c",
    "\xe2\x94\x80",
    "\xe2\x94\xbc",
    "\xe2\x95\x9e",
    "\xe2\x95\x9f",
    "\xe2\x95\x9a",
    "\xe2\x95\x94",
    "\xe2\x95\xa9",
    "\xe2\x95\xa6",
    "\xe2\x95\xa0",
    "\xe2\x95\x90",
    "\xe2\x95\xac",
    "\xe2\x95\xa7",
    "\xe2\x95\xa8",
    "\xe2\x95\xa4",
    "\xe2\x95\xa5",
    "\xe2\x95\x99",
    "\xe2\x95\x98",
    "\xe2\x95\x92",
    "\xe2\x95\x93",
    "\xe2\x95\xab",
    "\xe2\x95\xaa",
    "\xe2\x94\x98",
    "\xe2\x94\x8c",
    "\xe2\x96\x88",
    "\xe2\x96\x84",
    "\xe2\x96\x8c",
    "\xe2\x96\x90",
    "\xe2\x96\x80",
    "\xce\xb1",
    "\xc3\x9f",
    "\xce\x93",
    "\xcf\x80",
    "\xce\xa3",
    "\xcf\x83",
    "\xc2\xb5",
    "\xcf\x84",
    "\xce\xa6",
    "\xce\x98",
    "\xce\xa9",
    "\xce\xb4",
    "\xe2\x88\x9e",
    "\xcf\x86",
    "\xce\xb5",
    "\xe2\x88\xa9",
    "\xe2\x89\xa1",
    "\xc2\xb1",
    "\xe2\x89\xa5",
    "\xe2\x89\xa4",
    "\xe2\x8c\xa0",
    "\xe2\x8c\xa1",
    "\xc3\xb7",
    "\xe2\x89\x88",
    "\xc2\xb0",
    "\xe2\x88\x99",
    "\xc2\xb7",
    "\xe2\x88\x9a",
    "\xe2\x81\xbf",
    "\xc2\xb2",
    "\xe2\x96\xa0",
    "\xc2\xa0",
};

const char* cp437utf8(uint8_t c) {
  static const char nul[1] = {0};
  return c == 0 ? nul : kCp437[c];
}

uint8_t utf8cp437(const char* u) {
  // Only the upper half: a character drawn in the lower half of the code
  // page (a smiling face for 01h, say) must not arrive as a control key.
  for (int c = 0x80; c <= 0xFF; c++)
    if (strcmp(kCp437[c], u) == 0) return static_cast<uint8_t>(c);
  return 0;
}

// The length of the UTF-8 character at s: 2 to 4 for a whole, shortest
// one (no surrogate, none past U+10FFFF), 0 for anything else.
static int utf8length(const unsigned char* s) {
  unsigned char c = s[0];
  int n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  for (int i = 1; i < n; i++)
    if ((s[i] & 0xC0) != 0x80) return 0;
  if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] > 0x9F) || (c == 0xF0 && s[1] < 0x90) ||
      (c == 0xF4 && s[1] > 0x8F))
    return 0;
  return n;
}

bool utf8tocp437(char* s) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  bool wide = false;
  for (size_t i = 0; u[i];) {
    if (u[i] < 0x80) {
      i++;
      continue;
    }
    int n = utf8length(u + i);
    if (n == 0) return false;  // not UTF-8: the code page's own bytes
    wide = true;
    i += static_cast<size_t>(n);
  }
  if (!wide) return false;
  size_t k = 0;
  for (size_t i = 0; u[i];) {
    if (u[i] < 0x80) {
      s[k++] = s[i++];
      continue;
    }
    int n = utf8length(u + i);
    char one[5] = {};
    memcpy(one, s + i, static_cast<size_t>(n));
    uint8_t c = utf8cp437(one);
    s[k++] = c ? static_cast<char>(c) : '?';
    i += static_cast<size_t>(n);
  }
  s[k] = 0;
  return true;
}

// The bytes of 80h-9Fh that a terminal of 8-bit ISO character sets takes
// as the start or end of a control string (DCS 90h, SOS 98h, CSI 9Bh, ST
// 9Ch, OSC 9Dh, PM 9Eh, APC 9Fh), each with its code page 437 letter
// without the accent: É ÿ ¢ £ ¥ ₧ ƒ. A terminal shows the others of
// 80h-9Fh as letters or passes them by, so they stay.
static const struct {
  uint8_t byte;
  char folded;
} kC1Folded[] = {{0x90, 'E'}, {0x98, 'y'}, {0x9B, 'c'}, {0x9C, 'L'},
                 {0x9D, 'Y'}, {0x9E, 'P'}, {0x9F, 'f'}};

uint8_t cp437fold(uint8_t c) {
  for (const auto& f : kC1Folded)
    if (f.byte == c) return static_cast<uint8_t>(f.folded);
  return c;
}
