// The pseudo-terminal start: where a host would hand a caller's line to the
// door, the host tool and the tests give it a pseudo-terminal, the door's
// standard input and output being the slave side.
#include <pty.h>
#include <termios.h>

#include <cstring>

#include "platform/platform.h"

int ptyfork(uint16_t rows, uint16_t cols, bool raw, int* master) {
  struct winsize ws;
  memset(&ws, 0, sizeof ws);
  ws.ws_row = rows;
  ws.ws_col = cols;
  struct termios t;
  memset(&t, 0, sizeof t);
  if (raw) cfmakeraw(&t);
  return forkpty(master, nullptr, raw ? &t : nullptr, &ws);
}
