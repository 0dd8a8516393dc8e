// Fuzzes MINDLOT.DAT as the high score reads it: after four bytes of this
// game's score, the input is the record on disk, and the queue of other
// games' bids (MINDLOT.NEW) too. Whatever they hold, the record shown is
// three terminated lines, and a record that is beaten is replaced by this
// game's or a bid's that beats it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzkit.h"
#include "game/game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint32_t raw = 0;
  for (int i = 0; i < 4; i++) raw = raw << 8 | in.byte();
  int32_t score = static_cast<int32_t>(raw);
  fuzzstart();
  HostTree& tree = fuzztree();
  std::string bytes = in.take();
  tree.write("door/MINDLOT.DAT", bytes);
  tree.write("door/MINDLOT.NEW", bytes);
  HighScore shown;
  memset(&shown, 0x55, sizeof shown);
  bool ok = false;
  runexit([&] { ok = keephighscore("Fuzz Caller", score, DateTime{2024, 3, 7, 9, 5, 3}, &shown); });
  if (!ok) return 0;
  if (!memchr(shown.name, 0, sizeof shown.name) || !memchr(shown.date, 0, sizeof shown.date))
    abort();
  if (shown.score < score) abort();  // a lower record was kept
  return 0;
}
