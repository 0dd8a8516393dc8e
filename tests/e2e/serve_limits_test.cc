// What a caller cannot do to `mindlot-host serve`: hold a node with keys
// the door does not take, with output it does not read, or by dribbling
// bytes at the logon; and a burst of callers all get in.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "hosttool.h"
#include "kit/accounts.h"
#include "kit/hosttree.h"
#include "kit/pty.h"
#include "kit/telnet.h"
#include "platform/platform.h"

namespace {

bool has(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// Logs on as a returning user up to the terminal question: the time from
// the password's Enter to the answer in *ms, -1 when it never came.
void timedlogon(TelnetCaller& c, int port, const std::string& name, const std::string& pw,
                long* ms) {
  *ms = -1;
  ASSERT_TRUE(c.connect(port));
  ASSERT_TRUE(c.waitfor("Your name:"));
  c.type(name + "\r");
  ASSERT_TRUE(c.waitfor("Password:")) << c.screen.text();
  long typed = nowms();
  c.type(pw + "\r");
  ASSERT_TRUE(c.waitfor("Terminal:")) << c.screen.text();
  *ms = nowms() - typed;
}

// Ctrl-U shows the nodes: every key makes the door write a screenful.
const std::string kFloodOfCtrlU(16384, '\x15');

TEST(ServeLimits, KeysTheDoorDoesNotTakeCannotHoldTheNode) {
  HostTree tree(1);
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  TelnetCaller c;
  ASSERT_TRUE(c.connect(server.port));
  ASSERT_TRUE(logon(c, "Flooder"));
  c.type(kFloodOfCtrlU);  // and reads none of what comes back
  c.close();
  ASSERT_TRUE(nodewaits(tree, 1)) << server.log.text();
  server.log.pump(200);
  EXPECT_TRUE(has(server.log.raw, "Flooder left (connection dropped)")) << server.log.raw;

  TelnetCaller next;  // the node takes the next call
  ASSERT_TRUE(next.connect(server.port));
  ASSERT_TRUE(next.waitfor("node 1 of 1")) << next.screen.text();
}

// With --socket the door writes to the caller itself, and applies the
// stall limit the host gives it: the node is free again after --stall
// seconds, not at the end of the caller's time.
TEST(ServeLimits, ACallerWhoTakesNoOutputIsDropped) {
  for (bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "--socket" : "on a pseudo-terminal");
    HostTree tree(1);
    HostServer server;
    std::vector<std::string> options = {"--stall", "2", "--time", "1"};
    if (socket) options.push_back("--socket");
    ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root, options)) << server.log.text();
    TelnetCaller c;
    ASSERT_TRUE(c.connect(server.port));
    ASSERT_TRUE(logon(c, "Sleeper"));
    // Keys keep coming, so the door keeps writing, and none of it is read,
    // until the connection's buffers are full (how soon depends on the
    // machine) and the output stops; then the stall ends it, well before
    // the caller's minute is up (the time limit would end it at 57 s).
    long start = nowms();
    while (nowms() - start < 40000 && !has(server.log.raw, "Sleeper left")) {
      c.type(kFloodOfCtrlU.substr(0, 1024));
      server.log.pump(50);
    }
    ASSERT_TRUE(nodewaits(tree, 1, 5000)) << server.log.text();
    EXPECT_LT(nowms() - start, 45000);
    server.log.pump(200);
    EXPECT_TRUE(has(server.log.raw, "Sleeper left (took no output for 2 s; dropped)"))
        << server.log.raw;
  }
}

TEST(ServeLimits, TheLogonHasOneDeadline) {
  HostTree tree(1);
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root, {"--logon", "1"})) << server.log.text();
  TelnetCaller c;
  ASSERT_TRUE(c.connect(server.port));
  ASSERT_TRUE(c.waitfor("Your name:")) << c.screen.text();
  // A byte now and then, never a whole name: each one would have started
  // the wait again.
  for (int i = 0; i < 40 && !c.closed; i++) {
    c.type(std::string(1, '\0'));
    c.pump(100);
  }
  EXPECT_TRUE(c.waitclosed(5000));
  EXPECT_TRUE(has(c.screen.text(), "The time to log on is up.")) << c.screen.text();
  EXPECT_TRUE(nodewaits(tree, 1));
}

TEST(ServeLogon, AReturningUserGivesTheirPassword) {
  HostTree tree(1);
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  {
    TelnetCaller first;
    ASSERT_TRUE(first.connect(server.port));
    ASSERT_TRUE(logon(first, "Grace"));
    first.close();
    ASSERT_TRUE(nodewaits(tree, 1));
  }
  {
    // With no wrong password on record, the right one is answered at once:
    // in the time its hash takes (tens of milliseconds, more on a loaded
    // machine, where the hash runs at a lower priority), well short of the
    // second that every answer used to wait.
    TelnetCaller again;
    long ms;
    timedlogon(again, server.port, "Grace", "secret", &ms);
    ASSERT_GE(ms, 0);
    EXPECT_LT(ms, 700);
    again.close();
    ASSERT_TRUE(nodewaits(tree, 1));
  }
  // Someone else gives her name: three wrong passwords end the call. The
  // first is checked at once, the next after a second, the third after two.
  TelnetCaller other;
  ASSERT_TRUE(other.connect(server.port));
  ASSERT_TRUE(other.waitfor("Your name:"));
  other.type("grace\r");
  size_t tries = 0;
  for (const char* guess : {"sesame", "letmein", "hunter2"}) {
    ASSERT_TRUE(other.waitcount("Password: ", ++tries)) << other.screen.text();
    long typed = nowms();
    other.type(std::string(guess) + "\r");
    if (tries < 3) {
      ASSERT_TRUE(other.waitcount("Wrong password.", tries)) << other.screen.text();
      EXPECT_GE(nowms() - typed, answerdelayms(1000, static_cast<long>(tries) - 1));
    }
  }
  ASSERT_TRUE(other.waitfor("Too many wrong passwords.")) << other.screen.text();
  EXPECT_TRUE(other.waitclosed());
  EXPECT_FALSE(has(other.screen.text(), "Terminal:"));
  ASSERT_TRUE(nodewaits(tree, 1));
  EXPECT_EQ(tree.node(1).user, 0);
  server.log.pump(100);
  EXPECT_EQ(occurrences(server.log.raw, "a wrong password for Grace (user #4)"), 3u)
      << server.log.raw;
  EXPECT_FALSE(has(server.log.raw, "hunter2"));

  // Grace herself.
  TelnetCaller grace;
  long ms;
  timedlogon(grace, server.port, "Grace", "secret", &ms);
  ASSERT_GE(ms, 0);
  // The right password waits as long as a wrong one would, after the three
  // wrong ones from her name and this address: the time of the answer
  // tells nothing.
  EXPECT_GE(ms, answerdelayms(1000, 3));
  grace.type("a");
  // In the bytes received: the door's first screen may clear it away at once.
  ASSERT_TRUE(grace.waitcount("Welcome back, Grace (user #4).", 1)) << grace.screen.text();
  ASSERT_TRUE(grace.waitfor("Will you be needing instructions")) << grace.screen.text();
  EXPECT_EQ(tree.node(1).user, 4);
}

TEST(ServeLogon, AGuessIsCheckedAfterTheWaitAndCountedThoughTheCallerHangsUp) {
  HostTree tree(1);
  Tree t;
  t.root = tree.root;
  t.nodes = tree.nodes;
  Account a;
  ASSERT_TRUE(hashpassword("secret", &a.hash));
  ASSERT_TRUE(putaccount(t, 2, a));
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  auto guess = [&](const char* password) {
    TelnetCaller guesser;
    ASSERT_TRUE(guesser.connect(server.port));
    ASSERT_TRUE(guesser.waitfor("Your name:"));
    guesser.type("Other Caller\r");
    ASSERT_TRUE(guesser.waitfor("Password:")) << guesser.screen.text();
    guesser.type(std::string(password) + "\r");
    guesser.close();
  };
  // Nothing on record: no wait, so the guess is checked, and counted,
  // though its caller hangs up before the answer can come.
  guess("sesame");
  ASSERT_TRUE(server.log.waitfor(
      "a wrong password for Other Caller (user #2) from 127.0.0.1 (1 in a row for the user, 1 "
      "from the address)"))
      << server.log.raw;
  ASSERT_TRUE(nodewaits(tree, 1));
  // One on record: the next guess waits a second before its check, and a
  // caller who hangs up meanwhile leaves with it unchecked.
  guess("letmein");
  ASSERT_TRUE(waitcount(server.log, "the caller left at the logon prompt", 2)) << server.log.raw;
  ASSERT_TRUE(nodewaits(tree, 1));
  EXPECT_EQ(occurrences(server.log.raw, "a wrong password for"), 1u) << server.log.raw;
  ASSERT_TRUE(getaccount(t, 2, &a));
  EXPECT_EQ(a.failures, 1);
  EXPECT_EQ(peerfailures(t, "127.0.0.1"), 1);

  // Ten in a row from more than one address lock the account (the count
  // to ten goes as the first one above: a unit test counts it).
  a.failures = ACCOUNT_LOCKOUT;
  a.addresses = 2;
  ASSERT_TRUE(putaccount(t, 2, a));

  // Locked: not even the right password is asked for.
  TelnetCaller owner;
  ASSERT_TRUE(owner.connect(server.port));
  ASSERT_TRUE(owner.waitfor("Your name:"));
  owner.type("other  caller\r");  // blanks collapsed: the same user
  ASSERT_TRUE(owner.waitfor("This account is locked")) << owner.screen.text();
  EXPECT_TRUE(owner.waitclosed());
  EXPECT_FALSE(has(owner.screen.text(), "Password:"));
  EXPECT_TRUE(server.log.waitfor("Other Caller (user #2) is locked out; a caller from 127.0.0.1"))
      << server.log.raw;
  ASSERT_TRUE(nodewaits(tree, 1));

  // The sysop's new password lifts the lockout.
  Terminal passwd(24, 120);
  ASSERT_TRUE(passwd.start({MINDLOT_HOST_BIN, "passwd", tree.root, "2", "--password", "n3wsecret"},
                           tree.root));
  ASSERT_EQ(passwd.wait(20000), 0) << passwd.raw;
  EXPECT_TRUE(has(passwd.raw, "it is unlocked")) << passwd.raw;
  ASSERT_TRUE(getaccount(t, 2, &a));
  EXPECT_EQ(a.failures, 0);
}

// A tree whose user 2, Other Caller, has the password "secret".
void withpassword(const HostTree& tree, Tree* t, Account* a) {
  t->root = tree.root;
  t->nodes = tree.nodes;
  ASSERT_TRUE(hashpassword("secret", &a->hash));
  ASSERT_TRUE(putaccount(*t, 2, *a));
}

// Guesses given at one instant on many connections, one short of the
// account's lock: one more is checked and the rest are refused unchecked.
// (Nine came from one other address, so none waits: they meet at the
// check.)
TEST(ServeLogon, GuessesAtOneInstantAreNotCheckedPastTheLock) {
  for (int connections : {8, 32}) {
    SCOPED_TRACE(std::to_string(connections) + " connections");
    HostTree tree(connections);
    Tree t;
    Account a;
    a.failures = ACCOUNT_LOCKOUT - 1;
    a.failed_at = static_cast<int64_t>(time(nullptr));
    a.failed_from = peerhash("192.0.2.1");
    a.addresses = 1;
    withpassword(tree, &t, &a);
    HostServer server;
    ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
    std::vector<std::unique_ptr<TelnetCaller>> callers;
    for (int i = 0; i < connections; i++) {
      callers.push_back(std::make_unique<TelnetCaller>());
      TelnetCaller& c = *callers.back();
      std::string from = "127.0.2." + std::to_string(i + 1);
      ASSERT_TRUE(c.connect(server.port, from.c_str()));
      ASSERT_TRUE(c.waitfor("Your name:")) << c.screen.text();
      c.type("Other Caller\r");
      ASSERT_TRUE(c.waitfor("Password:")) << c.screen.text();
    }
    for (auto& c : callers) c->type("wrong\r");
    size_t told = 0;
    for (auto& c : callers) {
      EXPECT_TRUE(c->waitclosed()) << c->screen.text();
      told += has(c->screen.raw, "This account is locked");
    }
    EXPECT_EQ(told, callers.size());
    server.log.pump(200);
    EXPECT_EQ(occurrences(server.log.raw, "a wrong password for Other Caller"), 1u)
        << server.log.raw;
    ASSERT_TRUE(getaccount(t, 2, &a));
    EXPECT_EQ(a.failures, ACCOUNT_LOCKOUT);
  }
}

// Slow logons from one address hold no more nodes than its limit, and
// each only until the name's own deadline; callers from elsewhere are
// served meanwhile, and the log names who was turned away.
TEST(ServeLimits, OneAddressCannotTakeEveryNode) {
  HostTree tree(4);
  HostServer server;
  ASSERT_TRUE(
      server.start(MINDLOT_HOST_BIN, tree.root, {"--address-logons", "2", "--name-time", "2"}))
      << server.log.text();
  std::vector<std::unique_ptr<TelnetCaller>> slow;
  for (int i = 0; i < 5; i++) {
    slow.push_back(std::make_unique<TelnetCaller>());
    ASSERT_TRUE(slow.back()->connect(server.port));
    ASSERT_TRUE(slow.back()->waitfor(i < 2 ? "Your name:" : "Too many logons from your address"))
        << i << ": " << slow.back()->screen.text();
  }
  // (One line in ten seconds per address and acceptor process at most.)
  EXPECT_TRUE(server.log.waitfor(
      "a caller from 127.0.0.1 was turned away: 2 logons from that address are in progress"))
      << server.log.raw;
  TelnetCaller other;
  ASSERT_TRUE(other.connect(server.port, "127.0.0.2"));
  ASSERT_TRUE(logon(other, "Passer By"));

  // A byte now and then, never a whole name: let go after two seconds,
  // though the whole logon may take 120.
  long start = nowms();
  while (nowms() - start < 5000 && !(slow[0]->closed && slow[1]->closed))
    for (int i = 0; i < 2; i++) {
      slow[i]->type(std::string(1, 'x'));
      slow[i]->pump(50);
    }
  EXPECT_TRUE(slow[0]->closed && slow[1]->closed);
  EXPECT_LT(nowms() - start, 4000);
  EXPECT_TRUE(has(slow[0]->screen.text(), "The time to log on is up.")) << slow[0]->screen.text();
  EXPECT_TRUE(waitcount(server.log, "(127.0.0.1; the time to give a name was up)", 2))
      << server.log.raw;
  TelnetCaller again;  // the address's slots are free again
  ASSERT_TRUE(again.connect(server.port));
  EXPECT_TRUE(again.waitfor("Your name:")) << again.screen.text();
}

// Behind a proxy that names the caller the address counted is the
// caller's; behind a tunnel, which hides it, the tunnel's address is
// neither counted nor held to one address's limits.
TEST(ServeLogon, TheCallersAddressBehindAProxyOrATunnel) {
  {
    SCOPED_TRACE("--proxy");
    HostTree tree(2);
    Tree t;
    Account a;
    withpassword(tree, &t, &a);
    HostServer server;
    ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root, {"--proxy", "127.0.0.1"}))
        << server.log.text();
    TelnetCaller c;
    ASSERT_TRUE(c.connect(server.port));
    c.sendraw("PROXY TCP4 203.0.113.7 127.0.0.1 40000 2323\r\n");
    ASSERT_TRUE(c.waitfor("Your name:")) << c.screen.text();
    c.type("Other Caller\r");
    ASSERT_TRUE(c.waitfor("Password:")) << c.screen.text();
    c.type("wrong\r");
    ASSERT_TRUE(c.waitfor("Wrong password.")) << c.screen.text();
    EXPECT_TRUE(
        server.log.waitfor("from 203.0.113.7 (1 in a row for the user, 1 from the address)"))
        << server.log.raw;
    EXPECT_EQ(peerfailures(t, "203.0.113.7"), 1);
    EXPECT_EQ(peerfailures(t, "127.0.0.1"), 0);
    TelnetCaller bare;  // says nothing of the caller: refused
    ASSERT_TRUE(bare.connect(server.port));
    EXPECT_TRUE(bare.waitclosed());
    EXPECT_FALSE(has(bare.screen.text(), "Your name:"));
    EXPECT_TRUE(server.log.waitfor("a connection from the proxy 127.0.0.1 sent no PROXY line"))
        << server.log.raw;
  }
  {
    SCOPED_TRACE("--tunnel");
    HostTree tree(2);
    Tree t;
    Account a;
    withpassword(tree, &t, &a);
    HostServer server;
    ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root,
                             {"--tunnel", "127.0.0.1", "--address-logons", "1"}))
        << server.log.text();
    TelnetCaller c, beside;
    ASSERT_TRUE(c.connect(server.port));
    ASSERT_TRUE(c.waitfor("Your name:")) << c.screen.text();
    ASSERT_TRUE(beside.connect(server.port));
    EXPECT_TRUE(beside.waitfor("Your name:")) << beside.screen.text();
    c.type("Other Caller\r");
    ASSERT_TRUE(c.waitfor("Password:")) << c.screen.text();
    c.type("wrong\r");
    ASSERT_TRUE(c.waitfor("Wrong password.")) << c.screen.text();
    EXPECT_TRUE(server.log.waitfor("from 127.0.0.1, a tunnel (1 in a row for the user)"))
        << server.log.raw;
    EXPECT_EQ(peerfailures(t, "127.0.0.1"), 0);
    ASSERT_TRUE(getaccount(t, 2, &a));
    EXPECT_EQ(a.addresses, 2);  // each guess may be another caller's
  }
}

TEST(ServeLogon, NoUserIsMadeOrTakenWithoutACompleteLogon) {
  HostTree tree(1);
  // The sysop's account has no password: it is not had by the first caller.
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n");
  const std::string names = tree.read("data/USER/NAME.DAT");
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  TelnetCaller sysop;
  ASSERT_TRUE(sysop.connect(server.port));
  ASSERT_TRUE(sysop.waitfor("Your name:"));
  sysop.type("Test Caller\r");
  ASSERT_TRUE(sysop.waitfor("This account has no password")) << sysop.screen.text();
  EXPECT_TRUE(sysop.waitclosed());
  EXPECT_FALSE(has(sysop.screen.text(), "Choose a password"));
  ASSERT_TRUE(nodewaits(tree, 1));
  // The connection frees the node and then lets go of it: until then a
  // caller who comes finds it busy.
  ASSERT_TRUE(server.log.waitfor("the caller left at the logon prompt")) << server.log.text();

  // A new name whose caller leaves before the end leaves no user behind.
  TelnetCaller gone;
  ASSERT_TRUE(gone.connect(server.port));
  ASSERT_TRUE(gone.waitfor("Your name:"));
  gone.type("Passer By\r");
  ASSERT_TRUE(gone.waitfor("Choose a password")) << gone.screen.text();
  gone.close();
  ASSERT_TRUE(nodewaits(tree, 1));
  EXPECT_EQ(tree.read("data/USER/NAME.DAT"), names);
  EXPECT_EQ(accountlines(tree), "0 90\r\n");

  // Once the sysop has given the account a password, it logs on with it.
  Terminal passwd(24, 120);
  ASSERT_TRUE(passwd.start({MINDLOT_HOST_BIN, "passwd", tree.root, "1"}, tree.root));
  ASSERT_EQ(passwd.wait(20000), 0) << passwd.raw;
  size_t at = passwd.raw.find("logs on with the password ");
  ASSERT_NE(at, std::string::npos) << passwd.raw;
  std::string password = passwd.raw.substr(at + 26, 16);
  EXPECT_EQ(accountlines(tree).substr(0, 8), "0 90 $y$");
  TelnetCaller again;
  ASSERT_TRUE(again.connect(server.port));
  ASSERT_TRUE(again.waitfor("Your name:"));
  again.type("Test Caller\r");
  ASSERT_TRUE(again.waitfor("Password:")) << again.screen.text();
  again.type(password + "\r");
  ASSERT_TRUE(again.waitfor("Terminal:")) << again.screen.text();
}

// The caller types name at the first prompt and is told said, then let go.
::testing::AssertionResult refusedat(TelnetCaller& c, const HostServer& server,
                                     const std::string& name, const std::string& said) {
  if (!c.connect(server.port) || !c.waitfor("Your name:"))
    return ::testing::AssertionFailure() << "no name prompt: " << c.screen.text();
  c.type(name + "\r");
  if (!c.waitfor(said)) return ::testing::AssertionFailure() << "not told: " << c.screen.text();
  if (!c.waitclosed()) return ::testing::AssertionFailure() << "not let go: " << c.screen.text();
  return ::testing::AssertionSuccess();
}

// An account file cut short: the users whose records lay past the cut are
// still named in NAME.DAT. Each is refused and the sysop told, never taken
// as a first logon that would give the account to whoever typed the name.
TEST(ServeLogon, AUserWithoutAWholeAccountRecordIsRefused) {
  HostTree tree(1);
  tree.users({"Test Caller", "Rich Caller"});
  Account sysop, rich;
  sysop.level = 90;
  sysop.hash = rich.hash = "$y$j9T$salt$hash";
  rich.credits = 500000;
  std::string file = formataccounts({sysop, rich});
  file.resize(2 * ACCOUNT_RECORD + 20);  // user 2's record cut short
  tree.write("data/USER/ACCOUNT.DAT", file);
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  TelnetCaller c;
  ASSERT_TRUE(refusedat(c, server, "Rich Caller",
                        "Sorry, your account cannot be had; the sysop has been told."));
  EXPECT_FALSE(has(c.screen.text(), "password")) << c.screen.text();
  ASSERT_TRUE(server.log.waitfor("holds no whole account for user #2 (Rich Caller)"))
      << server.log.text();
  EXPECT_TRUE(has(server.log.text(), "Restore ")) << server.log.text();
  EXPECT_EQ(tree.read("data/USER/ACCOUNT.DAT"), file);  // nothing made over it
}

TEST(ServeLogon, AFullUserFileIsSaidSo) {
  HostTree tree(1);
  std::string rec = "Someone" + std::string(18, '\x03') + "\r\n";
  std::string names;
  names.reserve(rec.size() * 65535);
  for (int i = 0; i < 65535; i++) names += rec;
  tree.write("data/USER/NAME.DAT", names);
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  TelnetCaller c;
  ASSERT_TRUE(refusedat(c, server, "One Too Many", "as many users as it can hold"));
  EXPECT_EQ(tree.read("data/USER/NAME.DAT").size(), names.size());
}

TEST(ServeLimits, ARestartFreesTheNodesOfConnectionsThatAreGone) {
  HostTree tree(3);
  auto server = std::make_unique<HostServer>();
  ASSERT_TRUE(server->start(MINDLOT_HOST_BIN, tree.root)) << server->log.text();
  TelnetCaller playing, waiting, stays;
  ASSERT_TRUE(playing.connect(server->port));
  ASSERT_TRUE(logon(playing, "Heidi"));
  ASSERT_TRUE(waiting.connect(server->port));
  ASSERT_TRUE(waiting.waitfor("Your name:"));
  EXPECT_EQ(tree.node(1).status, STATUS_IN_USE);
  EXPECT_EQ(tree.node(2).status, STATUS_AT_LOGON);
  // The server and its connection processes die at once, none freeing its
  // node; the doors see their terminals go and end.
  kill(-server->log.pid, SIGKILL);
  server->log.wait(10000);
  server->log.pid = -1;
  playing.waitclosed(5000);
  waiting.waitclosed(5000);
  EXPECT_EQ(tree.node(1).status, STATUS_IN_USE);
  EXPECT_EQ(tree.node(2).status, STATUS_AT_LOGON);
  // A local caller who is on meanwhile keeps the node.
  NodeRecord local{};
  local.status = STATUS_IN_USE;
  local.user = 2;
  tree.node(3, local);
  VisitLock held;
  Tree t{tree.root, tree.nodes};
  ASSERT_TRUE(held.take(t, 3));

  server = std::make_unique<HostServer>();
  ASSERT_TRUE(server->start(MINDLOT_HOST_BIN, tree.root)) << server->log.text();
  EXPECT_EQ(tree.node(1).status, STATUS_WAITING);
  EXPECT_EQ(tree.node(1).user, 0);
  EXPECT_EQ(tree.node(2).status, STATUS_WAITING);
  EXPECT_EQ(tree.node(3).status, STATUS_IN_USE);
  EXPECT_TRUE(has(server->log.raw, "node 1: freed; the connection that had it no longer exists"))
      << server->log.raw;
  TelnetCaller next;
  ASSERT_TRUE(next.connect(server->port));
  ASSERT_TRUE(next.waitfor("node 1 of 3")) << next.screen.text();
}

TEST(ServeCredits, AWinLeftOnTheNodeIsPaidAtItsNextCall) {
  HostTree tree(1);
  Drop d;
  d.user_number = 2;  // the last call's winner
  tree.drop(d);
  tree.write("node1/MODUSER.DAT", "2048");
  tree.write("data/USER/ACCOUNT.DAT", "0 10\r\n5 10\r\n");
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  TelnetCaller c;
  ASSERT_TRUE(c.connect(server.port));
  ASSERT_TRUE(c.waitfor("Your name:")) << c.screen.text();
  EXPECT_TRUE(server.log.waitfor("node 1: paid 2048 credits from its last call to user #2"))
      << server.log.raw;
  EXPECT_EQ(accountlines(tree), "0 10\r\n2053 10\r\n");
  EXPECT_FALSE(tree.exists("node1/MODUSER.DAT"));
}

// Connects to 127.0.0.1:port without waiting, from the address from when
// given; the socket, or -1.
int connectlater(int port, const char* from = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  struct sockaddr_in sin = {};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fromaddress(fd, from) ||
      (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether a connection to 127.0.0.1:port is refused: nothing listens.
bool refused(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sin = {};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool no =
      connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 && errno == ECONNREFUSED;
  close(fd);
  return no;
}

// The server takes callers in several processes: a stop ends them all, and
// a server killed outright takes them with it.
TEST(ServeLimits, NoAcceptorOutlivesTheServer) {
  HostTree tree(2);
  {
    HostServer server;
    ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
    TelnetCaller c;
    ASSERT_TRUE(c.connect(server.port));
    ASSERT_TRUE(c.waitfor("Your name:"));
    pid_t group = server.log.pid;
    EXPECT_EQ(server.stop(), 0) << server.log.raw;
    EXPECT_TRUE(c.waitclosed(5000));
    EXPECT_TRUE(nodewaits(tree, 1, 5000));
    // Nothing of the server's is left: its process group is empty.
    EXPECT_TRUE(kill(-group, 0) != 0 && errno == ESRCH);
    EXPECT_TRUE(refused(server.port));
  }
  // Killed outright, under a shell that stays (so no hang-up of the
  // terminal's session ends the acceptors in its place).
  Terminal sh;
  ASSERT_TRUE(sh.start({"/bin/sh", "-c", "\"$0\" serve \"$1\" --port 0 & wait; sleep 60",
                        MINDLOT_HOST_BIN, tree.root},
                       tree.root));
  ASSERT_TRUE(sh.waitfor("; stop with Ctrl-C.")) << sh.raw;
  int port = atoi(sh.raw.c_str() + sh.raw.find("127.0.0.1:") + 10);
  std::ifstream list("/proc/" + std::to_string(sh.pid) + "/task/" + std::to_string(sh.pid) +
                     "/children");
  std::string children((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  pid_t serve = atoi(children.c_str());
  ASSERT_GT(serve, 0) << children;
  kill(serve, SIGKILL);
  bool gone = false;
  for (long end = nowms() + 10000; !gone && nowms() < end;) {
    gone = refused(port);
    if (!gone) sh.pump(50);
  }
  kill(-sh.pid, SIGKILL);
  sh.wait(10000);
  EXPECT_TRUE(gone) << "something still listens on the port";
}

TEST(ServeLimits, ABurstOfCallersAllGetANode) {
  constexpr int kCallers = 255;
  HostTree tree(kCallers);
  HostServer server;
  ASSERT_TRUE(server.start(MINDLOT_HOST_BIN, tree.root)) << server.log.text();
  std::vector<int> fds;
  for (int i = 0; i < kCallers; i++) {
    // Each from an address of its own, as a crowd of callers comes.
    std::string from = "127.0.1." + std::to_string(i + 1);
    int fd = connectlater(server.port, from.c_str());
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  std::vector<std::string> got(kCallers);
  std::vector<bool> greeted(kCallers, false);
  int left = kCallers;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    std::vector<struct pollfd> p;
    for (int i = 0; i < kCallers; i++) p.push_back({greeted[i] ? -1 : fds[i], POLLIN, 0});
    if (left == 0 || poll(p.data(), p.size(), 1000) <= 0) break;
    for (int i = 0; i < kCallers; i++) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[512];
      ssize_t n = read(fds[i], buf, sizeof buf);
      if (n > 0) got[i].append(buf, static_cast<size_t>(n));
      if (n <= 0 || has(got[i], "Your name: ")) {
        greeted[i] = true;
        left--;
      }
    }
  }
  std::vector<bool> node_seen(kCallers + 1, false);
  for (int i = 0; i < kCallers; i++) {
    size_t at = got[i].find("Mindlot host, node ");
    ASSERT_NE(at, std::string::npos) << "caller " << i << " got: " << got[i];
    int node = atoi(got[i].c_str() + at + 19);
    ASSERT_TRUE(node >= 1 && node <= kCallers) << got[i];
    EXPECT_FALSE(node_seen[node]) << "node " << node << " given twice";
    node_seen[node] = true;
  }
  for (int fd : fds) close(fd);
  for (int n = 1; n <= kCallers; n++) EXPECT_TRUE(nodewaits(tree, n)) << "node " << n;
}

}  // namespace
