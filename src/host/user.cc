// (placeholder, replaced by the node work)
#include "host/host.h"

const char* username(uint16_t) { return "UNKNOWN USER"; }
uint16_t usernumber(const char*) { return 0; }
