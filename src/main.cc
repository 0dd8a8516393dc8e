// The mindlot binary: the door, with the league's exchange (src/exchange/)
// above it filled into the door's hooks.
#include "exchange/exchange.h"
#include "game/game.h"

int main(int argc, char** argv) {
  leaguehooks.command = leaguecommand;
  leaguehooks.aftergame = leagueaftergame;
  osexit(doormain(argc, argv));
}
