// The host's accounts and payments: ACCOUNT.DAT read strictly and changed
// under its lock file, the credits of MODUSER.DAT paid once and only after
// the payment is on the disk, and kept for the node's next visit when it
// cannot be paid.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "hosttool.h"
#include "kit/accounts.h"
#include "kit/hosttree.h"
#include "kit/killat.h"
#include "platform/platform.h"

namespace {

struct HostAccounts : ::testing::Test {
  HostTree tree{2};
  Tree t;
  void SetUp() override {
    hostwaitsreset();
    hostwaits.account_lock_ms = 300;
    t.root = tree.root;
    t.nodes = tree.nodes;
  }
  // The node's last drop file named this user; the door left credits.
  void won(int node, uint16_t user, const std::string& moduser, uint8_t drop = DROP_XTRN) {
    Caller c;
    c.name = "Winner";
    c.number = user;
    c.drop = drop;
    ASSERT_TRUE(writedrop(t, node, c));
    tree.write("node" + std::to_string(node) + "/MODUSER.DAT", moduser);
  }
};

TEST(HostAccountFile, ReadsOnlyWhatTheHostWrites) {
  struct {
    const char* name;
    std::string file;
    size_t accounts;  // read, or 0 when refused
    size_t bad_line;
  } kCases[] = {
      {"empty", "", 0, 0},
      {"CR LF", "0 90\r\n-5 10\r\n", 2, 0},
      {"LF only", "12 10\n", 1, 0},
      {"with a hash", "7 10 $y$j9T$abc$def\r\n", 1, 0},
      {"CR only", "0 90\r1024 10\r0 10\r", 0, 1},
      {"cut short", "0 90\r\n1024 1", 0, 2},
      {"level past 255", "0 256\r\n", 0, 1},
      {"credits past 32 bits", "4294967296 10\r\n", 0, 1},
      {"no level", "5\r\n", 0, 1},
      {"two blanks", "5  10\r\n", 0, 1},
      {"a blank after the level", "5 10 \r\n", 0, 1},
      {"an empty line", "5 10\r\n\r\n", 0, 2},
      {"a control character in the hash", "5 10 $y$\x01\r\n", 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Account> a;
    size_t bad = 0;
    bool ok = parseaccounts(c.file, &a, &bad);
    EXPECT_EQ(ok, c.bad_line == 0);
    if (!ok) {
      EXPECT_EQ(bad, c.bad_line);
      continue;
    }
    EXPECT_EQ(a.size(), c.accounts);
    // What is read is written back the same, with CR LF line ends.
    std::vector<Account> again;
    ASSERT_TRUE(parseaccounts(formataccounts(a), &again, &bad));
    ASSERT_EQ(again.size(), a.size());
    for (size_t i = 0; i < a.size(); i++) {
      EXPECT_EQ(again[i].credits, a[i].credits);
      EXPECT_EQ(again[i].level, a[i].level);
      EXPECT_EQ(again[i].hash, a[i].hash);
    }
  }
}

TEST(HostAccountFile, ModuserHoldsWhatTheDoorCanWrite) {
  struct {
    std::string text;
    bool ok;
    int32_t credits;
  } kCases[] = {
      {"1024", true, 1024},     {"33554432", true, MAX_DOOR_CREDITS},
      {"0", true, 0},           {"2048\r\n", true, 2048},
      {"", false, 0},           {"33554433", false, 0},
      {"4294968320", false, 0},  // 1024 once wrapped at 32 bits
      {"-1024", false, 0},      {"1024x", false, 0},
      {" 1024", false, 0},
  };
  for (const auto& c : kCases) {
    int32_t credits = -1;
    EXPECT_EQ(parsemoduser(c.text, &credits), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(credits, c.credits) << c.text;
    }
  }
}

TEST_F(HostAccounts, ManyPaymentsAtOnceAreAllPaid) {
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n5 10\r\n0 10 $y$hash\r\n");
  hostwaits.account_lock_ms = 20000;
  constexpr int kPayers = 32;
  std::vector<pid_t> pids;
  for (int i = 0; i < kPayers; i++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(setaccount(t, 2, 1024, nullptr, nullptr) ? 0 : 1);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int st;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  EXPECT_EQ(accountlines(tree),
            "0 90\r\n" + std::to_string(5 + kPayers * 1024) + " 10\r\n0 10 $y$hash\r\n");
  EXPECT_FALSE(tree.exists("data/USER/ACCOUNT.TMP"));
}

TEST_F(HostAccounts, AWinIsKeptUntilItIsPaid) {
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n0 10\r\n");
  won(1, 2, "2048");
  std::string note;
  {
    // Another host process is in the middle of a change of the accounts.
    FileHandle lock(osopen(tree.path("data/USER/ACCOUNT.LCK").c_str(),
                           OPEN_RDWR | SHARE_DENY_NONE | OPEN_CREATE));
    ASSERT_TRUE(oslock(lock.h, 0, 1));
    Account after;
    Payment p = applycredits(t, 1, 2, &after);
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(p.credits, 2048);
    EXPECT_EQ(tree.read("node1/MODUSER.DAT"), "2048");
    EXPECT_EQ(accountlines(tree), "0 90\r\n0 10\r\n");
    // The node's next visit cannot pay it either, so it does not start.
    EXPECT_FALSE(settlecredits(t, 1, &note));
    EXPECT_NE(note.find("not paid"), std::string::npos) << note;
  }
  // Once the lock is free, the next visit pays the winner of the last call.
  ASSERT_TRUE(settlecredits(t, 1, &note));
  EXPECT_NE(note.find("paid 2048 credits"), std::string::npos) << note;
  EXPECT_EQ(accountlines(tree), "0 90\r\n2048 10\r\n");
  EXPECT_FALSE(tree.exists("node1/MODUSER.DAT"));
  ASSERT_TRUE(settlecredits(t, 1, &note));  // and only once
  EXPECT_EQ(accountlines(tree), "0 90\r\n2048 10\r\n");
}

TEST_F(HostAccounts, AWinLeftOnANodeIsPaidWhateverTheDropFile) {
  for (uint8_t drop : {DROP_XTRN, DROP_DOOR32, DROP_DOORSYS}) {
    SCOPED_TRACE(static_cast<int>(drop));
    tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n0 10\r\n");
    won(1, 2, "2048", drop);
    std::string note;
    ASSERT_TRUE(settlecredits(t, 1, &note));
    EXPECT_NE(note.find("paid 2048 credits"), std::string::npos) << note;
    EXPECT_EQ(accountlines(tree), "0 90\r\n2048 10\r\n");
    EXPECT_FALSE(tree.exists("node1/MODUSER.BAD"));
  }
}

TEST_F(HostAccounts, WhatCannotBeReadIsNeverPaidOrRewritten) {
  // Line ends of CR alone: read as one line, the file would lose users 2 to 4.
  const std::string cr_only = "0 90\r100 10\r200 10\r300 10\r";
  tree.write("data/USER/ACCOUNT.DAT", cr_only);
  won(1, 3, "1024");
  Account after;
  Payment p = applycredits(t, 1, 3, &after);
  EXPECT_TRUE(p.failed);
  EXPECT_EQ(tree.read("data/USER/ACCOUNT.DAT"), cr_only);
  EXPECT_EQ(tree.read("node1/MODUSER.DAT"), "1024");
  EXPECT_FALSE(getaccount(t, 3, &after));

  // A number the door cannot write is set aside, not wrapped or paid.
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n0 10\r\n");
  won(2, 2, "4294968320");
  std::string note;
  EXPECT_TRUE(settlecredits(t, 2, &note));  // the node may start again
  EXPECT_EQ(accountlines(tree), "0 90\r\n0 10\r\n");
  EXPECT_FALSE(tree.exists("node2/MODUSER.DAT"));
  EXPECT_EQ(tree.read("node2/MODUSER.BAD"), "4294968320");

  // Credits with no drop file to say whose they are go aside too.
  tree.write("node1/MODUSER.DAT", "1024");
  tree.remove("node1/XTRN.DAT");
  EXPECT_TRUE(settlecredits(t, 1, &note));
  EXPECT_EQ(tree.read("node1/MODUSER.BAD"), "1024");
  EXPECT_EQ(accountlines(tree), "0 90\r\n0 10\r\n");

  // A second win set aside on the node keeps the first one owed.
  tree.write("node1/MODUSER.DAT", "2048");
  EXPECT_TRUE(settlecredits(t, 1, &note));
  EXPECT_EQ(tree.read("node1/MODUSER.BAD"), "1024");
  EXPECT_EQ(tree.read("node1/MODUSER.B01"), "2048");
}

TEST_F(HostAccounts, TheFileOfPasswordHashesIsTheHostsAlone) {
  namespace fs = std::filesystem;
  const fs::path path = tree.path("data/USER/ACCOUNT.DAT");
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n0 10\r\n");
  fs::permissions(path, fs::perms::all);
  won(1, 2, "1024");
  std::string note;
  ASSERT_TRUE(settlecredits(t, 1, &note)) << note;
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace

namespace {

TEST_F(HostAccounts, AnAccountFileThatCannotBeReadShowsNoBalance) {
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r100 10\r");
  Caller c;
  c.name = "Reader";
  c.number = 2;
  EXPECT_EQ(endvisit(t, 1, c),
            "Reader's credits cannot be shown: the account file cannot be read.");
}

int32_t creditsof(const Tree& t, uint16_t user) {
  Account a;
  EXPECT_TRUE(getaccount(t, user, &a));
  return a.credits;
}

TEST_F(HostAccounts, AHostKilledAtAnyStepOfAPaymentPaysItExactlyOnce) {
  struct {
    const char* what;
    std::string accounts;  // ACCOUNT.DAT before
  } kCases[] = {
      {"fixed records", formataccounts({Account(),
                                        [] {
                                          Account a;
                                          a.credits = 5;
                                          return a;
                                        }()})},
      {"the old format, converted on the way", "0 90\r\n5 10\r\n"},
  };
  for (const auto& c : kCases) {
    long steps = 0;
    for (long at = 1;; at++) {
      SCOPED_TRACE(std::string(c.what) + ", killed at call " + std::to_string(at));
      tree.write("data/USER/ACCOUNT.DAT", c.accounts);
      tree.remove("data/USER/ACCOUNT.TMP");
      won(1, 2, "12288");
      bool killed = killedat(at, [&] {
        Account after;
        applycredits(t, 1, 2, &after);  // as play and serve pay after the door
      });
      // The next visit of the node settles what is left.
      std::string note;
      EXPECT_TRUE(settlecredits(t, 1, &note)) << note;
      EXPECT_EQ(creditsof(t, 2), 5 + 12288);
      EXPECT_FALSE(tree.exists("node1/MODUSER.DAT"));
      EXPECT_EQ(creditsof(t, 1), 0);
      if (!killed) break;
      steps = at;
    }
    // The payment's calls were each a place to die.
    EXPECT_GE(steps, 8) << c.what;
  }
}

TEST_F(HostAccounts, AWinPaidButNotRemovedIsNotPaidAgainAfterAWinElsewhere) {
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n5 10\r\n");
  won(1, 2, "12288");
  // Paid on node 1, and killed before the file went: found by counting
  // the calls up to the removal.
  long at = 1;
  for (;; at++) {
    tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n5 10\r\n");
    won(1, 2, "12288");
    ASSERT_TRUE(killedat(at, [&] { applycredits(t, 1, 2, nullptr); }));
    if (creditsof(t, 2) == 5 + 12288 && tree.exists("node1/MODUSER.DAT")) break;
    ASSERT_LT(at, 100);
  }
  // The same user wins on node 2 before node 1 is called again.
  won(2, 2, "1024");
  Account after;
  EXPECT_FALSE(applycredits(t, 2, 2, &after).failed);
  EXPECT_EQ(after.credits, 5 + 12288 + 1024);
  std::string note;
  EXPECT_TRUE(settlecredits(t, 1, &note)) << note;
  EXPECT_EQ(creditsof(t, 2), 5 + 12288 + 1024);
  EXPECT_FALSE(tree.exists("node1/MODUSER.DAT"));
  EXPECT_FALSE(tree.exists("node2/MODUSER.DAT"));
}

TEST_F(HostAccounts, ANewWinInTheSamePlaceIsANewPayment) {
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n0 10\r\n");
  for (int round = 1; round <= 3; round++) {
    won(1, 2, "1024");
    // Games end minutes apart: the file of each has a time of its own,
    // whatever the inode the file system gives it again.
    namespace fs = std::filesystem;
    fs::last_write_time(tree.path("node1/MODUSER.DAT"),
                        fs::file_time_type::clock::now() - std::chrono::minutes(10 * round));
    std::string note;
    ASSERT_TRUE(settlecredits(t, 1, &note)) << note;
    EXPECT_EQ(creditsof(t, 2), round * 1024);
  }
}

// A file size limit (or a full disk) in the middle of a new record: the
// write fails with the cause named, and no part of the record is left.
TEST_F(HostAccounts, AWriteCutShortLeavesNoPartOfARecord) {
  ASSERT_TRUE(setaccount(t, 4, 1024, nullptr, nullptr));  // ends at 1,280 bytes
  const std::string before = tree.read("data/USER/ACCOUNT.DAT");
  ASSERT_EQ(before.size(), 5 * ACCOUNT_RECORD);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {1300, 1300};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(setaccount(t, 5, 1024, nullptr, nullptr) ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
  EXPECT_EQ(tree.read("data/USER/ACCOUNT.DAT"), before);
}

TEST_F(HostAccounts, OneAccountIsOneRecordWhateverTheNumberOfUsers) {
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n0 10\r\n0 10\r\n");  // NAME.DAT's three
  // User 65,535 far past the end: the records between are new users'.
  Account a;
  a.credits = 77;
  a.hash = "$y$j9T$salt$hash";
  ASSERT_TRUE(putaccount(t, 65535, a));
  std::string file = tree.read("data/USER/ACCOUNT.DAT");
  EXPECT_EQ(file.size(), 65536 * ACCOUNT_RECORD);
  Account back;
  ASSERT_TRUE(getaccount(t, 65535, &back));
  EXPECT_EQ(back.credits, 77);
  EXPECT_EQ(back.hash, a.hash);
  ASSERT_TRUE(getaccount(t, 1000, &back));
  EXPECT_EQ(back.level, NEW_USER_LEVEL);
  ASSERT_TRUE(getaccount(t, 1, &back));
  EXPECT_EQ(back.level, 90);  // converted from the old format

  // A change of one account is a handful of calls of the file layer (the
  // lock, the header, the record read and written, the flush), whatever
  // the size of the file.
  static long calls;
  calls = 0;
  osfaulthook = [] { ++calls; };
  ASSERT_TRUE(setaccount(t, 40000, 1024, nullptr, nullptr));
  osfaulthook = nullptr;
  EXPECT_LE(calls, 12);
  ASSERT_TRUE(getaccount(t, 40000, &back));
  EXPECT_EQ(back.credits, 1024);
  EXPECT_EQ(tree.read("data/USER/ACCOUNT.DAT").size(), 65536 * ACCOUNT_RECORD);
}

}  // namespace

namespace {

// Over a socket pair, whose peer has no address ("local"), with no wait
// before a password's check: the caller types all of typed and leaves.
uint16_t socketlogon(const Tree& t, const std::string& typed, std::string* heard) {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EQ(write(sv[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  shutdown(sv[1], SHUT_WR);
  Caller c;
  uint16_t user = telnetlogon(sv[0], t, 1, &c);
  close(sv[0]);
  char buf[4096];
  ssize_t n;
  heard->clear();
  while ((n = read(sv[1], buf, sizeof buf)) > 0) heard->append(buf, static_cast<size_t>(n));
  close(sv[1]);
  return user;
}

TEST(PasswordWait, NoneBeforeAnyWrongPasswordThenDoublingToItsCap) {
  const struct {
    long base, failures, ms;
  } kCases[] = {{1000, 0, 0},     {1000, 1, 1000},  {1000, 2, 2000},      {1000, 3, 4000},
                {1000, 5, 16000}, {1000, 6, 30000}, {1000, 65535, 30000}, {0, 4, 0}};
  for (const auto& k : kCases)
    EXPECT_EQ(answerdelayms(k.base, k.failures), k.ms) << k.base << " ms, " << k.failures;
}

TEST_F(HostAccounts, TheTenthWrongPasswordInARowLocksTheAccount) {
  tree.users({"Test Caller"});
  Account a;
  ASSERT_TRUE(hashpassword("secret", &a.hash));
  a.failures = ACCOUNT_LOCKOUT - 1;
  ASSERT_TRUE(putaccount(t, 1, a));
  std::string heard;
  testing::internal::CaptureStdout();
  EXPECT_EQ(socketlogon(t, "Test Caller\rwrong\r", &heard), 0);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(heard.find("Wrong password."), std::string::npos) << heard;
  EXPECT_NE(heard.find("This account is locked"), std::string::npos) << heard;
  EXPECT_NE(log.find("Test Caller (user #1) is locked out after 10 wrong passwords"),
            std::string::npos)
      << log;
  ASSERT_TRUE(getaccount(t, 1, &a));
  EXPECT_EQ(a.failures, ACCOUNT_LOCKOUT);
  // Locked: not even the right password is asked for.
  EXPECT_EQ(socketlogon(t, "Test Caller\rsecret\r", &heard), 0);
  EXPECT_EQ(heard.find("Password:"), std::string::npos) << heard;
}

TEST_F(HostAccounts, AnAddressThatGaveTooManyWrongPasswordsIsRefused) {
  tree.users({"Test Caller"});
  Account a;
  ASSERT_TRUE(hashpassword("secret", &a.hash));
  ASSERT_TRUE(putaccount(t, 1, a));
  for (long i = 1; i < PEER_LOCKOUT; i++) ASSERT_EQ(countpeerfailure(t, "local"), i);
  EXPECT_EQ(peerfailures(t, "local"), PEER_LOCKOUT - 1);
  EXPECT_EQ(peerfailures(t, "10.0.0.1"), 0);  // another address is its own
  auto logon = [&](const std::string& typed, std::string* heard) {
    return socketlogon(t, typed, heard);
  };
  std::string heard;
  EXPECT_EQ(logon("Test Caller\rwrong\r", &heard), 0);
  EXPECT_NE(heard.find("Wrong password."), std::string::npos) << heard;
  EXPECT_NE(heard.find("Too many wrong passwords have come from your address"), std::string::npos)
      << heard;
  EXPECT_EQ(peerfailures(t, "local"), PEER_LOCKOUT);
  // Locked out: the right password is not even asked for.
  EXPECT_EQ(logon("Test Caller\rsecret\r", &heard), 0);
  EXPECT_EQ(heard.find("Password:"), std::string::npos) << heard;
  ASSERT_TRUE(getaccount(t, 1, &a));
  EXPECT_EQ(a.failures, 1);

  // An hour after its last wrong password the address's count is gone:
  // its record's time (bytes 52-61) set back by that long.
  std::string peers = tree.read("data/USER/LOGONS.DAT");
  size_t at = peers.find("local ");
  ASSERT_NE(at, std::string::npos);
  long last = std::stol(peers.substr(at + 52, 10));
  std::string earlier = std::to_string(last - PEER_FORGET_SECS);
  peers.replace(at + 52 + 10 - earlier.size(), earlier.size(), earlier);
  tree.write("data/USER/LOGONS.DAT", peers);
  EXPECT_EQ(peerfailures(t, "local"), 0);
  EXPECT_EQ(countpeerfailure(t, "local"), 1);
}

// Where an account's wrong passwords came from is kept in the last bytes
// of its record; a record without them, as an older host wrote every one,
// still reads, its wrong passwords then from anywhere at a time unknown.
TEST(HostAccountFile, KeepsWhereTheWrongPasswordsCameFrom) {
  Account a;
  a.failures = 4;
  a.failed_at = 1790000000;
  a.failed_from = 0x1234abcd;
  a.addresses = 1;
  a.hash = "$y$j9T$salt$hash";
  char rec[ACCOUNT_RECORD];
  ASSERT_TRUE(formataccountrecord(a, rec));
  Account back;
  ASSERT_TRUE(parseaccountrecord(rec, &back));
  EXPECT_EQ(back.failures, 4);
  EXPECT_EQ(back.failed_at, 1790000000);
  EXPECT_EQ(back.failed_from, 0x1234abcdu);
  EXPECT_EQ(back.addresses, 1);
  EXPECT_EQ(back.hash, a.hash);

  std::string older(rec, sizeof rec);
  older.replace(231, 23, std::string(23, ' '));
  ASSERT_TRUE(parseaccountrecord(older.data(), &back));
  EXPECT_EQ(back.failures, 4);
  EXPECT_EQ(back.failed_at, 0);
  EXPECT_EQ(back.addresses, 2);
  EXPECT_EQ(back.hash, a.hash);

  // A hash that reaches those bytes (an older host kept up to 185) is
  // written whole, without them.
  a.hash = "$y$" + std::string(180, 'x');
  ASSERT_TRUE(formataccountrecord(a, rec));
  ASSERT_TRUE(parseaccountrecord(rec, &back));
  EXPECT_EQ(back.hash, a.hash);
  EXPECT_EQ(back.addresses, 2);
  EXPECT_EQ(back.failed_at, 0);

  // Anything else there is no account.
  a.hash = "$y$j9T$salt$hash";
  ASSERT_TRUE(formataccountrecord(a, rec));
  for (size_t at : {size_t{231}, size_t{242}, size_t{252}}) {
    std::string bad(rec, sizeof rec);
    bad[at] = at == 252 ? '7' : 'x';
    EXPECT_FALSE(parseaccountrecord(bad.data(), &back)) << at;
  }
}

TEST(PasswordWait, WeighsTheAccountOnlyOnceItsWrongPasswordsCameFromMoreThanOneAddress) {
  const long long now = 1790000000;
  const struct {
    uint16_t failures;
    uint8_t addresses;
    long long failed_at;
    long peer, weight;
  } kCases[] = {
      {5, 1, now, 2, 2},        // one address: its own count
      {5, 2, now, 2, 5},        // more: the account's
      {5, 2, now - 600, 2, 2},  // forgotten after the lock's time
      {5, 2, 0, 0, 5},          // a time not known: kept
      {0, 0, 0, 3, 3},
  };
  for (const auto& k : kCases) {
    Account a;
    a.failures = k.failures;
    a.addresses = k.addresses;
    a.failed_at = k.failed_at;
    EXPECT_EQ(guessweight(a, k.peer, now, 600), k.weight)
        << k.failures << " from " << int{k.addresses} << " at " << k.failed_at;
  }
}

// The penalty falls on the guessing address first: one address alone
// never locks the account, however many it gives, but locks itself out at
// its own limit, and the account's owner calling from elsewhere still has
// a guess checked; wrong passwords from more than one address lock the
// account, until the lock's time has passed since the last.
TEST_F(HostAccounts, OneAddressLocksOnlyItselfAndAnAccountsLockEnds) {
  tree.users({"Test Caller"});
  ASSERT_TRUE(putaccount(t, 1, Account()));
  const long lock = 600;
  const long long now = static_cast<long long>(time(nullptr));
  const Guesser guesser{"10.0.0.1", false, lock}, owner{"10.0.0.2", false, lock};
  Account after;
  long peer = 0;
  for (long i = 1; i <= PEER_LOCKOUT; i++)
    ASSERT_EQ(takeguess(t, 1, guesser, now, &after, &peer), GUESS_CHECK) << i;
  EXPECT_EQ(peer, PEER_LOCKOUT);
  EXPECT_EQ(after.failures, PEER_LOCKOUT);
  EXPECT_FALSE(accountlocked(after, now, lock));
  EXPECT_EQ(takeguess(t, 1, guesser, now, &after, &peer), GUESS_PEER_LOCKED);
  EXPECT_EQ(peerfailures(t, "10.0.0.1"), PEER_LOCKOUT);  // the refused one is not counted

  EXPECT_EQ(takeguess(t, 1, owner, now, &after, &peer), GUESS_CHECK);
  EXPECT_EQ(peer, 1);
  EXPECT_TRUE(accountlocked(after, now, lock));
  EXPECT_EQ(takeguess(t, 1, owner, now + lock - 1, &after, &peer), GUESS_ACCOUNT_LOCKED);
  // Ended by itself: the count starts again.
  ASSERT_EQ(takeguess(t, 1, owner, now + lock, &after, &peer), GUESS_CHECK);
  EXPECT_EQ(after.failures, 1);
  EXPECT_EQ(after.addresses, 1);
  // The guess was right: the account's count is forgotten, and the
  // address's keeps only its wrong one.
  rightguess(t, 1, owner);
  ASSERT_TRUE(getaccount(t, 1, &after));
  EXPECT_EQ(after.failures, 0);
  EXPECT_EQ(after.addresses, 0);
  EXPECT_EQ(peerfailures(t, "10.0.0.2"), 1);

  // Through a tunnel every guess may be another caller's: ten lock the
  // account, and the tunnel's address is never counted or locked.
  const Guesser tunnel{"127.0.0.1", true, lock};
  for (long i = 1; i <= ACCOUNT_LOCKOUT; i++)
    ASSERT_EQ(takeguess(t, 1, tunnel, now, &after, &peer), GUESS_CHECK) << i;
  EXPECT_TRUE(accountlocked(after, now, lock));
  EXPECT_EQ(peerfailures(t, "127.0.0.1"), 0);

  // The sysop lifts both locks; the password stays.
  auto run = [&](std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    testing::internal::CaptureStdout();
    int code = cmdunlock(static_cast<int>(argv.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, HOST_OK) << out;
    return out;
  };
  EXPECT_EQ(run({"unlock", tree.root, "--user", "test caller"}),
            "Forgot the 10 wrong passwords on record for Test Caller (user #1); the account is "
            "not locked.\n");
  EXPECT_EQ(takeguess(t, 1, owner, now, &after, &peer), GUESS_CHECK);
  EXPECT_EQ(run({"unlock", tree.root, "--address", "10.0.0.1"}),
            "Forgot the 20 wrong passwords on record from 10.0.0.1; the address is not locked "
            "out.\n");
  EXPECT_EQ(takeguess(t, 1, guesser, now, &after, &peer), GUESS_CHECK);
  EXPECT_EQ(run({"unlock", tree.root, "--address", "10.0.0.9"}),
            "No wrong passwords from 10.0.0.9 are on record.\n");
}

// Guesses given at one instant on many connections take turns at the
// count: with the account or the address one short of its lock, one more
// guess is checked and every other one refused unchecked.
TEST_F(HostAccounts, GuessesAtOneInstantAreNotCheckedPastALock) {
  tree.users({"Test Caller"});
  hostwaits.account_lock_ms = 20000;
  constexpr int kGuessers = 32;
  const long long now = static_cast<long long>(time(nullptr));
  for (bool account : {true, false}) {
    SCOPED_TRACE(account ? "the account at 9" : "the address at 19");
    Account a;
    if (account) {
      a.failures = ACCOUNT_LOCKOUT - 1;
      a.failed_at = now;
      a.addresses = 2;
    }
    ASSERT_TRUE(putaccount(t, 1, a));
    tree.remove("data/USER/LOGONS.DAT");
    for (long i = 1; !account && i < PEER_LOCKOUT; i++)
      ASSERT_EQ(countpeerfailure(t, "10.0.0.1"), i);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kGuessers; i++) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(gate[1]);
        char b;
        (void)!read(gate[0], &b, 1);  // all go when the gate closes
        Guesser g{"10.0.0.1", false, 3600};
        Account after;
        long peer;
        _exit(takeguess(t, 1, g, now, &after, &peer));
      }
      pids.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    int checked = 0, refused = 0;
    for (pid_t pid : pids) {
      int st;
      ASSERT_EQ(waitpid(pid, &st, 0), pid);
      ASSERT_TRUE(WIFEXITED(st));
      checked += WEXITSTATUS(st) == GUESS_CHECK;
      refused += WEXITSTATUS(st) == (account ? GUESS_ACCOUNT_LOCKED : GUESS_PEER_LOCKED);
    }
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(refused, kGuessers - 1);
  }
}

}  // namespace
