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

// Each node's caller a new one of the day: user n of node n, named after
// the round; round 0 puts the bench's own caller back on every node. The
// last node keeps the bench's own caller, counted when the day's table was
// made.
void nodecallers(const Bench& b, int round) {
  for (int n = 1; n <= kNodes; n++) {
    Drop d;
    d.node_count = kNodes;
    d.node_num = n;
    d.remote_port = 1;
    if (round > 0 && n < kNodes) {
      d.user_number = n;
      d.user_name = "Day Caller " + std::to_string(round) + "-" + std::to_string(n);
    }
    b.tree.drop(d);
  }
}

// DAILY.DAB with `callers` of today counted (DAILY.DAT of that many, less
// the one door that reads it, which counts its own), kept at `keep`.
void daytable(const Bench& b, int callers, const std::string& keep) {
  nodecallers(b, 0);
  daycallers(b, callers - 1);
  std::filesystem::copy_file(b.tree.path("door/DAILY.DAB"), keep,
                             std::filesystem::copy_options::overwrite_existing);
}

// The starts of new callers of the day when a count doubles DAILY.DAB: the
// caller whose count finds it more than half full (the 65,537th of a table
// of 131,072 slots, the 131,073rd of one of 262,144) and the callers after
// it while the table grows, beside new callers of a table of the same
// callers that is not growing (made larger from the start); one door at a
// time on one processor, the two tables in turn. Then 255 doors starting
// at once at the doubling, beside 255 on the table that is not growing.
void doubling(const Bench& b) {
  b.tree.write("door/MINDLOT.INI", "games_per_day = 9999\n");
  const std::string at = b.dir + "/at.dab", away = b.dir + "/away.dab";
  const std::string table = b.tree.path("door/DAILY.DAB");
  auto put = [&](const std::string& from) {
    std::filesystem::copy_file(from, table, std::filesystem::copy_options::overwrite_existing);
  };
  int round = 0;
  for (int size : {65536, 131072}) {
    // size callers in a table of 2 * size slots: the next new one doubles
    // it; size + 1 in one of 4 * size: none of the next does.
    daytable(b, size, at);
    daytable(b, size + 1, away);
    std::vector<double> first, after, other;
    {
      OneProcessor pin;
      // Each table put in place, then a start of the bench's own caller,
      // counted already, so that the copy's writing is behind it; then
      // new callers.
      for (int rep = 0; rep < 15; rep++) {
        nodecallers(b, ++round);
        put(at);
        exec100(b, b.door(kNodes), 1);
        for (int k = 0; k < 4; k++)
          (k == 0 ? first : after).push_back(exec100(b, b.door(k + 1), 1));
        put(away);
        exec100(b, b.door(kNodes), 1);
        for (int k = 0; k < 4; k++) other.push_back(exec100(b, b.door(k + 5), 1));
      }
    }
    double most = 0;
    for (double x : after) most = std::max(most, x);
    double base = quantile(other, 0.5);
    char label[200];
    snprintf(label, sizeof label,
             "a door's start when its count doubles DAILY.DAB (the %s caller of the day) and "
             "the 3 starts after it, exec to the first byte (15 runs)",
             size == 65536 ? "65,537th" : "131,073rd");
    rows.push_back({label,
                    fmt("the doubling caller %.2f ms", quantile(first, 0.5)) +
                        fmt(" (%.2fx)", quantile(first, 0.5) / base) +
                        fmt(", its slowest %.2fx", quantile(first, 1) / base) +
                        fmt("; the starts after it %.2f ms", quantile(after, 0.5)) +
                        fmt(" (%.2fx", quantile(after, 0.5) / base) +
                        fmt(", the slowest %.2fx)", most / base),
                    fmt("a table that does not grow: %.2f ms", base) +
                        fmt(" (the slowest %.2fx)", quantile(other, 1) / base),
                    "no start more than 1.2x the day's median start"});
  }
  // 255 at once at the doubling of the 65,537th: each new, and the first
  // of them to count doubles the table.
  daytable(b, 65536, at);
  daytable(b, 65537, away);
  std::vector<std::vector<std::string>> doors;
  for (int n = 1; n <= kNodes; n++) doors.push_back(b.door(n));
  std::vector<double> grow, still;
  for (int rep = 0; rep < 3; rep++) {
    put(at);
    nodecallers(b, ++round);
    std::vector<double> g = startall(doors, b.tree.doordir(), kFirstPrompt);
    grow.insert(grow.end(), g.begin(), g.end());
    put(away);
    nodecallers(b, ++round);
    std::vector<double> s = startall(doors, b.tree.doordir(), kFirstPrompt);
    still.insert(still.end(), s.begin(), s.end());
  }
  rows.push_back(
      {"255 doors starting at once as the first of them doubles DAILY.DAB (65,537 callers "
       "of the day): to the first prompt, median / p99 (3 runs)",
       medp99(grow, 3 * doors.size()) + fmt(" (%.2fx", quantile(grow, 0.5) / quantile(still, 0.5)) +
           fmt(" / %.2fx of a table that does not grow)",
               quantile(grow, 0.99) / quantile(still, 0.99)),
       "a table that does not grow: " + medp99(still, 3 * doors.size()),
       "within 1.2x of a start without the doubling"});
  nodecallers(b, 0);
  b.tree.remove("door/MINDLOT.INI");
  b.tree.remove("door/DAILY.DAB");
  std::error_code ec;
  std::filesystem::remove(at, ec);
  std::filesystem::remove(away, ec);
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

// A host tree of `users` users made by mindlot-host init, its NAME.DAT
// filled to that many and ACCOUNT.DAT given a new user's record for each
// (as a host's first logons would have left them: a file that ends before
// the users NAME.DAT names is one cut short); the last user, "Bench Last",
// has the password "bench pass".
std::string usertree(const std::string& root, int users) {
  std::string tree = root + "/host" + std::to_string(users);
  std::string cmd = host_bin + " init " + tree + " --nodes 4 >/dev/null 2>&1 </dev/null";
  if (system(cmd.c_str()) != 0) return "";
  std::string names;
  {
    std::ifstream n(tree + "/data/USER/NAME.DAT", std::ios::binary);
    std::stringstream ss;
    ss << n.rdbuf();
    names = ss.str();
  }
  int have = static_cast<int>(names.size() / 27);
  for (int u = have + 1; u <= users; u++) {
    std::string name = u == users ? "Bench Last" : "Bench User " + std::to_string(u);
    name.resize(25, '\x03');
    names += name + "\r\n";
  }
  {
    std::ofstream n(tree + "/data/USER/NAME.DAT", std::ios::binary | std::ios::trunc);
    n << names;
  }
  {
    std::string path = tree + "/data/USER/ACCOUNT.DAT";
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    long have_records = in ? static_cast<long>(in.tellg()) / static_cast<long>(ACCOUNT_RECORD) : 0;
    char rec[ACCOUNT_RECORD];
    if (have_records < 1 || !formataccountrecord(Account(), rec)) return "";
    std::ofstream a(path, std::ios::binary | std::ios::app);
    for (long u = have_records; u < users; u++) a.write(rec, sizeof rec);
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
  // One paid play: from the start to the tool's exit.
  auto play = [&](const std::string& tree) {
    Proc p;
    double t0 = nowms();
    p.start(
        {host_bin, "play", tree, "--node", "1", "--user", "Bench Last", "--door", fake, "--cp437"},
        root);
    pumpuntil({&p}, 10000, [&] { return !p.readsome(); });
    p.end();
    return nowms() - t0;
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
  // The two hosts in turn on one processor; the first play of each may
  // make a file anew (the accounts' record of a new user, the index of
  // the names) and is not counted.
  std::vector<double> tf, tm;
  {
    OneProcessor pin;
    for (int i = 0; i < 32; i++) {
      double f = play(few), m = play(many);
      if (i == 0) continue;
      tf.push_back(f);
      tm.push_back(m);
    }
  }
  double pf = quantile(tf, 0.5), pm = quantile(tm, 0.5), pa = alone();
  unlink((many + "/node1/MODUSER.DAT").c_str());
  rows.push_back(
      {"host tool with 65,534 users: a paid play (median of 31, beside 8 users in turn)",
       fmt("%.2f ms", pm) + fmt(" (%.2fx", pm / pf) + fmt(" of %.2f ms with 8 users)", pf),
       fmt("%.1f ms (the door alone)", pa), "within 1.1x of 8 users, at most 10 ms"});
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
