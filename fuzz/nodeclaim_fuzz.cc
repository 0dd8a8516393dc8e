// Fuzzes the host's claim and freeing of NODE.DAB's records: after a node
// byte (0 for any) and a byte saying which nodes another process is still
// serving, the input is the file, of any length. A claim takes only a
// waiting node whose visit lock is free and changes only its record; the
// orphans freed are the nodes at logon or in use that nobody serves, and
// nothing else changes; a node played and released waits again.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fuzzkit.h"
#include "hosttool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint8_t want = in.byte() % 5;
  uint8_t held = in.byte();
  std::string file = in.take(255 * NODE_RECORD_SIZE + 7);
  HostTree& tree = fuzztree();
  tree.write("ctrl/NODE.DAB", file);
  Tree t;
  if (file.size() < NODE_RECORD_SIZE) {
    t.root = tree.root;
    if (opentree(tree.root, &t)) abort();  // no whole record: no host tree
    return 0;
  }
  if (!opentree(tree.root, &t) || t.nodes != static_cast<int>(file.size() / NODE_RECORD_SIZE))
    abort();
  auto record = [&](const std::string& f, int n) {
    NodeRecord r;
    unpacknode(reinterpret_cast<const uint8_t*>(f.data() + (n - 1) * NODE_RECORD_SIZE), &r);
    return r;
  };
  // Nodes 1 to 4 that another process serves, as by bits of held.
  VisitLock others[4];
  for (int n = 1; n <= 4 && n <= t.nodes; n++)
    if (held & (1 << (n - 1)))
      if (!others[n - 1].take(t, n)) abort();

  VisitLock lock;
  int claimed = claimnode(t, want, &lock);
  std::string after = tree.read("ctrl/NODE.DAB");
  if (after.size() != file.size()) abort();
  for (int n = 1; n <= t.nodes; n++) {
    bool same = memcmp(after.data() + (n - 1) * NODE_RECORD_SIZE,
                       file.data() + (n - 1) * NODE_RECORD_SIZE, NODE_RECORD_SIZE) == 0;
    if (n != claimed && !same) abort();
  }
  if (claimed) {
    if ((want && claimed != want) || record(file, claimed).status != STATUS_WAITING ||
        record(after, claimed).status != STATUS_AT_LOGON || lock.node != claimed)
      abort();
    if (claimed <= 4 && (held & (1 << (claimed - 1)))) abort();
  }

  std::vector<int> freed;
  std::string before = after;
  freeorphans(t, &freed);
  after = tree.read("ctrl/NODE.DAB");
  for (int n = 1; n <= t.nodes; n++) {
    NodeRecord was = record(before, n), now = record(after, n);
    bool orphan = (was.status == STATUS_AT_LOGON || was.status == STATUS_IN_USE) && n != claimed &&
                  !(n <= 4 && (held & (1 << (n - 1))));
    bool listed = std::find(freed.begin(), freed.end(), n) != freed.end();
    if (orphan != listed) abort();
    if (orphan ? now.status != STATUS_WAITING || now.user != 0
               : memcmp(after.data() + (n - 1) * NODE_RECORD_SIZE,
                        before.data() + (n - 1) * NODE_RECORD_SIZE, NODE_RECORD_SIZE) != 0)
      abort();
  }

  if (claimed) {
    Caller c;
    c.number = 3;
    if (!setplaying(t, claimed, c, 0)) abort();
    NodeRecord r;
    if (!readrecord(t, claimed, &r) || r.status != STATUS_IN_USE || r.user != 3) abort();
    if (!releasenode(t, claimed)) abort();
    if (!readrecord(t, claimed, &r) || r.status != STATUS_WAITING || r.user != 0) abort();
  }
  return 0;
}
