// The shared start of every fuzz target's input.
#include "fuzzkit.h"

#include <unistd.h>

#include <cstdlib>

#include "game/game.h"
#include "kit/nodesession.h"
#include "platform/keydecode.h"
#include "session/session.h"

HostTree& fuzztree() {
  static HostTree tree{4};
  return tree;
}

void fuzzstart() {
  HostTree& tree = fuzztree();
  fakeinstall();
  doorreset();
  randseed(1);  // the same draws for the same input
  if (chdir(tree.doordir().c_str()) != 0) abort();
}

bool fuzzsession() {
  fuzzstart();
  nodesessionstart(fuzztree());
  return session.node_handle >= 0;
}

uint8_t FuzzInput::byte() {
  if (n == 0) return 0;
  n--;
  return *p++;
}

std::string FuzzInput::take(size_t max) {
  size_t k = max == 0 || max > n ? n : max;
  std::string s(reinterpret_cast<const char*>(p), k);
  p += k;
  n -= k;
  return s;
}

void fuzzkeys(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] == 0 && i + 1 < bytes.size())
      typescan(static_cast<uint8_t>(bytes[++i]));
    else
      typekeys(bytes.substr(i, 1));
  }
}

void fuzzterminal(const std::string& bytes, bool utf8, uint8_t erase) {
  KeyDecoder d;
  keydecreset(d, utf8, erase);
  uint32_t t = 0;
  ConKey k;
  for (unsigned char c : bytes) {
    keydecfeed(d, c, ++t);
    while (keydecnext(d, &k, t)) fake.keys.push_back({t, k});
    if (!keydecroom(d)) abort();  // every key was taken after the byte
  }
  t += KEYDEC_ESC_MS;  // a sequence left begun is ended
  while (keydecnext(d, &k, t)) fake.keys.push_back({t, k});
}
