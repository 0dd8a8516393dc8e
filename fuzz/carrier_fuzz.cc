// Fuzzes INTRSBBS.DAT, the host's carrier address file: any bytes give an
// address or a message, and the file is gone afterwards.
#include <cstdio>
#include <cstdlib>

#include "fuzzkit.h"
#include "session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzstart();
  HostTree& tree = fuzztree();
  tree.write("node1/INTRSBBS.DAT", std::string(reinterpret_cast<const char*>(data), size));
  snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.nodedir(1).c_str());
  Failure err;
  if (readcarrier(&err) && tree.exists("node1/INTRSBBS.DAT")) abort();
  return 0;
}
