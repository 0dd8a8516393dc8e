// The telnet protocol of the socket console: the door's offers, commands
// from the caller consumed and answered, the caller's keys kept in order,
// CR NUL and CR LF one Enter, across reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// What the filter sends back to the caller.
std::string sent;
// A string literal with its NUL bytes.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}
void capture(const char* p, size_t n) {
  sent.append(p, n);
}

TEST(ConsoleSocket, TelnetCommandsAreNeverKeys) {
  TelnetFilter t;
  sent.clear();
  telnetstart(t, capture);
  // The door's offers: it echoes, suppresses go-ahead, sends 8 bits and
  // asks for the window size.
  EXPECT_EQ(sent, bytes("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00"
                        "\xff\xfd\x1f"));
  const struct {
    const char* what;
    std::string in;
    std::string keys;
    std::string answer;
  } kCases[] = {
      {"plain keys", "1q", "1q", ""},
      {"a doubled IAC is one 0xFF",
       "a\xff\xff"
       "b",
       "a\xff"
       "b",
       ""},
      {"NOP, AYT and GA vanish",
       "\xff\xf1"
       "1\xff\xf6\xff\xf9"
       "2",
       "12", ""},
      {"a window size report vanishes",
       bytes("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
             "3"),
       "3", ""},
      {"the client agrees: no answer", "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03", "", ""},
      {"an option the door lacks is refused",
       "\xff\xfd\x18"
       "4\xff\xfb\x18",
       "4", "\xff\xfc\x18\xff\xfe\x18"},
      {"CR NUL is Enter",
       std::string("\r\0"
                   "5",
                   3),
       "\r5", ""},
      {"CR LF is Enter", "\r\n6", "\r6", ""},
      {"CR then the NUL in the next read", "\r", "\r", ""},
      {"... the NUL",
       std::string("\0"
                   "7",
                   2),
       "7", ""},
      {"a command split over two reads", "8\xff", "8", ""},
      {"... its end",
       "\xf1"
       "9",
       "9", ""},
  };
  for (const auto& c : kCases) {
    sent.clear();
    std::string buf = c.in;
    size_t n = telnetrecv(t, reinterpret_cast<unsigned char*>(buf.data()), buf.size());
    EXPECT_EQ(buf.substr(0, n), c.keys) << c.what;
    EXPECT_EQ(sent, c.answer) << c.what;
  }
  // More than the filter's buffer at once: nothing lost, nothing doubled.
  std::string big;
  for (int i = 0; i < 3000; i++) big += static_cast<char>('a' + i % 26);
  std::string in = big;
  size_t n = telnetrecv(t, reinterpret_cast<unsigned char*>(in.data()), in.size());
  EXPECT_EQ(in.substr(0, n), big);
  telnetend(t);
}

// What the caller's answers tell the console: the window size (the last
// one counts), whether it takes binary output, and a refused window size.
TEST(ConsoleSocket, TheCallersAnswersAreKept) {
  TelnetFilter t;
  telnetstart(t, capture);
  EXPECT_EQ(t.rows, 0);
  EXPECT_FALSE(t.binary);
  std::string in = bytes("\xff\xfd\x00\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x0c\xff\xf0");
  EXPECT_EQ(telnetrecv(t, reinterpret_cast<unsigned char*>(in.data()), in.size()), 0u);
  EXPECT_TRUE(t.binary);
  EXPECT_EQ(t.rows, 12);
  EXPECT_EQ(t.cols, 80);
  in = bytes("\xff\xfa\x1f\x00\x84\x00\x32\xff\xf0\xff\xfe\x00");
  telnetrecv(t, reinterpret_cast<unsigned char*>(in.data()), in.size());
  EXPECT_EQ(t.rows, 50);
  EXPECT_EQ(t.cols, 132);
  EXPECT_FALSE(t.binary);
  EXPECT_FALSE(t.naws_refused);
  telnetend(t);

  // The refusal of the window size, in reads as they may come.
  const struct {
    std::vector<std::string> reads;
    bool refused;
  } kRefusals[] = {
      {{"\xff\xfc\x1f"}, true},
      {{"\xff", "\xfc", "\x1f"}, true},
      {{"x\xff\xff\xfc\x1f"}, false},  // a data byte 0xFF, then two more
      {{"\xff\xfc\x18"}, false},
  };
  for (const auto& c : kRefusals) {
    telnetstart(t, capture);
    for (std::string r : c.reads)
      telnetrecv(t, reinterpret_cast<unsigned char*>(r.data()), r.size());
    EXPECT_EQ(t.naws_refused, c.refused) << c.reads[0];
    EXPECT_EQ(t.rows, 0);
    telnetend(t);
  }
}

// A caller who sends the start of a compressed stream (MCCP's IAC SB
// COMPRESS2 IAC SE, which the door never offered) gets no decompression:
// the bytes after it are taken as they are, never more keys than bytes,
// in a buffer of the read's own size.
TEST(ConsoleSocket, ACompressedStreamIsNeverInflated) {
  TelnetFilter t;
  telnetstart(t, capture);
  // 3000 times 'a', deflated into 27 bytes.
  const std::string kDeflated = bytes(
      "\x78\x9c\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\xac\xeb\x5f\xc2\x1a\x1e\x40\x01\x00\x00\xef"
      "\x06\x40\xac\x70\xf5");
  for (std::string start : {bytes("\xff\xfa\x56\xff\xf0"), bytes("x\xff\xfa\xff\xfa\x56\xff\xf0"),
                            // A malformed command that leaves the parser
                            // reading SB COMPRESS2 where no IAC stands.
                            bytes("\xff\xfa\x27\xff\x7e\xfa\x56\xff\xf0")}) {
    std::vector<unsigned char> buf(start.begin(), start.end());
    buf.insert(buf.end(), kDeflated.begin(), kDeflated.end());
    buf.push_back('z');
    size_t n = telnetrecv(t, buf.data(), buf.size());
    ASSERT_LE(n, buf.size());
    std::string keys(buf.begin(), buf.begin() + static_cast<long>(n));
    EXPECT_EQ(keys.back(), 'z');
    EXPECT_EQ(keys.find("aaaa"), std::string::npos);
  }
  telnetend(t);
}

// The door's output on the socket: 0xFF doubled, and a CR that no LF
// follows completed with a NUL until the caller agrees to BINARY, also
// across writes and at a flush.
TEST(ConsoleSocket, OutputIsTelnetData) {
  const struct {
    bool binary;
    std::vector<std::string> writes;  // "|" flushes
    std::string wire;
  } kCases[] = {
      {false,
       {"a\xff", "b"},
       "a\xff\xff"
       "b"},
      {false, {"\r\n", "\r", "x"}, bytes("\r\n\r\0x")},
      {false, {"\r", "\n"}, "\r\n"},
      {false, {"\r", "|", "\n"}, bytes("\r\0\n")},
      {false, {"\r\r\xff"}, bytes("\r\0\r\0\xff\xff")},
      {true, {"\r", "x\xff", "|"}, "\rx\xff\xff"},
  };
  for (const auto& c : kCases) {
    TelnetFilter t;
    t.binary = c.binary;
    std::string wire;
    for (const std::string& w : c.writes) {
      char out[64];
      size_t n = w == "|" ? telnetclosecr(t, out) : telnetencode(t, w.data(), w.size(), out);
      wire.append(out, n);
    }
    EXPECT_EQ(wire, c.wire) << c.writes[0];
  }
}

}  // namespace
