// A door session on a host tree, for tests of the node status display and
// the messages: the session's directories point into the tree, NODE.DAB is
// open as the door keeps it, and records are built from a few named values.
#pragma once

#include <string>

#include "kit/fake.h"
#include "kit/hosttree.h"
#include "node/node.h"

// A record with the given status, user, action and flags; the rest zero.
NodeRecord noderec(uint8_t status, uint16_t user = 0, uint8_t action = 0, uint16_t flags = 0);

// Points the session at node 1 of the tree with NODE.DAB open as the door
// keeps it (session.node_handle is -1 when it could not be opened); the
// caller is the one NodeSessionTest describes.
void nodesessionstart(const HostTree& tree);

// Node 1 of four, caller "Test Caller" (user 1, level 10) without ANSI, so
// the screen holds only text; users 1 to 3 of the tree are "Test Caller",
// "Other Caller" and "Third Caller".
class NodeSessionTest : public DoorTest {
 protected:
  HostTree tree{4};
  void SetUp() override;
  // Colour ANSI from here on, with the terminal at attribute 7.
  void ansi();
  // The host path of a file under the data directory, e.g. "MSGS/N002.MSG".
  std::string data(const std::string& rel) const { return tree.path("data/" + rel); }
  // The path as the door's messages show it.
  std::string shownpath(const std::string& rel) const;
};
