// Fuzzes the key decoder with the bytes of a caller's terminal and the times
// they arrive. The first input byte picks UTF-8 input (bit 0) and a known
// erase byte of 7Fh (bit 1); then each pair is a wait in milliseconds and a
// byte. Checked: no more keys than bytes, no ESC key without an ESC byte,
// no extended key without a scan code, a pending sequence always due within
// the lone-ESC time, and nothing left pending once that time has passed.
#include <cstdlib>

#include "platform/keydecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  KeyDecoder d;
  keydecreset(d, data[0] & 1, (data[0] & 2) ? 0x7F : 0);
  uint32_t now = 1000;
  size_t bytes = 0, keys = 0;
  bool esc_fed = false;
  auto drain = [&] {
    ConKey k;
    while (keydecnext(d, &k, now)) {
      keys++;
      if (k.ascii == 0 && k.scan == 0) abort();
      if (k.ascii == 0x1B && !esc_fed) abort();
    }
  };
  for (size_t i = 1; i + 1 < size; i += 2) {
    now += data[i];
    drain();
    int32_t due = keydecdue(d, now);
    if (due < -1 || due > static_cast<int32_t>(KEYDEC_ESC_MS)) abort();
    if (!keydecroom(d)) abort();  // drained above
    keydecfeed(d, data[i + 1], now);
    bytes++;
    esc_fed |= data[i + 1] == 0x1B;
  }
  now += KEYDEC_ESC_MS;
  drain();
  if (keydecdue(d, now) != -1) abort();
  if (keys > bytes) abort();
  return 0;
}
