// (placeholder, replaced by the key-input work)
#include "platform/platform.h"
#include "term/input.h"
#include "term/output.h"

uint8_t waitkey(uint16_t mode) {
  out.line_count = 0;
  out.aborted = 0;
  for (;;) {
    uint8_t k = pollkey();
    if (k && k != '\n') return (mode & IN_UPPER) && k >= 'a' && k <= 'z' ? k - 32 : k;
    conidle(100);
  }
}

void checktime() {}
void checkcarrier() {}
