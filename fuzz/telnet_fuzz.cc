// Fuzzes the socket console's telnet filter both ways. The first input byte
// seeds the sizes of the reads (1 to 256 bytes, as the console reads) and
// picks whether the caller has agreed to BINARY (bit 0); the rest is, in
// turn, what a caller sends and what the door writes.
//   In: the bytes are fed as reads of the seeded sizes, each in a buffer of
//   exactly its size (the sanitizer sees any write past it), and once more
//   whole through a fresh filter. Checked: no read gives more keys than its
//   bytes, the keys do not depend on how the bytes were split (unless a
//   malformed command made the parser inflate a stream), what goes
//   back to the caller is telnet commands only, and a stream without IAC
//   is its own keys with CR NUL and CR LF made CR.
//   Out: the bytes are encoded as the door's output in writes of the seeded
//   sizes, with a flush after some of them, and decoded as a caller's
//   client takes telnet data. Checked: every 0xFF comes doubled, without
//   BINARY every CR is followed by LF or NUL, and the data decoded is the
//   door's bytes exactly.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string replies;
void capture(const char* p, size_t n) {
  replies.append(p, n);
}

// Read sizes from a seed: 1 to 256, some tiny, some whole buffers.
struct Sizes {
  uint32_t x;
  size_t next() {
    x = x * 1103515245u + 12345u;
    uint32_t r = (x >> 16) & 0xFFFF;
    return r % 4 == 0 ? 1 + r % 3 : 1 + r % 256;
  }
};

// Whether the parser was made to inflate: libtelnet drops the rest of a
// read whose inflating fails, so the keys then depend on the split.
bool inflated;

std::string receive(const std::string& in, uint8_t seed, bool whole) {
  TelnetFilter t;
  telnetstart(t, capture);
  replies.clear();
  Sizes sizes{seed};
  std::string keys;
  for (size_t at = 0; at < in.size();) {
    size_t n = whole ? in.size() - at : sizes.next();
    if (n > in.size() - at) n = in.size() - at;
    std::vector<unsigned char> buf(in.begin() + static_cast<long>(at),
                                   in.begin() + static_cast<long>(at + n));
    size_t k = telnetrecv(t, buf.data(), buf.size());
    if (k > n) abort();
    keys.append(reinterpret_cast<const char*>(buf.data()), k);
    at += n;
  }
  // The answers are commands: each starts with IAC and is WILL, WONT, DO
  // or DONT and an option (the filter answers nothing else).
  for (size_t i = 0; i < replies.size(); i += 3)
    if (replies.size() - i < 3 || static_cast<unsigned char>(replies[i]) != 0xFF ||
        static_cast<unsigned char>(replies[i + 1]) < 0xFB)
      abort();
  inflated = t.inflated;
  telnetend(t);
  return keys;
}

void receivecheck(const std::string& in, uint8_t seed) {
  std::string split = receive(in, seed, false);
  bool split_inflated = inflated;
  if (split != receive(in, seed, true) && !split_inflated && !inflated) abort();
  if (in.find('\xff') != std::string::npos) return;
  std::string want;
  for (size_t i = 0; i < in.size(); i++)
    if (!(i > 0 && in[i - 1] == '\r' && (in[i] == '\0' || in[i] == '\n'))) want += in[i];
  if (split != want) abort();
}

void sendcheck(const std::string& door, uint8_t seed, bool binary) {
  TelnetFilter t;
  t.binary = binary;
  Sizes sizes{seed};
  std::string wire;
  for (size_t at = 0; at < door.size();) {
    size_t n = sizes.next();
    if (n > door.size() - at) n = door.size() - at;
    std::vector<char> out(2 * n + 1);
    wire.append(out.data(), telnetencode(t, door.data() + at, n, out.data()));
    if (n % 3 == 0) {
      char nul;
      wire.append(&nul, telnetclosecr(t, &nul));
    }
    at += n;
  }
  char nul;
  wire.append(&nul, telnetclosecr(t, &nul));
  std::string data;
  for (size_t i = 0; i < wire.size(); i++) {
    char c = wire[i];
    if (c == '\xff') {
      if (i + 1 >= wire.size() || wire[i + 1] != '\xff') abort();
      i++;
    } else if (c == '\r' && !binary) {
      if (i + 1 >= wire.size() || (wire[i + 1] != '\n' && wire[i + 1] != '\0')) abort();
      if (wire[i + 1] == '\0') {
        data += '\r';
        i++;
        continue;
      }
    }
    data += c;
  }
  if (data != door) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  receivecheck(rest, data[0]);
  sendcheck(rest, data[0], data[0] & 1);
  return 0;
}
