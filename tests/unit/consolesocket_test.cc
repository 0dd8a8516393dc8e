// The telnet protocol of the socket console: the door's offers, commands
// from the caller consumed and answered, the caller's keys kept in order,
// CR NUL and CR LF one Enter, across reads.
#include <gtest/gtest.h>

#include <string>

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
  // The door's offers: it echoes, suppresses go-ahead and sends 8 bits.
  EXPECT_EQ(sent, bytes("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00"));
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
       "4\xff\xfb\x1f",
       "4", "\xff\xfc\x18\xff\xfe\x1f"},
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

}  // namespace
