// (placeholder, replaced by the key-input work)
#include "term/input.h"

uint8_t askyes(const char*) { return 1; }
uint8_t askno(const char*) { return 1; }
uint16_t askkeys(char*, int16_t) { return 0; }
int16_t asknum(int16_t) { return -1; }
