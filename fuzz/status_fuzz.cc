// Fuzzes node records through the node status display: after a byte of
// choices (sysop, ANSI) and the node count (up to 16), the input is NODE.DAB, shown
// with and without this node and record by record.
#include <cstring>

#include "fuzzkit.h"
#include "node/node.h"
#include "session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint8_t choice = in.byte();
  uint8_t count = in.byte();
  HostTree& tree = fuzztree();
  std::string file = in.take();
  tree.write("ctrl/NODE.DAB", file);
  if (!fuzzsession()) return 0;
  session.user_level = choice & 1 ? SYSOP_LEVEL : 10;
  session.term_flags = (choice >> 1) & (TERM_ANSI | TERM_COLOR);
  // Up to 16 nodes: more only repeat the same reads, each retried 100 times.
  session.node_count = count % 17;
  runexit([&] {
    listnodes(true);
    listnodes(false);
    for (size_t i = 0; i + NODE_RECORD_SIZE <= file.size() && i < 16 * NODE_RECORD_SIZE;
         i += NODE_RECORD_SIZE) {
      NodeRecord r;
      uint8_t bytes[NODE_RECORD_SIZE];
      memcpy(bytes, file.data() + i, NODE_RECORD_SIZE);
      unpacknode(bytes, &r);
      shownode(static_cast<uint8_t>(i / NODE_RECORD_SIZE + 1), r);
    }
  });
  sessionreset();
  return 0;
}
