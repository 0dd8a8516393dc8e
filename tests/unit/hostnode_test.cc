// The host tool's node records and users on a small host tree: a node
// claimed for a caller, marked as running the door, and freed again, each
// keeping the flags that are not the visit's; NAME.DAT searched and grown
// as the doors read it.
#include <gtest/gtest.h>

#include "hosttool.h"
#include "kit/hosttree.h"
#include "platform/platform.h"

namespace {

struct HostNodes : ::testing::Test {
  HostTree tree{3};
  Tree t;
  void SetUp() override {
    hostwaitsreset();
    t.root = tree.root;
    t.nodes = tree.nodes;
  }
  NodeRecord rec(uint8_t status, uint16_t user = 0, uint16_t flags = 0) {
    NodeRecord r{};
    r.status = status;
    r.user = user;
    r.flags = flags;
    return r;
  }
};

TEST_F(HostNodes, ClaimTakesAWaitingNode) {
  struct {
    const char* what;
    uint8_t status[3];
    int node;
    std::vector<int> held;  // visit locks another process holds
    int claimed;
  } kCases[] = {
      {"the first waiting node", {STATUS_IN_USE, STATUS_WAITING, STATUS_WAITING}, 0, {}, 2},
      {"passing the ones whose visit lock is held",
       {STATUS_WAITING, STATUS_WAITING, STATUS_WAITING},
       0,
       {1, 2},
       3},
      {"none waiting", {STATUS_IN_USE, STATUS_OFFLINE, STATUS_AT_LOGON}, 0, {}, 0},
      {"the one asked for", {STATUS_WAITING, STATUS_WAITING, STATUS_WAITING}, 3, {}, 3},
      {"the one asked for is busy", {STATUS_WAITING, STATUS_IN_USE, STATUS_WAITING}, 2, {}, 0},
  };
  for (const auto& c : kCases) {
    for (int n = 1; n <= 3; n++) tree.node(n, rec(c.status[n - 1], 0, NF_NODE_MSG | NF_LETTER_L));
    VisitLock others[3];
    for (int n : c.held) ASSERT_TRUE(others[n - 1].take(t, n)) << c.what;
    VisitLock lock;
    EXPECT_EQ(claimnode(t, c.node, &lock), c.claimed) << c.what;
    for (int n = 1; n <= 3; n++) {
      NodeRecord r = tree.node(n);
      if (n == c.claimed) {
        EXPECT_EQ(r.status, STATUS_AT_LOGON) << c.what;
        EXPECT_EQ(r.flags, NF_LETTER_L) << c.what << ": the visit's flags go, the rest stay";
      } else {
        EXPECT_EQ(r.status, c.status[n - 1]) << c.what << ", node " << n;
        EXPECT_EQ(r.flags, NF_NODE_MSG | NF_LETTER_L) << c.what << ", node " << n;
      }
    }
  }
}

TEST_F(HostNodes, PlayingAndReleased) {
  tree.node(2, rec(STATUS_AT_LOGON, 0, NF_INTERRUPT | NF_LETTER_E));
  tree.write("data/MSGS/0003.MSG", "a message left while away");
  Caller c;
  c.number = 3;
  ASSERT_TRUE(setplaying(t, 2, c, 2400));
  NodeRecord r = tree.node(2);
  EXPECT_EQ(r.status, STATUS_IN_USE);
  EXPECT_EQ(r.action, ACTION_EXTERNAL);
  EXPECT_EQ(r.param, DOOR_PROGRAM);
  EXPECT_EQ(r.user, 3);
  EXPECT_EQ(r.rate, 2400);
  EXPECT_EQ(r.flags, NF_LETTER_E | NF_USER_MSG) << "the waiting message is announced";

  ASSERT_TRUE(releasenode(t, 2));
  r = tree.node(2);
  EXPECT_EQ(r.status, STATUS_WAITING);
  EXPECT_EQ(r.action, 0);
  EXPECT_EQ(r.user, 0);
  EXPECT_EQ(r.rate, 0);
  EXPECT_EQ(r.param, 0);
  EXPECT_EQ(r.flags, NF_LETTER_E);
  VisitLock first, lock;
  ASSERT_TRUE(first.take(t, 1));
  EXPECT_EQ(claimnode(t, 0, &lock), 2);
}

TEST_F(HostNodes, ARecordHeldByAnotherProcessIsNotChanged) {
  tree.node(1, rec(STATUS_WAITING));
  FileHandle other(osopen(tree.path("ctrl/NODE.DAB").c_str(), OPEN_RDWR | SHARE_DENY_NONE));
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(oslock(other.h, 0, NODE_RECORD_SIZE));
  VisitLock lock;
  EXPECT_EQ(claimnode(t, 1, &lock), 0);
  EXPECT_EQ(tree.node(1).status, STATUS_WAITING);
  osunlock(other.h, 0, NODE_RECORD_SIZE);
  EXPECT_EQ(claimnode(t, 1, &lock), 1);
}

TEST_F(HostNodes, UsersAreFoundAndAddedAsTheDoorsReadThem) {
  tree.users({"Test Caller", "", "Third Caller"});
  EXPECT_EQ(finduser(t, "THIRD caller"), 3);
  EXPECT_EQ(finduser(t, "Nobody"), 0);
  EXPECT_EQ(usernamefor(t, 1), "Test Caller");
  EXPECT_EQ(usernamefor(t, 2), "");  // deleted
  EXPECT_EQ(usernamefor(t, 4), "");  // none
  bool created = true;
  EXPECT_EQ(adduser(t, "test CALLER", Account(), &created), 1);
  EXPECT_FALSE(created);
  EXPECT_EQ(adduser(t, "New Caller", Account(), &created), 4);
  EXPECT_TRUE(created);
  EXPECT_EQ(tree.read("data/USER/NAME.DAT").substr(3 * 27),
            "New Caller" + std::string(15, '\x03') + "\r\n");
  EXPECT_EQ(finduser(t, "new caller"), 4);
}

}  // namespace
