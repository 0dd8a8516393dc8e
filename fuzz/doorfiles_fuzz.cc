// Fuzzes the readers of the door's own shared files: any bytes as DAILY.DAB,
// the former DAILY.DAT or SCORES.DAT must be read, counted on and written
// back whole (the first input byte picks the file), never read or write out
// of bounds; what is written back must read again as the same list, and a
// caller counted must be counted on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzkit.h"
#include "game/game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzzstart();
  const bool daily = data[0] & 1;
  fuzztree().remove("door/DAILY.DAT");
  fuzztree().remove("door/DAILY.DAB");
  fuzztree().remove("door/SCORES.DAT");
  fuzztree().remove("door/SCORES.NEW");
  fuzztree().remove("door/SCORES.MRG");
  const char* file = !daily ? "door/SCORES.DAT" : data[0] & 2 ? "door/DAILY.DAB" : "door/DAILY.DAT";
  fuzztree().write(file, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const DateTime now{2024, 3, 7, 9, 5, 3};
  if (daily) {
    uint16_t used, again;
    int r = countdaily(DAILY_GAMES, 3, 1, "Test Caller", now, &used);
    if (r == DAILY_ERROR) abort();
    int r2 = countdaily(DAILY_GAMES, 3, 1, "Test Caller", now, &again);
    if (r2 == DAILY_ERROR || (r == DAILY_COUNTED && again != (used < 3 ? used + 1 : 3))) abort();
    return 0;
  }
  ScoreList before;
  if (!readscores(&before)) abort();
  ScoreEntry e{};
  e.score = 7;
  e.year = 2024;
  e.month = 3;
  e.day = 7;
  e.node = 1;
  snprintf(e.name, sizeof e.name, "Test Caller");
  ScoreList shown, again;
  const uint8_t keep = static_cast<uint8_t>(data[0] >> 1) % 100;
  int at = keepscore(e, keep, data[0] & 2, &shown);
  if (at == SCORE_ERROR || !readscores(&again)) abort();
  // A list left as it was may hold more than keep: the game shows keep.
  if (again.count > keep) again.count = keep;
  if (again.count != shown.count || again.has_honour != shown.has_honour) abort();
  for (int i = 0; i < again.count; i++)
    if (again.entries[i].score != shown.entries[i].score ||
        strcmp(again.entries[i].name, shown.entries[i].name) != 0)
      abort();
  // Shown as a list that may fill the screen: its pause can end the door.
  runexit([&] { showscores(again, SCORE_LIST_MAX, true, at); });
  return 0;
}
