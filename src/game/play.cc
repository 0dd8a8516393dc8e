// (placeholder, replaced by the game work)
#include "game/game.h"

int playgame() { return EXIT_DONE; }
