// Fuzzes MINDLOT.CFG: any bytes either give settings the game can draw
// from, with no divisor of 0, or are refused with a message.
#include <cstdlib>

#include "fuzzkit.h"
#include "game/game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzstart();
  fuzztree().write("door/MINDLOT.CFG", std::string(reinterpret_cast<const char*>(data), size));
  bool ok = false;
  runexit([&] { ok = readconfig(); });
  if (ok && (game.cfg.file_count == 0 || game.cfg.max_points == 0 || game.cfg.max_bonus == 0))
    abort();
  return 0;
}
