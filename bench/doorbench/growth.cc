// The work that grows: the day's callers, a question pack, the users.
#include "kit.h"

namespace doorbench {

// The games of the day: DAILY.DAT of the former kind written with n
// callers of today, then one door started so that it is read (once) into
// whatever the door keeps.
void daycallers(const Bench& b, int n) {
  b.tree.remove("door/DAILY.DAB");
  std::string s = "day " + today() + "\r\n";
  for (int i = 0; i < n; i++)
    s += "user " + std::to_string(i % 65535 + 1) + " 1 0 Caller " + std::to_string(i) + "\r\n";
  b.tree.write("door/DAILY.DAT", s);
  Proc p;
  p.start(b.door(kNodes), b.tree.doordir());
  waitcount(p, kFirstPrompt, 1, 30000);
}

double exec100(const Bench& b, const std::vector<std::string>& argv, int runs = 100) {
  std::vector<double> t;
  for (int i = 0; i < runs; i++) {
    Proc p;
    if (!p.start(argv, b.tree.doordir(), true)) continue;
    pumpuntil({&p}, 5000, [&] { return p.first_byte >= 0; });
    if (p.first_byte >= 0) t.push_back(p.first_byte - p.started);
    waitcount(p, kFirstPrompt, 1, 5000);
  }
  return quantile(t, 0.5);
}

// The runs with and without the setting alternate, three of each, so that
// the machine's noise falls on both alike; the figures are of all runs.
void daily(const Bench& b, const std::string& title_script) {
  std::vector<std::vector<std::string>> doors, minimals;
  for (int n = 1; n <= kNodes; n++) {
    doors.push_back(b.door(n));
    minimals.push_back(b.minimal(title_script));
  }
  auto add = [](std::vector<double>& to, const std::vector<double>& v) {
    to.insert(to.end(), v.begin(), v.end());
  };
  for (int n : {10000, 100000}) {
    b.tree.write("door/MINDLOT.INI", "games_per_day = 9999\n");
    daycallers(b, n);
    std::vector<double> with, without, yard;
    for (int round = 0; round < 3; round++) {
      b.tree.write("door/MINDLOT.INI", "games_per_day = 9999\n");
      add(with, startall(doors, b.tree.doordir(), kFirstPrompt));
      b.tree.remove("door/MINDLOT.INI");
      add(without, startall(doors, b.tree.doordir(), kFirstPrompt));
      add(yard, startall(minimals, b.tree.doordir(), kFirstPrompt));
    }
    char label[160];
    snprintf(label, sizeof label,
             "255 doors starting at once, games_per_day and %d of the day's callers: to the first "
             "prompt, median / p99 (3 runs)",
             n);
    rows.push_back({label,
                    medp99(with, 3 * doors.size()) +
                        fmt(" (%.2fx", quantile(with, 0.5) / quantile(without, 0.5)) +
                        fmt(" / %.2fx of the runs without the setting: ",
                            quantile(with, 0.99) / quantile(without, 0.99)) +
                        medp99(without, 3 * doors.size()) + ")",
                    medp99(yard, 3 * minimals.size()),
                    "within 1.2x of the run without the setting"});
  }
  // One door at a time, with and without the setting in turn, on one
  // processor.
  std::vector<double> with, without;
  {
    OneProcessor pin;
    for (int i = 0; i < 100; i++) {
      b.tree.write("door/MINDLOT.INI", "games_per_day = 9999\n");
      with.push_back(exec100(b, b.door(2), 1));
      b.tree.remove("door/MINDLOT.INI");
      without.push_back(exec100(b, b.door(2), 1));
    }
  }
  double w = quantile(with, 0.5), wo = quantile(without, 0.5);
  rows.push_back(
      {"one door's exec to the first byte with 100,000 of the day's callers (median of 100)",
       fmt("%.2f ms", w) + fmt(" (%.2fx of ", w / wo) + fmt("%.2f ms without the setting)", wo),
       "-", "within 1.2x of without"});
  b.tree.remove("door/MINDLOT.INI");
  b.tree.remove("door/DAILY.DAB");
  b.tree.remove("door/DAILY.DAT");
}

// mindlot-que build of n questions into an empty directory and again over
// the pack it built.
void quebuild(int n) {
  char tmpl[] = "/tmp/mindlot-que-XXXXXX";
  std::string root = mkdtemp(tmpl);
  {
    std::ofstream src(root + "/q.txt");
    for (int i = 0; i < n; i++)
      src << "Q Question number " << i << "?\n* right " << i << "\n- b\n- c\n- d\n\n";
  }
  auto timed = [&] {
    double t0 = nowms();
    std::string cmd = que_bin + " build " + root + "/q.txt " + root + "/pack >/dev/null 2>&1";
    int r = system(cmd.c_str());
    return r == 0 ? nowms() - t0 : -1.0;
  };
  double fresh = timed(), again = timed();
  std::error_code removed;
  std::filesystem::remove_all(root, removed);
  char label[96];
  snprintf(label, sizeof label, "mindlot-que build of %d question files into an empty directory",
           n);
  rows.push_back({label, fmt("%.2f s", fresh / 1000) + fmt(" (%.2fx of a rebuild)", fresh / again),
                  fmt("rebuild %.2f s", again / 1000), "fresh within 1.5x of a rebuild"});
}

// A host tree of `users` users made by mindlot-host init, its NAME.DAT and
// ACCOUNT.DAT filled to that many; the last user, "Bench Last", has the
// password "bench pass".
std::string usertree(const std::string& root, int users) {
  std::string tree = root + "/host" + std::to_string(users);
  std::string cmd = host_bin + " init " + tree + " --nodes 4 >/dev/null 2>&1 </dev/null";
  if (system(cmd.c_str()) != 0) return "";
  std::string names, accounts;
  {
    std::ifstream n(tree + "/data/USER/NAME.DAT", std::ios::binary);
    std::stringstream ss;
    ss << n.rdbuf();
    names = ss.str();
    std::ifstream a(tree + "/data/USER/ACCOUNT.DAT", std::ios::binary);
    std::stringstream sa;
    sa << a.rdbuf();
    accounts = sa.str();
  }
  int have = static_cast<int>(names.size() / 27);
  for (int u = have + 1; u <= users; u++) {
    std::string name = u == users ? "Bench Last" : "Bench User " + std::to_string(u);
    name.resize(25, '\x03');
    names += name + "\r\n";
    accounts += "1000 10\r\n";
  }
  {
    std::ofstream n(tree + "/data/USER/NAME.DAT", std::ios::binary | std::ios::trunc);
    n << names;
    std::ofstream a(tree + "/data/USER/ACCOUNT.DAT", std::ios::binary | std::ios::trunc);
    a << accounts;
  }
  cmd = host_bin + " passwd " + tree + " 'Bench Last' --password 'bench pass' >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return "";
  return tree;
}

// A paid play and a logon through serve on hosts of a few users and of
// 65,534: the host tool's own cost, with a door that only leaves its
// credits (the yardstick is that door alone).
void manyusers() {
  char tmpl[] = "/tmp/mindlot-users-XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string fake = root + "/paydoor";
  {
    std::ofstream f(fake);
    f << "#!/bin/sh\nprintf '1024\\r\\n' > \"$1MODUSER.DAT\"\n";
  }
  chmod(fake.c_str(), 0755);
  std::string few = usertree(root, 8), many = usertree(root, 65534);
  if (few.empty() || many.empty()) {
    rows.push_back({"host tool with 65,534 users", "init failed", "-", ""});
    return;
  }
  auto play = [&](const std::string& tree) {
    std::vector<double> t;
    for (int i = 0; i < 20; i++) {
      Proc p;
      double t0 = nowms();
      p.start({host_bin, "play", tree, "--node", "1", "--user", "Bench Last", "--door", fake,
               "--cp437"},
              root);
      pumpuntil({&p}, 10000, [&] { return !p.readsome(); });
      p.end();
      if (i > 0) t.push_back(nowms() - t0);  // the first may turn a former file into a new one
    }
    return quantile(t, 0.5);
  };
  auto alone = [&] {
    std::vector<double> t;
    for (int i = 0; i < 20; i++) {
      Proc p;
      double t0 = nowms();
      p.start({fake, many + "/node1/"}, many + "/door");
      pumpuntil({&p}, 10000, [&] { return !p.readsome(); });
      p.end();
      t.push_back(nowms() - t0);
    }
    return quantile(t, 0.5);
  };
  double pf = play(few), pm = play(many), pa = alone();
  unlink((many + "/node1/MODUSER.DAT").c_str());
  rows.push_back({"host tool with 65,534 users: a paid play (median of 19)",
                  fmt("%.1f ms", pm) + fmt(" (%.1f ms with 8 users)", pf),
                  fmt("%.1f ms (the door alone)", pa), "at most 10 ms, independent of the users"});
  // The password's check alone, as the logon makes it (yescrypt, slow by
  // design), against the same hash: one after each logon, so that the
  // machine's noise falls on both alike and what the logon costs beside it
  // is the host tool's own.
  Tree manytree;
  manytree.root = many;
  manytree.nodes = 4;
  Account last;
  bool hashed = getaccount(manytree, 65534, &last);
  std::vector<double> hashes;
  auto logon = [&](const std::string& tree, double* beside) {
    std::vector<double> t, own;
    HostServer server;
    if (!server.start(host_bin, tree) || !hashed) return -1.0;
    for (int i = 0; i < 10; i++) {
      TelnetCaller c;
      double t0 = nowms();
      if (!c.connect(server.port) || !c.waitfor("Your name:")) continue;
      c.type("Bench Last\r\n");
      if (!c.waitfor("Password:")) continue;
      c.type("bench pass\r\n");
      if (!c.waitfor("Terminal:")) continue;
      c.type("a");
      if (!c.waitfor("instructions (y/N) ?")) continue;
      t.push_back(nowms() - t0);
      c.close();
      double h0 = nowms();
      if (checkpassword("bench pass", last.hash)) {
        hashes.push_back(nowms() - h0);
        own.push_back(t.back() - hashes.back());
      }
      // The node free again before the next caller.
      for (int w = 0; w < 250; w++) {
        std::ifstream nd(tree + "/ctrl/NODE.DAB", std::ios::binary);
        if (nd.get() == STATUS_WAITING) break;
        sleepms(20);
      }
    }
    server.stop();
    *beside = quantile(own, 0.5);
    return quantile(t, 0.5);
  };
  double bf = 0, bm = 0, lf = logon(few, &bf), lm = logon(many, &bm);
  rows.push_back(
      {"host tool with 65,534 users: a logon through serve to the door's first prompt "
       "(median of 10)",
       fmt("%.1f ms", lm) + fmt(" (%.1f ms with 8 users); ", lf) +
           fmt("beside the hash %.1f ms", bm) + fmt(" (%.1f ms with 8 users)", bf),
       fmt("the password's hash alone: %.1f ms", quantile(hashes, 0.5)),
       "at most 10 ms beside the password's hash, independent of the users"});
  std::error_code removed;
  std::filesystem::remove_all(root, removed);
}

}  // namespace doorbench
