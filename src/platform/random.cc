// The game's one random generator, draws from 0 to 32767, and what its seed
// is made of.
#include <time.h>
#include <unistd.h>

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

// Each value is spread over all 32 bits of the hash (the finaliser of a
// well-known 32-bit hash), so values that differ in one low bit, such as
// the node numbers 1 and 2, give seeds that differ everywhere.
uint32_t randmix(uint32_t hash, uint32_t value) {
  uint32_t h = hash ^ (value + 0x9E3779B9u + (hash << 6) + (hash >> 2));
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

uint32_t osprocessid() {
  return static_cast<uint32_t>(getpid());
}

uint32_t clocknanos() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint32_t>(ts.tv_nsec);
}
