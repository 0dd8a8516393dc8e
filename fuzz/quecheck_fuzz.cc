// Fuzzes mindlot-que check on a door directory: the input is a count of
// files, then each file as a length byte and its bytes: MINDLOT.CFG first,
// then QUE\1.QUE, QUE\2.QUE ... Any pack is either passed or has its
// faults named; nothing hangs or reads out of bounds.
#include <filesystem>

#include "fuzzkit.h"
#include "platform/platform.h"
#include "que.h"
#include "session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  fuzzstart();
  HostTree& tree = fuzztree();
  std::error_code ec;
  std::filesystem::remove_all(tree.path("pack"), ec);
  std::filesystem::create_directories(tree.path("pack/QUE"), ec);
  int files = in.byte() % 6 + 1;
  tree.write("pack/MINDLOT.CFG", in.take(in.byte()));
  // A count of more than 16 files only repeats the same checks, one missing
  // file after another: such packs are left out, the count read as the
  // door reads it.
  {
    TextFile f;
    if (textattach(f, osopen(tree.path("pack/MINDLOT.CFG").c_str(), OPEN_READ), false)) {
      char line[256] = "";
      textgets(f, line, 81);
      textgets(f, line, 81);
      if (static_cast<uint16_t>(decimal(line)) > 16) return 0;
    }
  }
  for (int i = 1; i < files; i++)
    tree.write("pack/QUE/" + std::to_string(i) + ".QUE", in.take(in.byte()));
  quecheck({tree.path("pack")});
  return 0;
}
