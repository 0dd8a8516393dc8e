// Fuzzes the question files through the whole game: QUE\1.QUE is the
// input (after two bytes of choices), every question is drawn from it and
// answered with the same key, so a file whose right answer is that key
// leads on to the bonus question, the credits and the high score.
#include "fuzzkit.h"
#include "game/game.h"
#include "session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint8_t choice = in.byte();
  uint8_t answer = static_cast<uint8_t>('1' + (in.byte() & 3));
  HostTree& tree = fuzztree();
  tree.config(1, 10, 64, 1);
  tree.write("door/QUE/1.QUE", in.take());
  tree.remove("door/MINDLOT.DAT");
  if (!fuzzsession()) return 0;
  session.term_flags = choice & (TERM_ANSI | TERM_COLOR);
  session.user_level = choice & 0x80 ? SYSOP_LEVEL : 10;
  session.time_left = 3600;
  // No instructions, ten answers, the bonus answer, the closing pause.
  typekeys("n" + std::string(11, static_cast<char>(answer)) + "\r\r");
  runexit([] {
    if (readconfig()) playgame();
  });
  sessionreset();
  return 0;
}
