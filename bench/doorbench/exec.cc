// A door's start: exec to the first prompt byte beside the yardstick.
#include "kit.h"

namespace doorbench {

// The door, the limit program (bench/limit.cc: the door's start-up files
// read, its title written in one write) and the yardstick, in turn on one
// processor: fork to the first byte.
void exectime(const Bench& b, const std::string& title_script, const std::string& title) {
  std::vector<std::string> limit = {limit_bin, title, "No"};
  for (const auto& f : startupfiles(b)) limit.push_back(f);
  std::vector<double> door, lim, minimal;
  OneProcessor pin;
  constexpr int kRuns = 150;
  for (int i = 0; i < kRuns; i++) {
    for (int which = 0; which < 3; which++) {
      Proc p;
      std::vector<std::string> argv = which == 0   ? b.door(2)
                                      : which == 1 ? limit
                                                   : b.minimal(title_script);
      if (!p.start(argv, b.tree.doordir(), true)) continue;
      pumpuntil({&p}, 5000, [&] { return p.first_byte >= 0; });
      std::vector<double>& to = which == 0 ? door : which == 1 ? lim : minimal;
      if (p.first_byte >= 0) to.push_back(p.first_byte - p.started);
      waitcount(p, title.substr(title.size() - 20), 1, 5000);
    }
  }
  double d = quantile(door, 0.5), l = quantile(lim, 0.5), m = quantile(minimal, 0.5);
  if (getenv("DOORBENCH_DEBUG")) {
    for (size_t i = 0; i < door.size() && i < lim.size(); i++)
      fprintf(stderr, "door %.3f limit %.3f\n", door[i], lim[i]);
  }
  rows.push_back({"exec to the first prompt byte (median of 150, each beside the limit program)",
                  fmt("%.3f ms", d) + fmt(" (%.2fx of the limit program", d / l) +
                      fmt(", %.2fx of the yardstick)", d / m),
                  fmt("limit program %.3f ms", l) + fmt("; yardstick %.3f ms", m),
                  "at most 1.1x of the limit program"});
}

}  // namespace doorbench
