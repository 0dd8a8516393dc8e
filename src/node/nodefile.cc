// (placeholder, replaced by the node work)
#include "node/node.h"

void packnode(const NodeRecord&, uint8_t*) {}
void unpacknode(const uint8_t*, NodeRecord*) {}
bool readnodefrom(int, uint8_t, NodeRecord*, bool) { return false; }
bool writenodeto(int, uint8_t, const NodeRecord&) { return false; }
bool readnode(uint8_t, NodeRecord*, bool) { return false; }
void writenode(uint8_t, const NodeRecord&) {}
