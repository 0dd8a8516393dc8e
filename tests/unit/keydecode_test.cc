// The key decoder: the sequences terminals send for their keys, the lone
// ESC in time, sequences it does not know or that break off, the erase
// byte, and UTF-8 input.
#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/fake.h"

namespace {

// The keys as words: an extended key by its name, ESC, other control
// bytes as ^X or hex, printable bytes as themselves.
std::string name(ConKey k) {
  if (k.scan == SCAN_REPORT) return "<row " + std::to_string(k.ascii) + ">";
  if (k.ascii == 0) {
    switch (k.scan) {
      case SCAN_UP:
        return "<Up>";
      case SCAN_DOWN:
        return "<Down>";
      case SCAN_LEFT:
        return "<Left>";
      case SCAN_RIGHT:
        return "<Right>";
      case SCAN_HOME:
        return "<Home>";
      case SCAN_END:
        return "<End>";
      case SCAN_INSERT:
        return "<Ins>";
      case SCAN_DELETE:
        return "<Del>";
      case SCAN_PGUP:
        return "<PgUp>";
      case SCAN_PGDN:
        return "<PgDn>";
      case SCAN_F11:
        return "<F11>";
      case SCAN_F12:
        return "<F12>";
      default:
        if (k.scan >= SCAN_F1 && k.scan <= SCAN_F10)
          return "<F" + std::to_string(k.scan - SCAN_F1 + 1) + ">";
        return "<scan " + std::to_string(k.scan) + ">";
    }
  }
  if (k.ascii == 0x1B) return "<Esc>";
  if (k.ascii == 0x08) return "<BS>";
  if (k.ascii == 0x7F) return "<DEL>";
  if (k.ascii == '\r') return "<CR>";
  if (k.ascii < 0x20 || k.ascii > 0x7E) {
    char b[8];
    snprintf(b, sizeof b, "<%02X>", k.ascii);
    return b;
  }
  return std::string(1, static_cast<char>(k.ascii));
}

std::string take(KeyDecoder& d, uint32_t now) {
  std::string s;
  ConKey k;
  while (keydecnext(d, &k, now)) s += name(k);
  return s;
}

// Feeds all bytes at once and reads the keys long after.
std::string decode(const std::string& bytes, bool utf8 = false, uint8_t erase = 0) {
  KeyDecoder d;
  keydecreset(d, utf8, erase);
  std::string s;
  for (unsigned char c : bytes) {
    keydecfeed(d, c, 0);
    s += take(d, 0);
  }
  return s + take(d, 1000);
}

TEST(KeyDecoder, Sequences) {
  static const struct {
    const char* bytes;
    const char* keys;
  } kCases[] = {
      // cursor keys in normal and application mode, with modifiers
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "<Up><Down><Right><Left>"},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", "<Up><Down><Right><Left>"},
      {"\x1b[1;5A\x1b[1;2D", "<Up><Left>"},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", "<Home><End><Home><End>"},
      // the VT220 keys
      {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~", "<Home><Ins><Del><End><PgUp><PgDn>"},
      {"\x1b[7~\x1b[8~\x1b[3;5~", "<Home><End><Del>"},
      // function keys from xterm, the VT220 row and the Linux console
      {"\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[1;2P", "<F1><F2><F3><F4><F1>"},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", "<F1><F5><F6><F10><F11><F12>"},
      {"\x1b[[A\x1b[[E", "<F1><F5>"},
      // terminals made for bulletin boards
      {"\x1b[K\x1b[@\x1b[V\x1b[U", "<End><Ins><PgUp><PgDn>"},
      // the keypad in application mode
      {"\x1bOq\x1bOy\x1bOp\x1bOM\x1bOk", "190<CR>+"},
      // unknown sequences go whole, and what follows is kept
      {"\x1b[99~x", "x"},
      {"\x1b[?1;2cx", "x"},       // a terminal's answer to a device query
      {"\x1b[200~ab", "ab"},      // an unknown tilde key
      {"\x1b[1;2;3;4;5Zq", "q"},  // many parameters
      {"\x1b[ Aq", "q"},          // an intermediate byte
      {"\x1bOzq", "q"},
      // broken off: the sequence goes, the byte that broke it stays
      {"\x1b[1\r", "<CR>"},
      {"\x1b[1\x1b[A", "<Up>"},
      {"\x1b[[\x08", "<BS>"},
      // ESC and another byte: the ESC key, then the byte
      {"\x1bx", "<Esc>x"},
      {"\x1b\x1b[A", "<Esc><Up>"},
      {"\x1b", "<Esc>"},
      // plain bytes pass; above 7Fh they are code page 437
      {"a1\x08\x7f\x03\xe9", "a1<BS><DEL><03><E9>"},
  };
  for (const auto& c : kCases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes + 1;
}

TEST(KeyDecoder, LoneEscInTime) {
  KeyDecoder d;
  keydecreset(d, false, 0);
  keydecfeed(d, 0x1B, 100);
  EXPECT_EQ(take(d, 100), "");
  EXPECT_EQ(keydecdue(d, 100), static_cast<int32_t>(KEYDEC_ESC_MS));
  EXPECT_EQ(keydecdue(d, 130), static_cast<int32_t>(KEYDEC_ESC_MS) - 30);
  // The rest of the sequence in a later read, still in time: one key.
  keydecfeed(d, '[', 130);
  keydecfeed(d, '3', 130 + KEYDEC_ESC_MS - 1);
  EXPECT_EQ(take(d, 130 + KEYDEC_ESC_MS - 1), "");
  keydecfeed(d, '~', 130 + 2 * KEYDEC_ESC_MS - 2);
  EXPECT_EQ(take(d, 500), "<Del>");
  EXPECT_EQ(keydecdue(d, 500), -1);

  // Nothing follows: ESC alone, once the wait is over, never before.
  keydecfeed(d, 0x1B, 1000);
  EXPECT_EQ(take(d, 1000 + KEYDEC_ESC_MS - 1), "");
  EXPECT_EQ(take(d, 1000 + KEYDEC_ESC_MS), "<Esc>");
  keydecfeed(d, '[', 1100);  // then a lone [ is a key of its own
  EXPECT_EQ(take(d, 1100), "[");

  // A sequence left half: swallowed at the time, and what comes later is
  // read afresh.
  keydecfeed(d, 0x1B, 2000);
  keydecfeed(d, '[', 2000);
  keydecfeed(d, '1', 2000);
  EXPECT_EQ(take(d, 2000 + KEYDEC_ESC_MS), "");
  keydecfeed(d, '~', 3000);
  EXPECT_EQ(take(d, 3000), "~");
}

TEST(KeyDecoder, EraseByte) {
  static const struct {
    uint8_t erase;  // as the host says, 0 when it does not
    const char* bytes;
    const char* keys;
  } kCases[] = {
      // The host knows: a terminal whose Backspace sends 7Fh has it arrive
      // as Backspace, and its Delete key as Delete; one whose Backspace is
      // 08h keeps 7Fh as it was, from the first key on.
      {0x7F, "ab\x7f\x1b[3~", "ab<BS><Del>"},
      {0x7F, "\x08\x7f", "<BS><BS>"},
      {0x08, "\x7f\x08\x7f", "<DEL><BS><DEL>"},
      // Unknown: xterm.js, xterm and VTE send 7Fh for Backspace and
      // ESC [ 3 ~ for Delete.
      {0, "xyz\x7f\x7f\x1b[3~\x7f", "xyz<BS><BS><Del><BS>"},
      // A BBS terminal sends 08h for Backspace and 7Fh for Delete: once it
      // has sent 08h, 7Fh is Delete.
      {0, "ab\x08\x7f\x7f", "ab<BS><DEL><DEL>"},
      {0, "\x1b[A\x08x\x7f", "<Up><BS>x<DEL>"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(decode(c.bytes, false, c.erase), c.keys) << visible(c.bytes) << " erase " << +c.erase;
}

TEST(KeyDecoder, CursorPositionReport) {
  // The terminal's answer to ESC [ 6 n is no key: its row is kept, capped
  // at 255; the same final byte without a row and column stays F3.
  EXPECT_EQ(decode("\x1b[15;80Rx"), "<row 15>x");
  EXPECT_EQ(decode("\x1b[300;999R"), "<row 255>");
  EXPECT_EQ(decode("\x1bOR\x1b[R"), "<F3><F3>");
  // Split over reads, as a slow link delivers it.
  KeyDecoder d;
  keydecreset(d, false, 0);
  for (unsigned char c : std::string("\x1b[24;")) keydecfeed(d, c, 0);
  EXPECT_EQ(take(d, 10), "");
  for (unsigned char c : std::string("132R")) keydecfeed(d, c, 20);
  EXPECT_EQ(take(d, 20), "<row 24>");
}

TEST(KeyDecoder, Utf8) {
  static const struct {
    const char* bytes;
    const char* keys;
  } kCases[] = {
      {"\xc3\xa9t\xc3\xa9", "<82>t<82>"},    // é
      {"\xe2\x96\x91\xc2\xb0", "<B0><F8>"},  // light shade, degree sign
      {"\xc2\xa0", "<FF>"},                  // no-break space
      {"\xe2\x82\xac!", "!"},                // the euro sign: none in 437
      {"\xf0\x9f\x98\x80!", "!"},            // four bytes, none in 437
      {"\xe2\x98\xba!", "!"},                // a face drawn for 01h: no control key
      {"\xc3x", "x"},                        // broken off
      {"\xa9\xff!", "!"},                    // not the start of a character
      {"\xc3\x1b[A", "<Up>"},                // broken off by a sequence
  };
  for (const auto& c : kCases) EXPECT_EQ(decode(c.bytes, true), c.keys) << c.bytes;
  // A character split over two reads.
  KeyDecoder d;
  keydecreset(d, true, 0);
  keydecfeed(d, 0xC3, 0);
  EXPECT_EQ(take(d, 10), "");
  keydecfeed(d, 0xA9, 20);
  EXPECT_EQ(take(d, 20), "<82>");
}

}  // namespace
