// The daily challenge's draw: the same ten questions, point values and
// bonus on every system of a league on one day.
//
// It must give the same numbers on every system, whatever its compiler or
// processor, so it uses nothing of the door's own generator: the seed is the
// 64-bit FNV-1a hash of the league's name, a line feed and the date as
// YYYY-MM-DD, and the draws are SplitMix64's outputs taken modulo the range
// (the bias of a 64-bit draw modulo a few thousand is below 1 in 10^15).
// The ten question files are all different where the pack has ten or more;
// the bonus question is none of them where it has eleven or more. A file
// that the caller's apart refuses beside the ones drawn before it (their
// questions give each other away) is drawn again, a few times at most.
#include <cstdio>
#include <cstring>

#include "league/league.h"

namespace {

uint64_t splitmix(uint64_t* s) {
  uint64_t z = (*s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

void leaguedraw(const char* league, int year, int month, int day, uint16_t file_count,
                uint16_t max_points, uint32_t max_bonus, LeagueDraw* d, LeagueApart apart) {
  char text[64];
  snprintf(text, sizeof text, "%s\n%04d-%02d-%02d", league, year, month, day);
  uint64_t seed = 0xCBF29CE484222325ull;
  for (const char* p = text; *p; p++) {
    seed ^= static_cast<unsigned char>(*p);
    seed *= 0x100000001B3ull;
  }
  if (file_count == 0) file_count = 1;
  if (max_points == 0) max_points = 1;
  if (max_bonus == 0) max_bonus = 1;
  for (int i = 0; i <= BONUS_DRAW; i++) {
    // The value is drawn before the file, as the game draws them.
    d->value[i] =
        static_cast<uint32_t>(splitmix(&seed) % (i < BONUS_DRAW ? max_points : max_bonus)) + 1;
    bool repeat;
    int tries = 0;
    do {
      d->file[i] = static_cast<uint16_t>(splitmix(&seed) % file_count + 1);
      repeat = false;
      for (int j = 0; j < i; j++)
        if (d->file[j] == d->file[i]) repeat = true;
      if (!repeat && apart && tries < kLeagueApartTries && !apart(d->file[i], d->file, i)) {
        tries++;
        repeat = true;
      }
    } while (repeat && file_count > i);
  }
}
