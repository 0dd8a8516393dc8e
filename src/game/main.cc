// The mindlot binary.
#include "game/game.h"

int main(int argc, char** argv) {
  osexit(doormain(argc, argv));
}
