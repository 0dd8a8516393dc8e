// FTN addresses, as the sysop's settings and the league's files write them:
// zone:net/node, with .point for a point and @domain for the network's
// name. Zone, net and node are decimal from 0 to 65535 (zone from 1); the
// point is 0 when absent; the domain is letters, digits, '-', '_' and '.',
// up to 20 of them, and is kept for the sysop's eye only: two addresses
// are the same system when their four numbers are.
#pragma once

#include <cstddef>
#include <cstdint>

struct FtnAddr {
  uint16_t zone, net, node, point;
  char domain[21];  // "" when none was given
};

// Parses exactly n bytes at s; false for anything else.
bool parseftn(const char* s, size_t n, FtnAddr* a);
// zone:net/node, with .point when it is not 0; no domain.
void formatftn(const FtnAddr& a, char* out, size_t size);
bool sameftn(const FtnAddr& a, const FtnAddr& b);
