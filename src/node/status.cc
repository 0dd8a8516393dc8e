// (placeholder, replaced by the node work)
#include "node/node.h"

void shownode(uint8_t, const NodeRecord&) {}
int listnodes(bool) { return 0; }
