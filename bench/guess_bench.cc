// Password guessing at `mindlot-host serve`: how many guesses a caller
// gets, and learns the outcome of, per second, through 1 and through 8
// connections at once.
//
//   guess_bench [--seconds S] [--host PATH] [--race]
//
// A host tree whose user "Target" has a password is served on 127.0.0.1.
// Each connection logs on as Target again and again with a wrong password,
// in one of two ways:
//   hang-up: gives the password and hangs up when no answer has come 55 ms
//     later (once a right password was answered in about 20 ms and a wrong
//     one only after a wait, so the silence told the guess was wrong and
//     the wait was never sat through; now a password is checked only after
//     the wait that the wrong ones on record set, so a silence tells
//     nothing and a guess hung up on in it is never checked);
//   answer: gives the password and waits for the answer.
// For each way and number of connections, S seconds (default 10) on a
// fresh tree: the guesses given per second, the guesses answered per
// second (the caller saw "Wrong password."), the guesses the server
// counted (its log's lines), the logons refused once the account or the
// address was locked out, and the time a right password takes to be
// answered on a fresh tree (with no wrong one on record: the hash's time).
// --host picks another build of the tool to compare with.
//
// With --race, guesses at one instant instead: the account one short of
// its lock (9 wrong passwords on record) or the address (19), then 8 or 32
// connections, each at the password prompt, give their guess at once, the
// last of them the right password. The rows: the guesses the server
// checked (its log's lines, and the right one if it got in) and whether
// the right password got in. Each row sits through the 30 s wait that the
// wrong ones on record set.
#include <netinet/in.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosttool.h"
#include "kit/hosttree.h"
#include "kit/telnet.h"

namespace {

double nowmsf() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct Tally {
  std::atomic<long> given{0}, answered{0}, refused{0};
};

// A tree whose user 4, Target, logs on with "right password".
void maketree(HostTree& tree) {
  std::string hash;
  if (!hashpassword("right password", &hash)) exit(1);
  tree.users({"Test Caller", "Other Caller", "Third Caller", "Target"});
  tree.write("data/USER/ACCOUNT.DAT", "0 90\r\n0 10\r\n0 10\r\n0 10 " + hash + "\r\n");
}

// Time from the right password to its answer, in ms.
double rightanswer(int port) {
  TelnetCaller c;
  if (!c.connect(port) || !c.waitfor("Your name:")) return -1;
  c.type("Target\r");
  if (!c.waitfor("Password:")) return -1;
  double t0 = nowmsf();
  c.type("right password\r");
  if (!c.waitfor("Terminal:", 60000)) return -1;
  return nowmsf() - t0;
}

void guesser(int port, bool hangup, double end, Tally* t) {
  long n = 0;
  while (nowmsf() < end) {
    TelnetCaller c;
    if (!c.connect(port) || !c.waitfor("Your name:", 2000)) continue;
    c.type("Target\r");
    if (!c.waitfor("Password:", 2000)) {
      t->refused++;  // locked out
      continue;
    }
    for (;;) {
      c.type("guess " + std::to_string(++n) + "\r");
      t->given++;
      size_t before = occurrences(c.screen.raw, "Wrong password.");
      int wait = hangup ? 55 : static_cast<int>(std::max(1.0, end - nowmsf()));
      if (!c.waitcount("Wrong password.", before + 1, wait)) break;
      t->answered++;
      if (!c.waitcount("Password: ", before + 2, 1000)) break;
    }
    c.close();
  }
}

// Guesses at one instant through conns connections, with the account
// (else the address) one short of its lock: the guesses checked, and
// whether the last connection's right password got in.
void race(const std::string& host, int conns, bool account) {
  HostTree tree(conns);
  maketree(tree);
  Tree t;
  t.root = tree.root;
  t.nodes = tree.nodes;
  if (account && !changeaccount(t, 4, [](Account& a) {
        a.failures = ACCOUNT_LOCKOUT - 1;  // at a time and from addresses not known
        return true;
      }))
    exit(1);
  for (long i = 1; !account && i < PEER_LOCKOUT; i++) countpeerfailure(t, "127.0.0.1");
  HostServer server;
  // A build with a limit of logons at once per address needs it raised
  // for the address's row, whose connections all come from 127.0.0.1.
  if (!server.start(host, tree.root, {"--address-logons", "255"}) && !server.start(host, tree.root))
    exit(1);
  std::vector<std::unique_ptr<TelnetCaller>> callers;
  for (int i = 0; i < conns; i++) {
    callers.push_back(std::make_unique<TelnetCaller>());
    std::string from = "127.0.5." + std::to_string(i + 1);
    if (!callers.back()->connect(server.port, account ? from.c_str() : nullptr) ||
        !callers.back()->waitfor("Your name:"))
      exit(1);
    callers.back()->type("Target\r");
    if (!callers.back()->waitfor("Password:")) exit(1);
  }
  for (int i = 0; i < conns; i++)
    callers[i]->type(i + 1 < conns ? "guess " + std::to_string(i) + "\r" : "right password\r");
  bool in = false;
  for (int i = 0; i < conns; i++) {
    callers[i]->waitcount("Password:", 2, 45000);  // asked again, or let go
    if (i + 1 == conns) in = callers[i]->waitfor("Terminal:", 100);
    server.log.pump(10);
  }
  server.log.pump(500);
  size_t checked = occurrences(server.log.raw, "a wrong password for") + (in ? 1 : 0);
  printf("%-12s %5d %8zu %9s\n", account ? "account at 9" : "address at 19", conns, checked,
         in ? "yes" : "no");
  fflush(stdout);
  server.stop();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::string bin = MINDLOT_BIN;
  std::string host = bin.substr(0, bin.rfind('/')) + "/mindlot-host";
  bool racing = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--race")) racing = true;
    if (!strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = atof(argv[++i]);
    if (!strcmp(argv[i], "--host") && i + 1 < argc) host = argv[++i];
  }
  if (racing) {
    printf("%-12s %5s %8s %9s\n", "on record", "conns", "checked", "right in");
    for (bool account : {true, false})
      for (int conns : {8, 32}) race(host, conns, account);
    return 0;
  }
  printf("%-8s %5s %9s %11s %8s %8s %13s\n", "way", "conns", "given/s", "answered/s", "counted",
         "refused", "right answer");
  for (bool hangup : {true, false}) {
    for (int conns : {1, 8}) {
      HostTree tree(8);
      maketree(tree);
      HostServer server;
      if (!server.start(host, tree.root)) return 1;
      Tally t;
      double end = nowmsf() + seconds * 1000;
      std::vector<std::thread> threads;
      for (int i = 0; i < conns; i++) threads.emplace_back(guesser, server.port, hangup, end, &t);
      // The server's log is read as it comes: a log left unread would stop
      // the server's processes in their writes.
      while (nowmsf() < end) server.log.pump(100);
      for (auto& th : threads) th.join();
      // The connections still at the logon end before the count is read.
      for (int n = 1; n <= 8; n++)
        while (!nodewaits(tree, n, 100)) server.log.pump(100);
      server.log.pump(500);
      size_t counted = occurrences(server.log.raw, "a wrong password for");
      // The right answer's time, on a tree the guessing has not locked.
      HostTree fresh(1);
      maketree(fresh);
      HostServer other;
      if (!other.start(host, fresh.root)) return 1;
      double right = rightanswer(other.port);
      printf("%-8s %5d %9.1f %11.1f %8zu %8ld %10.0f ms\n", hangup ? "hang-up" : "answer", conns,
             t.given / seconds, t.answered / seconds, counted, t.refused.load(), right);
      fflush(stdout);
      server.stop();
      other.stop();
    }
  }
  return 0;
}
