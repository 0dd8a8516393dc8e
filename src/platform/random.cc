// The game's one random generator: draws from 0 to 32767.
#include "platform/platform.h"

static uint32_t rand_state = 1;

void randseed(uint32_t seed) {
  rand_state = seed;
}

// The classic linear congruential generator; the high bits are the draw.
int randdraw() {
  rand_state = rand_state * 1103515245u + 12345u;
  return static_cast<int>((rand_state >> 16) & 0x7FFF);
}
