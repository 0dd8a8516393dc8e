// Fuzzes the readers of DOOR32.SYS and DOOR.SYS (the first input byte picks
// the format): any bytes are read or refused with one message, never read
// or written out of bounds; a file that reads writes back through the same
// table as a file that reads again to the same values.
#include <cstdlib>
#include <cstring>

#include "session/sysdrop.h"

namespace {

bool same(const SysDrop& a, const SysDrop& b) {
  return a.comm_type == b.comm_type && a.comm_handle == b.comm_handle && a.baud == b.baud &&
         strcmp(a.host_name, b.host_name) == 0 && a.user_number == b.user_number &&
         strcmp(a.real_name, b.real_name) == 0 && strcmp(a.alias, b.alias) == 0 &&
         a.security_level == b.security_level && a.minutes_left == b.minutes_left &&
         a.seconds_left == b.seconds_left && a.emulation == b.emulation && a.node == b.node &&
         a.rows == b.rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t kind = data[0] & 1 ? DROP_DOORSYS : DROP_DOOR32;
  const char* text = reinterpret_cast<const char*>(data + 1);
  SysDrop d, again;
  Failure err;
  if (!parsesysdrop(kind, "DOOR.SYS", text, size - 1, &d, &err)) {
    if (!memchr(err.text, 0, sizeof err.text) || strstr(err.text, "line") == nullptr) abort();
    return 0;
  }
  char out[8192];
  size_t n = formatsysdrop(kind, d, out, sizeof out);
  if (n >= sizeof out || !parsesysdrop(kind, "DOOR.SYS", out, n, &again, &err) || !same(d, again))
    abort();
  sessionreset();
  applysysdrop(kind, d);
  if (!memchr(session.user_name, 0, sizeof session.user_name)) abort();
  return 0;
}
