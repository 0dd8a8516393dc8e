// The host tool's node records and users on a small host tree: a node
// claimed for a caller, marked as running the door, and freed again, each
// keeping the flags that are not the visit's; NAME.DAT searched and grown
// as the doors read it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "hosttool.h"
#include "kit/hosttree.h"
#include "kit/killat.h"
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

// A crowd of new users at once each hold NAME.DAT alone while they are
// added: the next waits for as long as that takes, longer than the two
// seconds or so that a door's tries at a file held by another node last.
TEST_F(HostNodes, ANewUserWaitsForTheNamesAsLongAsAnotherHoldsThem) {
  tree.users({"Test Caller"});
  FileHandle held(osopen(tree.path("data/USER/NAME.DAT").c_str(), OPEN_RDWR | SHARE_DENY_ALL));
  ASSERT_TRUE(held.ok());
  long start = nowms();
  std::thread holder([&] {
    sigset_t alarm;  // the wait's alarm is the adding thread's
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    held.close();
  });
  bool created = false;
  EXPECT_EQ(adduser(t, "New Caller", Account(), &created), 2);
  EXPECT_TRUE(created);
  EXPECT_GE(nowms() - start, 3000);
  holder.join();
  EXPECT_EQ(finduser(t, "New Caller"), 2);
}

}  // namespace

namespace {

// Runs f in a child process whose files may grow to at most limit bytes,
// with the signal of a write past it set aside, as a full disk would
// refuse the write; the child's exit code.
template <typename F>
int withfilelimit(rlim_t limit, F f) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(f() ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(HostNodes, NamesAreTakenInTheirNormalForm) {
  struct {
    const char* given;
    const char* name;  // nullptr: refused
  } kCases[] = {
      {"Ada Lovelace", "Ada Lovelace"},
      {"Ada  Lovelace", "Ada Lovelace"},
      {"  Ada   Lovelace  ", "Ada Lovelace"},
      {"Ada Lovelace\t", nullptr},
      {"Ada\tLovelace", nullptr},
      {"Ada\x1b[2JLovelace", nullptr},
      {"Ada Lovelace\x7f", nullptr},
      {"Ad\xe1 Lovelace", nullptr},
      {"   ", nullptr},
      {"", nullptr},
      {"abcdefghijklmnopqrstuvwxyz", nullptr},                        // 26
      {"abcdefghijkl    mnopqrstuvwx", "abcdefghijkl mnopqrstuvwx"},  // 25 once collapsed
  };
  for (const auto& c : kCases) {
    std::string name;
    const char* why = nullptr;
    bool ok = normalname(c.given, &name, &why);
    EXPECT_EQ(ok, c.name != nullptr) << c.given;
    if (ok)
      EXPECT_EQ(name, c.name) << c.given;
    else
      EXPECT_NE(why, nullptr) << c.given;
  }
  // A look-alike reaches the user it looks like, never a user of its own,
  // and a record written by another host with two blanks is found too.
  tree.users({"Ada Lovelace", "Alan  Turing"});
  EXPECT_EQ(finduser(t, "ada  LOVELACE "), 1);
  EXPECT_EQ(finduser(t, "Ada Lovelace\t"), 0);
  EXPECT_EQ(finduser(t, "Alan Turing"), 2);
  bool created = true;
  EXPECT_EQ(adduser(t, "Alan Turing", Account(), &created), 2);
  EXPECT_FALSE(created);
}

TEST_F(HostNodes, ANewUserIsInBothFilesOrInNeither) {
  tree.users({"Test Caller"});
  const std::string names = tree.read("data/USER/NAME.DAT");
  Account fresh;
  fresh.hash = "$y$j9T$salt$hash";
  bool created = true;
  // The account file cannot be written: held by another host process, or
  // not readable as accounts.
  hostwaits.account_lock_ms = 0;
  {
    FileHandle lock(osopen(tree.path("data/USER/ACCOUNT.LCK").c_str(),
                           OPEN_RDWR | SHARE_DENY_NONE | OPEN_CREATE));
    ASSERT_TRUE(oslock(lock.h, 0, 1));
    EXPECT_EQ(adduser(t, "New Caller", fresh, &created), 0);
    EXPECT_FALSE(created);
  }
  EXPECT_EQ(tree.read("data/USER/NAME.DAT"), names);
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r5 10\r");
  EXPECT_EQ(adduser(t, "New Caller", fresh, &created), 0);
  EXPECT_EQ(tree.read("data/USER/NAME.DAT"), names);

  // NAME.DAT cannot grow: nothing of the record is left in it, and the
  // account written for that number is unused again, the next new user's
  // to have.
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n");
  // The limit comes once the account is written, which lies further out.
  static std::string accounts;
  static rlim_t limit;
  accounts = tree.path("data/USER/ACCOUNT.DAT");
  limit = names.size() + 10;
  EXPECT_EQ(withfilelimit(RLIM_INFINITY,
                          [&] {
                            osfaulthook = [] {
                              struct stat st;
                              if (stat(accounts.c_str(), &st) != 0 ||
                                  st.st_size < static_cast<off_t>(3 * ACCOUNT_RECORD))
                                return;
                              struct rlimit rl = {limit, limit};
                              setrlimit(RLIMIT_FSIZE, &rl);
                            };
                            bool made;
                            return adduser(t, "New Caller", fresh, &made) != 0;
                          }),
            1);
  Account written;
  bool whole = true;
  ASSERT_TRUE(getaccount(t, 2, &written, &whole));
  EXPECT_FALSE(whole);  // the record cut off again
  EXPECT_EQ(tree.read("data/USER/NAME.DAT"), names);
  EXPECT_EQ(adduser(t, "Other Caller", Account(), &created), 2);
  EXPECT_TRUE(created);
  Account a;
  ASSERT_TRUE(getaccount(t, 2, &a));
  EXPECT_EQ(a.hash, "");  // not the password New Caller chose
  EXPECT_EQ(finduser(t, "New Caller"), 0);

  // And when all goes well, the new user has the account chosen.
  EXPECT_EQ(adduser(t, "New Caller", fresh, &created), 3);
  ASSERT_TRUE(getaccount(t, 3, &a));
  EXPECT_EQ(a.hash, fresh.hash);
}

// A damaged NAME.DAT counts fewer users than the accounts hold: the next
// number it gives is an existing user's. No new user takes it, and the
// account stays as it was.
TEST_F(HostNodes, ANewUserNeverTakesAnAccountInUse) {
  tree.users({"Ann", "Bob", "Cid"});
  Account used;
  used.credits = 500000;
  used.hash = "$y$j9T$salt$hash";
  for (uint16_t n = 1; n <= 3; n++) ASSERT_TRUE(putaccount(t, n, used));
  const std::string accounts = tree.read("data/USER/ACCOUNT.DAT");
  std::string noise(40, 0);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<char>(i * 73 + 41);
  const struct {
    const char* name;
    std::string names;
  } kCases[] = {
      {"random bytes", noise},
      {"cut after the first user", tree.read("data/USER/NAME.DAT").substr(0, 27)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tree.write("data/USER/NAME.DAT", c.names);
    bool created = true;
    EXPECT_EQ(adduser(t, "New Caller", Account(), &created), 0);
    EXPECT_FALSE(created);
    EXPECT_EQ(tree.read("data/USER/ACCOUNT.DAT"), accounts);
    EXPECT_EQ(tree.read("data/USER/NAME.DAT"), c.names);
  }
  // An account file cut short in Bob's record: neither a new user nor a
  // change of Cid's credits writes new users' records over Bob and Cid,
  // which a first logon would hand to whoever typed their names.
  tree.users({"Ann", "Bob", "Cid"});
  const std::string cut = accounts.substr(0, 2 * ACCOUNT_RECORD + 20);
  tree.write("data/USER/ACCOUNT.DAT", cut);
  bool created = true;
  EXPECT_EQ(adduser(t, "New Caller", Account(), &created), 0);
  EXPECT_FALSE(setaccount(t, 3, 1024, nullptr, nullptr));
  EXPECT_EQ(tree.read("data/USER/ACCOUNT.DAT"), cut);
}

// The host's lock files and the drop files it writes are its own names: a
// link planted at one is removed and the file made anew, never opened.
TEST_F(HostNodes, TheHostsOwnFilesAreNeverOpenedThroughALink) {
  tree.users({"Test Caller"});
  const struct {
    const char* name;
    std::function<bool()> use;
  } kFiles[] = {
      {"data/USER/ACCOUNT.LCK",
       [&] {
         AccountLock lock(t);
         return lock.held();
       }},
      {"ctrl/VISITS.LCK",
       [&] {
         VisitLock lock;
         return lock.take(t, 1);
       }},
      {"node1/XTRN.DAT",
       [&] {
         Caller c;
         c.name = "Test Caller";
         c.number = 1;
         return writedrop(t, 1, c);
       }},
      {"data/MSGS/0001.MSG", [&] { return postmessage(t, true, 1, "hello\r\n"); }},
  };
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    tree.write("victim", "not the host's\n");
    std::filesystem::remove(tree.path(f.name));
    ASSERT_EQ(symlink(tree.path("victim").c_str(), tree.path(f.name).c_str()), 0);
    EXPECT_TRUE(f.use());
    EXPECT_EQ(tree.read("victim"), "not the host's\n");
    EXPECT_FALSE(std::filesystem::is_symlink(tree.path(f.name)));
  }
}

TEST_F(HostNodes, AMessageThatDoesNotFitLeavesNothing) {
  tree.node(2, rec(STATUS_IN_USE, 2));
  ASSERT_TRUE(postmessage(t, false, 2, "first\r\n"));
  const std::string path = "data/MSGS/" + std::string("N002.MSG");
  EXPECT_EQ(withfilelimit(20, [&] { return postmessage(t, false, 2, "a message too long\r\n"); }),
            1);
  EXPECT_EQ(tree.read(path), "first\r\n");
}

// NAME.IDX says where a name's user lies in NAME.DAT; whatever it says,
// NAME.DAT decides. Changed behind the tool's back (by another program,
// or a copy put in its place) or damaged, the index gives no wrong user
// and misses none, and one out of step is made anew.
std::vector<uint16_t> indexed(const std::string& idx) {
  std::vector<uint16_t> numbers;
  for (size_t at = 64; at + 4 <= idx.size(); at += 4)
    if (uint16_t n = static_cast<uint16_t>(static_cast<uint8_t>(idx[at]) |
                                           static_cast<uint8_t>(idx[at + 1]) << 8))
      numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TEST_F(HostNodes, TheNameIndexOutOfStepGivesNoWrongUser) {
  namespace fs = std::filesystem;
  const std::string names = tree.path("data/USER/NAME.DAT"), idx = "data/USER/NAME.IDX";
  auto touch = [&](int secs) {  // a change of its own time, whatever the clock's grain
    fs::last_write_time(names, fs::file_time_type::clock::now() + std::chrono::seconds(secs));
  };
  struct {
    const char* what;
    std::function<void()> change;
    std::vector<std::pair<const char*, uint16_t>> finds;
  } kCases[] = {
      {"a user renamed in place by another program",
       [&] {
         tree.users({"Ada Lovelace", "Bob Other", "Alan Turing"});
         touch(5);
       },
       {{"Bob Other", 2}, {"Bob Babbage", 0}, {"Alan Turing", 3}}},
      {"a user appended by another program",
       [&] {
         tree.users({"Ada Lovelace", "Bob Babbage", "Alan Turing", "Grace Hopper"});
         touch(5);
       },
       {{"Grace Hopper", 4}, {"Bob Babbage", 2}}},
      {"a name given twice: the first user of it",
       [&] {
         tree.users({"Ada Lovelace", "Bob Babbage", "Alan Turing", "bob  babbage"});
         touch(5);
       },
       {{"Bob Babbage", 2}}},
      {"another NAME.DAT of the same length and time in its place",
       [&] {
         auto when = fs::last_write_time(names);
         fs::remove(names);
         tree.users({"Alan Turing", "Bob Babbage", "Ada Lovelace"});
         fs::last_write_time(names, when);
       },
       {{"Alan Turing", 1}, {"Ada Lovelace", 3}}},
      {"a slot that names another user",
       [&] {
         std::string x = tree.read(idx);
         for (size_t at = 64; at < x.size(); at += 4)
           if (x[at] == 2 && x[at + 1] == 0) x[at] = 3;
         tree.write(idx, x);
       },
       {{"Bob Babbage", 2}, {"Alan Turing", 3}}},
      {"slots lost",
       [&] { tree.write(idx, tree.read(idx).substr(0, 64) + std::string(1 << 19, '\0')); },
       {{"Bob Babbage", 2}, {"Ada Lovelace", 1}}},
      {"cut short",
       [&] { tree.write(idx, tree.read(idx).substr(0, 1000)); },
       {{"Bob Babbage", 2}, {"Nobody", 0}}},
      {"not an index", [&] { tree.write(idx, std::string(64, 'x')); }, {{"Alan Turing", 3}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    tree.users({"Ada Lovelace", "Bob Babbage", "Alan Turing"});
    touch(-5);
    ASSERT_EQ(finduser(t, "Bob Babbage"), 2);  // the index made
    ASSERT_EQ(indexed(tree.read(idx)), (std::vector<uint16_t>{1, 2, 3}));
    c.change();
    for (const auto& [name, number] : c.finds) EXPECT_EQ(finduser(t, name), number) << name;
    // Once out of step, made anew from NAME.DAT as it is now.
    EXPECT_EQ(tree.read(idx).size(), size_t{64 + (1 << 19)});
    EXPECT_FALSE(tree.exists("data/USER/NAME.IDT"));
  }
}

// A NAME.DAT of one name many times over (a damaged file, or other host
// software's) puts that name in the index once, so no look walks a run of
// thousands of slots; and each index is made with a key of its own, so
// names picked to share a run of slots cannot be picked in advance.
TEST_F(HostNodes, ANameGivenManyTimesIsIndexedOnceUnderAKeyOfItsOwn) {
  const std::string idx = "data/USER/NAME.IDX";
  std::vector<std::string> names(4000, "Some One");
  names.push_back("Ada Lovelace");
  tree.users(names);
  EXPECT_EQ(finduser(t, "some one"), 1);
  EXPECT_EQ(finduser(t, "Ada Lovelace"), 4001);
  EXPECT_EQ(indexed(tree.read(idx)), (std::vector<uint16_t>{1, 4001}));
  std::string first = tree.read(idx).substr(40, 8);
  tree.remove(idx);
  EXPECT_EQ(finduser(t, "Ada Lovelace"), 4001);
  EXPECT_NE(tree.read(idx).substr(40, 8), first);
}

// A new user is put in the index as NAME.DAT grows, so no look has to make
// it anew; a node killed at any step of adding the user leaves an index
// that gives every user, the new one too once it is in NAME.DAT.
TEST_F(HostNodes, ANewUserIsInTheIndexAtEveryStep) {
  namespace fs = std::filesystem;
  const std::string idx = tree.path("data/USER/NAME.IDX");
  tree.users({"Ada Lovelace", "Bob Babbage"});
  ASSERT_EQ(finduser(t, "Ada Lovelace"), 1);
  auto made = fs::status(idx).type() == fs::file_type::regular ? fs::hard_link_count(idx) : 0;
  ASSERT_EQ(made, 1u);
  struct stat before;
  ASSERT_EQ(stat(idx.c_str(), &before), 0);
  bool created;
  EXPECT_EQ(adduser(t, "Alan Turing", Account(), &created), 3);
  EXPECT_EQ(finduser(t, "alan turing"), 3);
  struct stat after;
  ASSERT_EQ(stat(idx.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not made anew
  EXPECT_EQ(indexed(tree.read("data/USER/NAME.IDX")), (std::vector<uint16_t>{1, 2, 3}));

  const std::string names = tree.read("data/USER/NAME.DAT"),
                    index = tree.read("data/USER/NAME.IDX");
  const std::string accounts = tree.read("data/USER/ACCOUNT.DAT");
  long steps = 0;
  for (long at = 1;; at++) {
    SCOPED_TRACE("killed at call " + std::to_string(at));
    tree.write("data/USER/NAME.DAT", names);
    tree.write("data/USER/NAME.IDX", index);
    tree.write("data/USER/ACCOUNT.DAT", accounts);
    ASSERT_EQ(stat(tree.path("data/USER/NAME.DAT").c_str(), &before), 0);
    bool killed = killedat(at, [&] {
      bool made;
      adduser(t, "Grace Hopper", Account(), &made);
    });
    bool added = tree.read("data/USER/NAME.DAT").size() > names.size();
    EXPECT_EQ(finduser(t, "Grace Hopper"), added ? 4 : 0);
    EXPECT_EQ(finduser(t, "Bob Babbage"), 2);
    EXPECT_EQ(finduser(t, "Alan Turing"), 3);
    EXPECT_EQ(adduser(t, "Grace Hopper", Account(), &created), 4);
    EXPECT_EQ(finduser(t, "grace hopper"), 4);
    if (!killed) break;
    steps = at;
  }
  EXPECT_GE(steps, 5);
}

TEST_F(HostNodes, WhatTheHostMakesHasItsOwnModesWhateverTheUmask) {
  namespace fs = std::filesystem;
  mode_t saved = umask(0);
  std::string dir = tree.root + "/new";
  std::string nodes = "--nodes=2", pack = "--pack=" + tree.doordir(),
              password = "--password=secret1";
  const char* argv[] = {"init", dir.c_str(), nodes.c_str(), pack.c_str(), password.c_str()};
  int code = cmdinit(5, const_cast<char**>(argv));
  Tree n;
  bool opened = opentree(dir, &n);
  VisitLock lock;
  int claimed = opened ? claimnode(n, 1, &lock) : 0;
  bool created;
  uint16_t user = adduser(n, "New Caller", Account(), &created);
  bool posted = postmessage(n, true, user, "hello\r\n");
  Caller c;
  c.name = "New Caller";
  c.number = user;
  bool dropped = writedrop(n, 2, c);
  umask(saved);
  ASSERT_EQ(code, HOST_OK);
  ASSERT_TRUE(opened);
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(user, 5);  // after the four users of a new tree
  EXPECT_TRUE(posted);
  EXPECT_TRUE(dropped);
  auto mode = [&](const char* rel) {
    return static_cast<unsigned>(fs::status(dir + "/" + rel).permissions() & fs::perms::all);
  };
  for (const char* d : {"", "ctrl", "data", "data/USER", "data/MSGS", "door", "node1", "node2"})
    EXPECT_EQ(mode(d), 0755u) << d;
  for (const char* f : {"ctrl/NODE.DAB", "ctrl/VISITS.LCK", "data/USER/NAME.DAT",
                        "data/USER/ACCOUNT.LCK", "data/MSGS/0005.MSG", "node2/XTRN.DAT"})
    EXPECT_EQ(mode(f), 0640u) << f;  // nobody else may open it, and so lock it
  EXPECT_EQ(mode("data/USER/ACCOUNT.DAT"), 0600u);

  // In a directory its group may write (a door directory a host's group
  // shares), a new file is the group's to write too, still no one else's
  // to open.
  fs::create_directory(dir + "/shared");
  fs::permissions(dir + "/shared", static_cast<fs::perms>(0775));
  saved = umask(0);
  FileHandle made(
      osopen((dir + "/shared/NEW.DAT").c_str(), OPEN_WRITE | SHARE_DENY_ALL | OPEN_CREATE));
  umask(saved);
  EXPECT_TRUE(made.ok());
  EXPECT_EQ(mode("shared/NEW.DAT"), 0660u);
}

}  // namespace
