/*
 * Fills the global session by hand from a HostTree, without reading a drop file, so node and
 * message code can run on real files. SetUp resets the door and then points the session at the
 * tree; ansi() can turn colour on afterwards.
 */
#include "kit/nodesession.h"

#include <cstdio>

#include "host/host.h"
#include "platform/platform.h"
#include "term/output.h"

NodeRecord noderec(uint8_t status, uint16_t user, uint8_t action, uint16_t flags) {
  NodeRecord r{};
  r.status = status;
  r.user = user;
  r.action = action;
  r.flags = flags;
  return r;
}

void nodesessionstart(const HostTree& tree) {
  // The closing slash matters: shownpath() appends the relative name straight to data_dir.
  snprintf(session.data_dir, sizeof session.data_dir, "%s/", tree.path("data").c_str());
  snprintf(session.ctrl_dir, sizeof session.ctrl_dir, "%s/", tree.path("ctrl").c_str());
  snprintf(session.user_name, sizeof session.user_name, "Test Caller");
  snprintf(session.sysop_name, sizeof session.sysop_name, "The Sysop");
  snprintf(session.chat_name, sizeof session.chat_name, "Guru");
  session.node_count = 4;
  session.node_num = 1;
  session.user_number = 1;
  session.user_level = 10;
  session.name_reclen = 25;
  session.rows = 0;  // no screen-full pause in the middle of a test
  snprintf(session.node_dir, sizeof session.node_dir, "%s", tree.nodedir(1).c_str());
  session.node_handle = osopen(tree.path("ctrl/NODE.DAB").c_str(), OPEN_RDWR | SHARE_DENY_NONE);
  out.cur_attr = 7;
}

void NodeSessionTest::SetUp() {
  // The reset has to come first, or it would undo the session values set next.
  DoorTest::SetUp();
  nodesessionstart(tree);
  ASSERT_GE(session.node_handle, 0);
}

void NodeSessionTest::ansi() {
  session.term_flags = TERM_ANSI | TERM_COLOR;
  out.cur_attr = 7;
}

std::string NodeSessionTest::shownpath(const std::string& rel) const {
  return std::string(session.data_dir) + rel;
}
