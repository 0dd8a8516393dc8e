// Fuzzes the drop-file reader: any bytes as XTRN.DAT must either start the
// session or end it with a message, never read or write out of bounds.
#include <cstdio>

#include "fuzzkit.h"
#include "game/game.h"
#include "session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzstart();
  HostTree& tree = fuzztree();
  tree.write("node1/XTRN.DAT", std::string(reinterpret_cast<const char*>(data), size));
  snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.nodedir(1).c_str());
  runexit([] { loadsession(); });
  sessionreset();
  return 0;
}
