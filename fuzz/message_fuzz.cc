// Fuzzes the message files: after a byte of choices (which flags node 1's
// record carries, ANSI) and a length, the input is this user's message
// file, then the node's message file. The check before an answer shows
// and empties them; a posted text from the caller goes out beside them.
#include <cstdlib>

#include "fuzzkit.h"
#include "node/node.h"
#include "session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint8_t choice = in.byte();
  size_t userlen = in.byte() * 4u;
  HostTree& tree = fuzztree();
  tree.write("data/MSGS/0001.MSG", in.take(userlen));
  std::string nodetext = in.take();
  tree.write("data/MSGS/N001.MSG", nodetext);
  tree.write("data/MSGS/N002.MSG", "");
  NodeRecord r{};
  r.status = STATUS_IN_USE;
  r.user = 1;
  r.flags = static_cast<uint16_t>((choice & 1 ? NF_USER_MSG : 0) | (choice & 2 ? NF_NODE_MSG : 0) |
                                  (choice & 4 ? NF_INTERRUPT : 0));
  tree.node(1, r);
  NodeRecord other{};
  other.status = STATUS_IN_USE;
  other.user = 2;
  tree.node(2, other);
  if (!fuzzsession()) return 0;
  session.term_flags = (choice >> 3) & (TERM_ANSI | TERM_COLOR);
  runexit([&] {
    syncnode();
    postnodemsg(2, nodetext.c_str());
  });
  sessionreset();
  return 0;
}
