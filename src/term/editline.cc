// (placeholder, replaced by the line-editor work)
#include "term/input.h"

uint16_t editline(char* buf, uint16_t, uint16_t) {
  buf[0] = 0;
  return 0;
}
void redrawline(const char*, uint16_t, uint16_t, uint16_t) {}
uint8_t filtercodes(char*) { return 0; }
