// The door's entry: the node directory, MINDLOT.CFG, the host session, the
// door's own inactivity limits and the random seed, then the game.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game.h"
#include "host/host.h"
#include "term/input.h"
#include "term/output.h"

Game game;

void gamereset() {
  memset(&game, 0, sizeof game);
}

void gameread(TextFile& f) {
  textgets(f, game.game_line, 81);
}

int32_t gamenumber(TextFile& f) {
  gameread(f);
  return decimal(game.game_line);
}

bool readconfig() {
  TextFile f;
  int h = osopen("MINDLOT.CFG", OPEN_READ | SHARE_DENY_NONE);
  if (h < 0) {
    putcoded("Error opening MINDLOT.CFG\r\n");
    return false;
  }
  if (!textattach(f, h, false)) {
    osclose(h);
    putcoded("fdopen error with MINDLOT.CFG\r\n");
    return false;
  }
  gamenumber(f);  // line 1 is not used
  game.cfg.file_count = static_cast<uint16_t>(gamenumber(f));
  game.cfg.max_points = static_cast<uint16_t>(gamenumber(f));
  game.cfg.max_bonus = static_cast<uint32_t>(gamenumber(f));
  game.cfg.show_file = static_cast<int16_t>(gamenumber(f));
  textclose(f);
  // The three are divisors of the random draws: a 0 (an empty file too)
  // would divide by zero, so the door refuses to start with it.
  const char* bad = game.cfg.file_count == 0   ? "the number of question files (line 2)"
                    : game.cfg.max_points == 0 ? "the highest point value (line 3)"
                    : game.cfg.max_bonus == 0  ? "the highest bonus in K credits (line 4)"
                                               : nullptr;
  if (bad) {
    printplain("MINDLOT.CFG: %s is 0; it must be 1 or more\r\n", bad);
    return false;
  }
  return true;
}

int doormain(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : getenv("SBBSNODE");
  if (!dir) {
    printplain("Usage: MINDLOT [node_dir]\r\n");
    return EXIT_FAILED;
  }
  // Cutting a longer directory would make the door open another node's
  // files, so it is refused.
  size_t n = strlen(dir);
  bool sep = n > 0 && osissep(dir[n - 1]);
  if (n + (sep ? 0 : 1) > sizeof session.node_dir - 1) {
    printplain("Node directory %s is too long: at most %d characters with its final backslash\r\n",
               dir, static_cast<int>(sizeof session.node_dir - 1));
    return EXIT_FAILED;
  }
  snprintf(session.node_dir, sizeof session.node_dir, "%s%s", dir, sep ? "" : "\\");

  if (!readconfig()) return EXIT_FAILED;
  loadsession();
  kbd.inactive_warn = 240;
  kbd.inactive_limit = 300;
  randseed(static_cast<uint32_t>(clocksecs()) & 0xFFFF);
  return playgame();
}
