// A door's start: exec to the first prompt byte beside the yardstick.
#include "kit.h"

namespace doorbench {

// Door and yardstick in turn, on one processor.
void exectime(const Bench& b, const std::string& title_script, const std::string& title) {
  std::vector<double> door, minimal;
  OneProcessor pin;
  for (int i = 0; i < 100; i++) {
    for (int which = 0; which < 2; which++) {
      Proc p;
      if (!p.start(which == 0 ? b.door(2) : b.minimal(title_script), b.tree.doordir(), true))
        continue;
      pumpuntil({&p}, 5000, [&] { return p.first_byte >= 0; });
      if (p.first_byte >= 0) (which == 0 ? door : minimal).push_back(p.first_byte - p.started);
      waitcount(p, title.substr(title.size() - 20), 1, 5000);
    }
  }
  double d = quantile(door, 0.5), m = quantile(minimal, 0.5);
  if (getenv("DOORBENCH_DEBUG")) {
    for (double x : door) fprintf(stderr, "door %.2f\n", x);
    for (double x : minimal) fprintf(stderr, "minimal %.2f\n", x);
  }
  rows.push_back({"exec to the first prompt byte (median of 100)",
                  fmt("%.2f ms", d) + fmt(" (%.2fx)", d / m), fmt("%.2f ms (1x)", m),
                  "at most 1.2x"});
}

}  // namespace doorbench
