// Fuzzes mindlot-que build and check together: the input is a question
// source. A source that builds must give a pack in which check finds no
// fault of reading (both read with the door's rules); what the quality
// gate finds in a pack is its own business.
#include <cstdlib>
#include <filesystem>

#include "fuzzkit.h"
#include "que.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzstart();
  HostTree& tree = fuzztree();
  std::string dir = tree.path("pack");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  tree.write("source.txt", std::string(reinterpret_cast<const char*>(data), size));
  if (quebuild({tree.path("source.txt")}, dir, {}) == QUE_OK && quecheck({dir}, false) != QUE_OK)
    abort();
  return 0;
}
