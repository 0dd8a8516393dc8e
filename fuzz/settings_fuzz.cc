// Fuzzes the reader of MINDLOT.INI: any bytes are read or refused with one
// message naming the file and the line, never read or written out of
// bounds, and a refused file leaves every setting at its start value.
#include <cstdlib>
#include <cstring>

#include "session/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  settingsreset();
  Settings start = settings;
  Failure err;
  if (parsesettings(SETTINGS_FILE, reinterpret_cast<const char*>(data), size, &err)) return 0;
  if (!memchr(err.text, 0, sizeof err.text) || strncmp(err.text, "MINDLOT.INI line ", 17) != 0)
    abort();
  if (memcmp(&start, &settings, sizeof settings) != 0) abort();
  return 0;
}
