// The league across three systems with the real mailer: a hub and two
// members, each a host tree with its own binkd listening on a loopback
// port, linked with session passwords, every link's files in the mailer's
// one secure inbound as the set-up says, each system with its key pair. Games are played on the
// members' doors, `mindlot league` runs as the hosts' events would, and the mailers carry the
// packets and the tables. Every binkd is started and stopped by the test, every wait is bounded.
#include "league/league.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "kit/hosttree.h"
#include "kit/pty.h"
#include "session/settings.h"

namespace {

bool haveprogram(const char* name) {
  return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A port on 127.0.0.1 that nothing listens on this moment, for a binkd
// that binds it later. It is taken below the kernel's range for ports
// handed out by a bind to port 0 and to outgoing connections, from which
// the other tests running at once take theirs: a port of that range, free
// when looked at, could be another test's server by the time binkd binds
// it, and this test's other binkd would then call that server.
int freeport() {
  int low = 32768, high = 60999;
  if (FILE* f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (fscanf(f, "%d %d", &low, &high) != 2) low = 32768;
    fclose(f);
  }
  int first = low > 12000 ? low - 10000 : 1024, span = low > first ? low - first : 1;
  static unsigned seed = static_cast<unsigned>(getpid());
  for (int tries = 0; tries < 100; tries++) {
    int port = first + static_cast<int>(rand_r(&seed) % static_cast<unsigned>(span));
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (free) return port;
  }
  return 0;
}

bool waituntil(const std::function<bool()>& done, int ms = 30000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    usleep(50000);
  }
  return done();
}

std::vector<std::string> files(const std::string& dir) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return names;
  while (dirent* e = readdir(d.get()))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// Runs a program in dir; its exit code, with its standard output in *out.
int runin(const std::string& dir, const std::vector<std::string>& argv, std::string* out) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipefd[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One system: a host tree whose door is in the league, its mailer's
// directories and binkd.conf.
struct System {
  std::string name, addr, box, bbs;
  int port = 0;
  HostTree tree{2};
  pid_t binkd = -1;

  std::string ftn(const std::string& rel) const { return tree.path("ftn/" + rel); }
  std::string door(const std::string& rel) const { return tree.doordir() + "/" + rel; }
  // The files waiting for the mailer: in the mailer's tree (league_spool)
  // on the hub and member one, in the door directory on member two.
  std::string spool() const { return name == "two" ? door("LEAGUE/OUT") : ftn("spool"); }

  void start() {
    ASSERT_LT(binkd, 0);
    binkd = fork();
    if (binkd == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execlp("binkd", "binkd", "-q", tree.path("binkd.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(binkd, binkd);
  }
  // Ends this system's binkd and its sessions (its own process group).
  void stop() {
    if (binkd < 0) return;
    kill(-binkd, SIGTERM);
    int status;
    bool gone = waituntil([&] { return waitpid(binkd, &status, WNOHANG) == binkd; }, 5000);
    if (!gone) {
      kill(-binkd, SIGKILL);
      waitpid(binkd, &status, 0);
    }
    kill(-binkd, SIGKILL);  // a session that outlived its server
    binkd = -1;
  }
  ~System() { stop(); }

  int league(const std::string& what, std::string* out = nullptr) {
    std::string text;
    int code = runin(tree.doordir(), {MINDLOT_BIN, "league", what}, &text);
    if (out) *out = text;
    return code;
  }
  std::string log() const { return tree.read("door/LEAGUE/LEAGUE.LOG"); }
  std::string table() const { return tree.read("door/LEAGUE/TABLE.DAT"); }
  // The table's lines that every member gets alike: all but its own callers'.
  std::string shared() const {
    std::string text = table(), out;
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      std::string line = text.substr(at, nl == std::string::npos ? nl : nl - at + 1);
      if (line.rfind("player ", 0) != 0 && line.rfind("end ", 0) != 0) out += line;
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
  }
  // The hub's state: the table of every caller.
  std::string state() const { return tree.read("door/LEAGUE/HUB.DAT"); }
  // The league's files from system `from` in the secure inbound: its
  // packets (named by its address) on the hub, the hub's tables on a member.
  std::vector<std::string> inbox(const System& from) const {
    std::vector<std::string> mine;
    for (const std::string& f : files(ftn("inb")))
      if (f.rfind(from.box + "-", 0) == 0 ||
          (from.name == "hub" && f.find(".MLT") != std::string::npos))
        mine.push_back(f);
    return mine;
  }
  std::string key;  // the public key its `mindlot league keys` showed
};

// A caller plays a whole game on a system's door, answering every question
// right (each question file's answer 1 is right) or every one wrong, and
// missing the bonus; false when the door did not show what a game shows.
// The score goes to *total, what the door showed to *screen.
bool failed(const Terminal& t) {
  ADD_FAILURE() << "the game went wrong:\n"
                << t.text()
                << "\nraw tail: " << t.raw.substr(t.raw.size() > 300 ? t.raw.size() - 300 : 0);
  return false;
}

bool playgame(System& s, const std::string& user, int user_number, bool right, long* total,
              std::string* screen, std::vector<std::string>* asked = nullptr) {
  Drop d;
  d.user_name = user;
  d.user_number = user_number;
  d.level = 10;
  d.ansi = "Y";
  d.rows = 60;  // the whole end of the game on one screen, without a pause
  s.tree.drop(d);
  Terminal t(60, 80);
  if (!t.start({MINDLOT_BIN, s.tree.nodedir(1)}, s.tree.doordir())) return failed(t);
  if (!t.waitfor("Will you be needing instructions (y/N) ?")) return failed(t);
  if (screen) *screen = t.text();
  t.type("n");
  long score = 0;
  for (int i = 0; i < 10; i++) {
    if (!t.waitfor("Current Score  : " + std::to_string(score) + "\n")) return failed(t);
    if (!t.waitfor("1, 2, 3, 4, or Quit:")) return failed(t);
    std::string text = t.text();
    size_t at = text.rfind("Question Value : ");
    if (at == std::string::npos) return failed(t);
    long value = std::stol(text.substr(at + 17));
    if (screen) *screen += text;
    size_t q = text.rfind("Question number ");
    if (asked && q != std::string::npos)
      asked->push_back(std::to_string(value) + " " + text.substr(q, text.find('?', q) - q));
    score += right ? value : -value;
    t.type(right ? "1" : "2");
  }
  if (!t.waitfor("Total Score : " + std::to_string(score) + "\n")) return failed(t);
  if (right) {
    if (!t.waitfor("Press ENTER to continue")) return failed(t);
    t.type("\r");
    if (!t.waitfor("1, 2, 3, 4, or Quit:")) return failed(t);
    if (screen) *screen += t.text();
    t.type("2");  // the bonus missed: the score stays what it was
  }
  if (!t.waitfor("Highscore")) return failed(t);
  if (!t.waitfor("Press ENTER to continue")) return failed(t);
  if (screen) *screen += t.text();
  t.type("\r");
  *total = score;
  return t.wait() == 0;
}

// A won game's score, or 0 when the game went wrong.
long play(System& s, const std::string& user, int user_number) {
  long score = 0;
  return playgame(s, user, user_number, true, &score, nullptr) ? score : 0;
}

// A row of the league's best games: the name, the score and the BBS.
std::string row(const std::string& name, long score, const std::string& bbs) {
  char text[128];
  snprintf(text, sizeof text, "%-25s %6ld  %s", name.c_str(), score, bbs.c_str());
  return text;
}

class League : public ::testing::Test {
 protected:
  System hub, one, two;
  System* at = &hub;  // where the hub runs: a moved hub runs in a tree of its own

  void SetUp() override {
    ASSERT_TRUE(haveprogram("binkd")) << "binkd is missing: scripts/deps installs it";
    build(hub, "hub", "21:1/100", "21.1.100.0", "The Hub");
    build(one, "one", "21:1/101", "21.1.101.0", "BBS One");
    build(two, "two", "21:1/102", "21.1.102.0", "BBS Two");
    for (System* s : {&hub, &one, &two}) {
      configure(*s);
      // The key pair, as the set-up makes it: the public key shown for
      // the other side's settings.
      s->tree.write("door/MINDLOT.INI", "league = Loopback League\nleague_address = " + s->addr +
                                            "\nleague_hub = " + hub.addr + "\n");
      std::string out;
      ASSERT_EQ(runin(s->tree.doordir(), {MINDLOT_BIN, "league", "keys"}, &out), 0) << out;
      size_t colon = out.find(": ", out.find("The public key of"));
      ASSERT_NE(colon, std::string::npos) << out;
      s->key = out.substr(colon + 2, 64);
    }
    for (System* s : {&hub, &one, &two}) settle(*s);
  }

  // A system's host tree with the door's pack and the mailer's directories.
  void build(System& s, const char* name, const char* addr, const char* box, const char* bbs,
             int port = 0) {
    s.name = name;
    s.addr = addr;
    s.box = box;
    s.bbs = bbs;
    s.port = port ? port : freeport();
    s.tree.users({"Alice", "Bob", "Carol", "Dave"});
    s.tree.config(12, 10, 5, 0);
    for (int q = 1; q <= 12; q++) {
      Question question;
      question.text = "Question number " + std::to_string(q) + "?";
      s.tree.question(q, question);
    }
    for (const char* dir : {"ftn", "ftn/outb", "ftn/inb", "ftn/insecure", "ftn/temp", "ftn/spool"})
      mkdir(s.tree.path(dir).c_str(), 0770);
    // The spool of the mailer's group, as the set-up makes it.
    chmod(s.tree.path("ftn/spool").c_str(), 02770);
  }

  // The binkd.conf lines of the set-up: a domain whose main zone is this
  // system's, the secure and unsecure inbounds, and for each link its
  // host and its session password.
  void configure(System& s) {
    std::string conf = "log " + s.tree.path("binkd.log") +
                       "\nloglevel 4\n"
                       "domain leaguenet " +
                       s.ftn("outb") + " 21\naddress " + s.addr + "@leaguenet\nsysname \"" + s.bbs +
                       "\"\nsysop \"Sysop\"\nlocation \"Loopback\"\nnodeinfo TCP,BINKP\n"
                       "iport " +
                       std::to_string(s.port) + "\nlisten 127.0.0.1\ninbound " + s.ftn("inb") +
                       "\ninbound-nonsecure " + s.ftn("insecure") + "\ntemp-inbound " +
                       s.ftn("temp") + "\npid-file " + s.tree.path("binkd.pid") +
                       "\ncall-delay 1\nrescan-delay 1\ntry 1000\n";
    bool ishub = s.name == "hub";
    for (System* link : {&hub, &one, &two}) {
      if (link->name == s.name || (!ishub && link != &hub)) continue;
      std::string password = "pw-" + (link == &hub ? s.name : link->name);
      conf += "node " + link->addr + "@leaguenet 127.0.0.1:" + std::to_string(link->port) + " " +
              password + "\n";
    }
    s.tree.write("binkd.conf", conf);
  }

  // MINDLOT.INI of the set-up: the mailer's directories, the keys.
  void settle(System& s) {
    std::string ini = "league = Loopback League\nleague_address = " + s.addr +
                      "\nleague_bbs = " + s.bbs + "\nleague_hub = " + hub.addr +
                      "\nleague_outbound = " + s.ftn("outb") +
                      "\nleague_inbound = " + s.ftn("inb") + "\nscore_list = 10\n";
    if (s.name != "two") ini += "league_spool = " + s.ftn("spool") + "\n";
    if (s.name == "hub")
      ini += "league_members = 21:1/101 " + one.key + ", 21:1/102 " + two.key + "\n";
    else
      ini += "league_hub_key = " + hub.key + "\n";
    s.tree.write("door/MINDLOT.INI", ini);
  }

  // The members' packets to the hub, the hub's table back, and the table
  // taken in: one whole exchange.
  void exchange(std::vector<System*> members, size_t packets_each = 1) {
    for (System* m : members) ASSERT_EQ(m->league("export"), 0) << m->log();
    for (System* m : members)
      ASSERT_TRUE(waituntil([&] { return files(m->spool()).empty(); }))
          << m->name << " sent nothing:\n"
          << m->tree.read("binkd.log");
    for (System* m : members) ASSERT_GE(at->inbox(*m).size(), packets_each);
    ASSERT_EQ(at->league("hub"), 0) << at->log();
    for (System* m : members)
      ASSERT_TRUE(waituntil([&] { return !m->inbox(hub).empty(); }))
          << m->name << " got no table:\n"
          << at->tree.read("binkd.log");
    for (System* m : members) ASSERT_EQ(m->league("import"), 0) << m->log();
  }
};

TEST_F(League, BothMembersShowTheSameTable) {
  long alice = play(one, "Alice", 1), bob = play(one, "Bob", 2), carol = play(two, "Carol", 3);
  ASSERT_GT(alice, 0);
  ASSERT_GT(bob, 0);
  ASSERT_GT(carol, 0);
  hub.start();
  one.start();
  two.start();
  exchange({&one, &two});
  EXPECT_EQ(one.shared(), two.shared());
  EXPECT_EQ(one.shared(), hub.shared());
  // Each member keeps its own callers' rows alone.
  EXPECT_NE(one.table().find("\nplayer 21:1/101 "), std::string::npos) << one.table();
  EXPECT_EQ(one.table().find("\nplayer 21:1/102 "), std::string::npos) << one.table();
  EXPECT_NE(hub.state().find("\nplayer 21:1/102 "), std::string::npos) << hub.state();
  // A member's directory in the hub's spool keeps the spool's group, so
  // the mailer, a member of the group, may read its table.
  struct stat st;
  ASSERT_EQ(stat(hub.ftn("spool/" + one.box).c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_ISGID);
  std::string a, b;
  ASSERT_EQ(runin(one.tree.doordir(), {MINDLOT_BIN, "scores", "--plain"}, &a), 0);
  ASSERT_EQ(runin(two.tree.doordir(), {MINDLOT_BIN, "scores", "--plain"}, &b), 0);
  size_t league_one = a.find("Loopback League: best games"),
         league_two = b.find("Loopback League: best games");
  ASSERT_NE(league_one, std::string::npos) << a;
  ASSERT_NE(league_two, std::string::npos) << b;
  EXPECT_EQ(a.substr(league_one), b.substr(league_two));
  for (const std::string& line : {row("Alice", alice, "BBS One"), row("Carol", carol, "BBS Two")})
    EXPECT_NE(a.find(line), std::string::npos) << line << "\n" << a;
  EXPECT_NE(a.find("BBS standings"), std::string::npos) << a;
  // The score page has the league's table after the door's own list.
  std::string page;
  ASSERT_EQ(runin(two.tree.doordir(), {MINDLOT_BIN, "scores", "--html"}, &page), 0);
  size_t own = page.find("<h1>Best games of Mindlot</h1>"),
         league = page.find("<h1>Loopback League: best games of the league</h1>");
  ASSERT_NE(own, std::string::npos) << page;
  ASSERT_NE(league, std::string::npos) << page;
  EXPECT_LT(own, league);
  EXPECT_NE(page.find("<th scope=\"row\" class=\"name\">Alice</th><td class=\"num\">" +
                      std::to_string(alice) + "</td><td>BBS One</td>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<h1>BBS standings</h1>"), std::string::npos);

  // The next game on a member ends with the league's best games and the
  // caller's own standing after the door's own list.
  std::string screen;
  long lost = 0;
  ASSERT_TRUE(playgame(two, "Carol", 3, false, &lost, &screen)) << screen;
  EXPECT_NE(screen.find("Loopback League: best games of the league"), std::string::npos) << screen;
  EXPECT_NE(screen.find("BBS One"), std::string::npos) << screen;
  // An equal best ranks by the earlier game: Alice's and Bob's came first.
  int place = 1;
  for (long s : {alice, bob})
    if (s >= carol) place++;
  EXPECT_NE(screen.find("Your best in the league: " + std::to_string(carol) + ", place " +
                        std::to_string(place) + " of 3."),
            std::string::npos)
      << screen;
}

// A packet of games made here, as a member's export makes one, signed with
// the secret key of system `by` (unsigned without one).
std::string packet(const char* from, uint32_t seq, const char* caller, int32_t score,
                   const System* by = nullptr, const char* league = "Loopback League",
                   const char* bbs = "Forged BBS", int games = 1) {
  LeaguePacket p{};
  snprintf(p.league, sizeof p.league, "%s", league);
  parseftn(from, strlen(from), &p.from);
  parseftn("21:1/100", 8, &p.to);
  p.seq = seq;
  snprintf(p.bbs, sizeof p.bbs, "%s", bbs);
  for (int i = 0; i < games; i++) {
    LeagueGame g{score, 2026, 12, 24, 12, static_cast<uint8_t>(i), 1, 0, {}};
    snprintf(g.name, sizeof g.name, "%s", caller);
    p.games.push_back(g);
  }
  LeagueBuf b;
  writepacket(p, b);
  if (by) {
    std::string hex = by->tree.read("door/LEAGUE/SECRET.KEY");
    uint8_t sk[SIGN_SECRET_SIZE];
    EXPECT_TRUE(parsekey(hex.data(), 2 * SIGN_SECRET_SIZE, sk, sizeof sk));
    EXPECT_TRUE(leaguesign(b, sk));
  }
  return std::string(b.bytes.get(), b.len);
}

// What a hostile member or the way between can do to packets; the tosser's
// files in the same inbound are left alone.
TEST_F(League, ForgedAlteredReplayedAndForeignPacketsAreRefused) {
  ASSERT_GT(play(one, "Alice", 1), 0);
  hub.start();
  one.start();
  ASSERT_EQ(one.league("export"), 0) << one.log();
  ASSERT_TRUE(waituntil([&] { return hub.inbox(one).size() == 1; })) << one.tree.read("binkd.log");
  std::string name = hub.inbox(one)[0], first = slurp(hub.ftn("inb/" + name));
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  std::string merged = hub.state();

  // A packet in the unsecure inbound (a link without a password): never read.
  spit(hub.ftn("insecure/21.1.102.0-00000001.MLP"), packet("21:1/102", 1, "Mallory", 999, &two));
  // Member one's packet 1 again, as a second copy would arrive.
  spit(hub.ftn("inb/" + name + ".1"), first);
  // Member one's mailer carries packets it made itself: one claiming member
  // two's address (signed with one's key), one for another league, one
  // that no key signed.
  std::string forged = one.tree.path("forged.MLP"), foreign = one.tree.path("foreign.MLP"),
              unsigned_ = one.tree.path("unsigned.MLP");
  spit(forged, packet("21:1/102", 1, "Mallory", 999, &one));
  spit(foreign, packet("21:1/101", 2, "Mallory", 99, &one, "Another League"));
  spit(unsigned_, packet("21:1/101", 2, "Mallory", 99));
  spit(one.ftn("outb/00010064.flo"), "^" + forged + "\n^" + foreign + "\n^" + unsigned_ + "\n");
  ASSERT_TRUE(waituntil([&] { return files(hub.ftn("inb")).size() >= 4; }))
      << one.tree.read("binkd.log");
  // A packet of member one altered on the way: a score raised after it was signed.
  std::string honest = packet("21:1/101", 2, "Mallory", 10, &one),
              altered = packet("21:1/101", 2, "Mallory", 90);
  altered += honest.substr(honest.rfind("sig "));
  spit(hub.ftn("inb/21.1.101.0-00000002.MLP"), altered);
  // The tosser's files beside them: a netmail packet and an echomail bundle.
  spit(hub.ftn("inb/0a1b2c3d.pkt"), "netmail");
  spit(hub.ftn("inb/00010065.mo0"), "bundle");

  std::string out;
  EXPECT_EQ(hub.league("hub", &out), 2) << out << hub.log();
  EXPECT_NE(out.find("mindlot league: 5 files refused"), std::string::npos) << out;
  EXPECT_EQ(hub.state(), merged) << out;
  EXPECT_EQ(hub.state().find("Mallory"), std::string::npos);
  std::string log = hub.log();
  for (const char* said : {
           "(number 1, from 21:1/101) refused: replayed",
           "(claims 21:1/102) refused: forged or altered",
           "(number 2, from 21:1/101) refused: of another league",
           "(claims 21:1/101) refused: not signed",
           "21.1.101.0-00000002.MLP (claims 21:1/101) refused: forged or altered",
       })
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
  // All five kept aside for the sysop and gone from the inbound; the
  // tosser's files and the unsecure inbound as they were.
  EXPECT_EQ(files(hub.door("LEAGUE/BAD")).size(), 5u);
  EXPECT_EQ(files(hub.ftn("inb")), (std::vector<std::string>{"00010065.mo0", "0a1b2c3d.pkt"}));
  EXPECT_TRUE(hub.tree.exists("ftn/insecure/21.1.102.0-00000001.MLP"));
  // Under --quiet the one line on standard error stays, and the status.
  spit(hub.ftn("inb/" + name + ".2"), first);
  EXPECT_EQ(runin(hub.tree.doordir(), {MINDLOT_BIN, "league", "hub", "--quiet"}, &out), 2);
  EXPECT_EQ(out.find("Packet"), std::string::npos) << out;
  EXPECT_NE(out.find("mindlot league: 1 file refused"), std::string::npos) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
}

// Games past what the hub's pack lets a game score are left out of a
// packet that is otherwise merged: the run exits 2 with one line on
// standard error that names the member, how many and why. A BBS name with
// the bytes that start or end control strings reaches the log and the
// status folded, as the door shows other callers' names.
TEST_F(League, GamesLeftOutAreRefusedAndForeignNamesShownFolded) {
  const char* evil =
      "Evil\x9b"
      "2J\x9d BBS";
  spit(hub.ftn("inb/21.1.101.0-00000001.MLP"),
       packet("21:1/101", 1, "Mallory", 9999, &one, "Loopback League", evil));
  spit(hub.ftn("inb/21.1.102.0-00000001.MLP"),
       packet("21:1/102", 1, "Trudy", -9999, &two, "Loopback League", "BBS Two", 2));
  std::string out;
  EXPECT_EQ(hub.league("hub", &out), 2) << out << hub.log();
  EXPECT_NE(out.find("mindlot league: 1 game of 21:1/101 left out (past what ten questions and "
                     "the bonus can score), 2 more of other systems; 0 files refused"),
            std::string::npos)
      << out;
  EXPECT_EQ(hub.state().find("Mallory"), std::string::npos);
  EXPECT_NE(hub.log().find("Packet 1 from 21:1/101 (Evilc2JY BBS) merged: 0 games"),
            std::string::npos)
      << hub.log();
  EXPECT_NE(hub.log().find("Packet 1 from 21:1/102: 2 games left out: past what"),
            std::string::npos)
      << hub.log();
  // A name copied from the table into a removal.
  ASSERT_EQ(
      runin(hub.tree.doordir(), {MINDLOT_BIN, "league", "remove", "21:1/102", "Tr\x9budy"}, &out),
      0)
      << out;
  EXPECT_NE(out.find("Trcudy of 21:1/102 removed from the league"), std::string::npos) << out;
  ASSERT_EQ(runin(hub.tree.doordir(), {MINDLOT_BIN, "league", "status"}, &out), 0) << out;
  EXPECT_NE(out.find("21:1/101 (Evilc2JY BBS): merged up to packet 1"), std::string::npos) << out;
  for (const std::string& text : {out, hub.log()})
    for (char c : {'\x9b', '\x9d', '\x1b'}) EXPECT_EQ(text.find(c), std::string::npos) << text;
  // Nothing new: nothing left out, exit 0.
  EXPECT_EQ(hub.league("hub", &out), 0) << out;
}

TEST_F(League, AnOfflineMemberCatchesUp) {
  hub.start();
  one.start();
  // Member two is offline for a week of daily exchanges, and plays meanwhile.
  constexpr int kDays = 7;
  const std::string last = std::to_string(kDays);
  for (int round = 0; round < kDays; round++) {
    ASSERT_GT(play(one, "Alice", 1), 0);
    ASSERT_GT(play(two, "Carol", 3), 0);
    ASSERT_EQ(two.league("export"), 0) << two.log();
    exchange({&one});
  }
  EXPECT_EQ(files(two.spool()).size(), static_cast<size_t>(kDays));
  two.start();
  ASSERT_TRUE(waituntil([&] { return hub.inbox(two).size() == kDays; }))
      << two.tree.read("binkd.log");
  // What the hub had for it while it was offline: one table, the latest.
  ASSERT_TRUE(waituntil([&] { return two.inbox(hub).size() == 1; }));
  ASSERT_EQ(two.league("import"), 0);
  EXPECT_NE(two.table().find("\nseq " + last + "\n"), std::string::npos) << two.table();
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  ASSERT_TRUE(waituntil([&] { return !one.inbox(hub).empty() && !two.inbox(hub).empty(); }));
  ASSERT_EQ(one.league("import"), 0);
  ASSERT_EQ(two.league("import"), 0);
  EXPECT_EQ(one.shared(), two.shared());
  EXPECT_NE(two.table().find("\nbbs 21:1/102 " + last + " "), std::string::npos) << two.table();
  EXPECT_NE(two.table().find("\nplayer 21:1/102 "), std::string::npos);
  EXPECT_NE(hub.log().find("Packet " + last + " from 21:1/102 (BBS Two) merged"),
            std::string::npos);
}

TEST_F(League, ASessionKilledMidTransferLosesAndDoublesNothing) {
  // Enough games for a packet that takes seconds at the rate below.
  std::string games;
  for (int i = 0; i < 20000; i++)
    games += "game " + std::to_string(i % 97) + " 2026-12-24 12:00 1 g Caller " +
             std::to_string(i) + "\n";
  mkdir(one.door("LEAGUE").c_str(), 0770);
  spit(one.door("LEAGUE/GAMES.DAT"), games);
  ASSERT_EQ(one.league("export"), 0) << one.log();
  std::string conf = one.tree.read("binkd.conf");
  one.tree.write("binkd.conf", conf + "limit-rate all 100k *\n");
  hub.start();
  one.start();
  // The session that sends holds member one's busy flag of the hub.
  std::string bsy = one.ftn("outb/00010064.bsy");
  ASSERT_TRUE(waituntil([&] {
    for (const std::string& f : files(hub.ftn("temp")))
      if (f.find(".dt") != std::string::npos && slurp(hub.ftn("temp/" + f)).size() > 100000)
        return true;
    return false;
  })) << one.tree.read("binkd.log");
  pid_t session = static_cast<pid_t>(std::stol(slurp(bsy)));
  ASSERT_EQ(kill(session, SIGKILL), 0);
  one.stop();
  EXPECT_TRUE(hub.inbox(one).empty());
  EXPECT_EQ(files(one.spool()).size(), 1u);
  // A killed session leaves its busy flags; binkd's kill-old-bsy clears
  // them after its time, as this does at once.
  unlink(bsy.c_str());
  unlink(one.ftn("outb/00010064.csy").c_str());
  one.tree.write("binkd.conf", conf);
  one.start();
  ASSERT_TRUE(waituntil([&] { return files(one.spool()).empty(); })) << one.tree.read("binkd.log");
  ASSERT_EQ(hub.inbox(one).size(), 1u);
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  EXPECT_NE(hub.table().find("\nbbs 21:1/101 1 "), std::string::npos);
  LeagueTable t;
  Failure err;
  std::string bytes = hub.state();
  ASSERT_TRUE(readtable(bytes.data(), bytes.size(), &t, &err)) << err.text;
  FtnAddr member;
  parseftn("21:1/101", 8, &member);
  const LeagueBbs* b = findbbs(t, member);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->games, 20000u);
  EXPECT_EQ(t.players.size(), 20000u);
}

TEST_F(League, TheDailyChallengeIsTheSameOnEveryMemberWithTheHubsPack) {
  for (System* s : {&hub, &one, &two})
    s->tree.write("door/MINDLOT.INI", s->tree.read("door/MINDLOT.INI") + "league_daily = yes\n");
  // Member one attaches each game as it ends, besides the events.
  one.tree.write("door/MINDLOT.INI",
                 one.tree.read("door/MINDLOT.INI") + "league_after_game = yes\n");
  hub.start();
  one.start();
  two.start();
  // The hub's first table carries its pack's checksum to the members.
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  for (System* m : {&one, &two}) {
    ASSERT_TRUE(waituntil([&] { return !m->inbox(hub).empty(); })) << hub.tree.read("binkd.log");
    ASSERT_EQ(m->league("import"), 0) << m->log();
    EXPECT_NE(m->log().find("is the hub's"), std::string::npos) << m->log();
  }
  std::vector<std::string> alice, carol, again;
  long score;
  std::string screen;
  ASSERT_TRUE(playgame(one, "Alice", 1, true, &score, &screen, &alice));
  EXPECT_NE(screen.find("Today's Loopback League challenge"), std::string::npos) << screen;
  ASSERT_TRUE(playgame(two, "Carol", 3, true, &score, nullptr, &carol));
  ASSERT_EQ(alice.size(), 10u);
  EXPECT_EQ(alice, carol);
  std::vector<std::string> files(alice.begin(), alice.end());
  for (std::string& f : files) f = f.substr(f.find(' ') + 1);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(std::unique(files.begin(), files.end()), files.end()) << "a question twice";
  // A second game today is practice and stays out of the league.
  ASSERT_TRUE(playgame(one, "Alice", 1, true, &score, &screen, &again));
  EXPECT_NE(
      screen.find("You have played today's Loopback League challenge: this game is practice."),
      std::string::npos)
      << screen;
  // The challenge went for the hub as it ended, the practice game not at all.
  ASSERT_TRUE(waituntil([&] { return hub.inbox(one).size() == 1; })) << one.log();
  std::string sent = slurp(hub.ftn("inb/" + hub.inbox(one)[0]));
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 12) << sent;
  EXPECT_NE(sent.find(" c Alice\n"), std::string::npos) << sent;
  EXPECT_FALSE(one.tree.exists("door/LEAGUE/GAMES.DAT"));

  // A member whose pack is not the hub's has no challenge, and says so.
  Question changed;
  changed.text = "A question of member two's own?";
  two.tree.question(12, changed);
  ASSERT_EQ(hub.league("hub"), 0);
  ASSERT_EQ(two.league("import"), 0);
  EXPECT_NE(two.log().find("is not the hub's"), std::string::npos) << two.log();
  ASSERT_TRUE(playgame(two, "Dave", 4, true, &score, &screen));
  EXPECT_EQ(screen.find("challenge"), std::string::npos) << screen;
  EXPECT_NE(two.tree.read("door/LEAGUE/GAMES.DAT").find(" g Dave\n"), std::string::npos);
}

// The lines of a table that say what it holds: the standings and the
// callers, without the numbers of its exchanges.
std::string holdings(const std::string& table) {
  std::string out;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("bbs ", 0) == 0 || line.rfind("player ", 0) == 0) {
      // bbs ADDRESS SEQ ...: the packet number is the exchange's.
      if (line.rfind("bbs ", 0) == 0) {
        size_t a = line.find(' ', 4), b = line.find(' ', a + 1);
        line.erase(a, b - a);
      }
      out += line + "\n";
    }
  return out;
}

// Copies a directory with everything in it, as a backup does.
void copytree(const std::string& from, const std::string& to) {
  ASSERT_EQ(system(("rm -rf '" + to + "' && cp -a '" + from + "' '" + to + "'").c_str()), 0);
}

// A game line as the door appends it, ended at a given time (league time).
std::string gameline(int score, const char* when, const char* name) {
  return "game " + std::to_string(score) + " " + when + " 1 g " + name + "\n";
}

void appendgame(System& s, int score, const char* when, const char* name) {
  mkdir(s.door("LEAGUE").c_str(), 0770);
  std::ofstream(s.door("LEAGUE/GAMES.DAT"), std::ios::app) << gameline(score, when, name);
}

// How many times needle stands in text.
size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

TEST_F(League, TheHubRestoredFromADayOldBackupLosesAndDoublesNothing) {
  hub.start();
  one.start();
  two.start();
  appendgame(one, 40, "2027-01-03 10:00", "Alice");
  appendgame(two, 30, "2027-01-03 10:05", "Carol");
  exchange({&one, &two});
  copytree(hub.door("LEAGUE"), hub.tree.path("backup"));
  // The day after the backup: more games, two exchanges, then the hub's
  // LEAGUE directory is lost and restored from the backup.
  appendgame(one, 50, "2027-01-04 09:00", "Bob");
  appendgame(two, 20, "2027-01-04 09:10", "Dave");
  exchange({&one, &two});
  appendgame(one, 60, "2027-01-04 11:00", "Carol");
  exchange({&one});
  std::string held = holdings(hub.state());
  ASSERT_NE(held.find(" Carol\n"), std::string::npos) << held;
  copytree(hub.tree.path("backup"), hub.door("LEAGUE"));

  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  EXPECT_NE(hub.log().find("restored from a backup?"), std::string::npos) << hub.log();
  for (System* m : {&one, &two}) {
    ASSERT_TRUE(waituntil([&] { return !m->inbox(hub).empty(); }));
    ASSERT_EQ(m->league("import"), 0) << m->log();
    EXPECT_NE(m->log().find("sent again"), std::string::npos) << m->log();
  }
  ASSERT_TRUE(waituntil([&] { return hub.inbox(one).size() == 2 && hub.inbox(two).size() == 1; }))
      << files(hub.ftn("inb")).size();
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  EXPECT_EQ(holdings(hub.state()), held);
  for (System* m : {&one, &two}) {
    ASSERT_TRUE(waituntil([&] { return !m->inbox(hub).empty(); }));
    ASSERT_EQ(m->league("import"), 0) << m->log();
  }
  EXPECT_EQ(one.shared(), two.shared());
  std::string out;
  EXPECT_EQ(runin(hub.tree.doordir(), {MINDLOT_BIN, "league", "status"}, &out), 0);
  EXPECT_NE(out.find("21:1/101 (BBS One): merged up to packet 3, 3 games; nothing waits"),
            std::string::npos)
      << out;
}

// A new hub, its state lost altogether (its key kept): the members send
// again every packet they keep, and the table is whole again.
TEST_F(League, ANewHubGetsEveryPacketTheMembersKeep) {
  hub.start();
  one.start();
  appendgame(one, 40, "2027-01-03 10:00", "Alice");
  exchange({&one});
  appendgame(one, 50, "2027-01-03 11:00", "Bob");
  exchange({&one});
  std::string held = holdings(hub.state());
  std::string key = hub.tree.read("door/LEAGUE/SECRET.KEY");
  ASSERT_EQ(system(("rm -rf '" + hub.door("LEAGUE") + "'").c_str()), 0);
  mkdir(hub.door("LEAGUE").c_str(), 0770);
  hub.tree.write("door/LEAGUE/SECRET.KEY", key);
  chmod(hub.door("LEAGUE/SECRET.KEY").c_str(), 0600);
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  ASSERT_TRUE(waituntil([&] { return !one.inbox(hub).empty(); }));
  ASSERT_EQ(one.league("import"), 0) << one.log();
  EXPECT_NE(one.log().find("Packet 2 sent again"), std::string::npos) << one.log();
  ASSERT_TRUE(waituntil([&] { return hub.inbox(one).size() == 2; }));
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  EXPECT_EQ(holdings(hub.state()), held);
}

TEST_F(League, TheHubMovedToANewTreeGoesOn) {
  hub.start();
  one.start();
  appendgame(one, 40, "2027-01-03 10:00", "Alice");
  exchange({&one});
  std::string held = holdings(hub.state());
  // The hub's door and mailer move to another machine: a new tree with
  // other paths, the same address, port and keys; its LEAGUE directory
  // copied, its old spool and outbound left behind.
  hub.stop();
  System moved;
  build(moved, "hub", "21:1/100", "21.1.100.0", "The Hub", hub.port);
  configure(moved);
  copytree(hub.door("LEAGUE"), moved.door("LEAGUE"));
  moved.key = hub.key;
  settle(moved);
  moved.start();
  at = &moved;
  appendgame(one, 50, "2027-01-04 09:00", "Bob");
  exchange({&one});
  std::string now = holdings(moved.state());
  EXPECT_NE(now.find(" Alice\n"), std::string::npos) << now;
  EXPECT_NE(now.find(" Bob\n"), std::string::npos) << now;
  EXPECT_NE(one.table().find(" Bob\n"), std::string::npos) << one.table();
  EXPECT_NE(held, now);
}

TEST_F(League, AMemberRestoredFromABackupLosesAndDoublesNothing) {
  hub.start();
  one.start();
  appendgame(one, 40, "2027-01-03 10:00", "Alice");
  exchange({&one});
  // Bob's game waits to be sent when the backup is taken; after it, two
  // exchanges send Bob's and Carol's.
  appendgame(one, 50, "2027-01-03 11:00", "Bob");
  copytree(one.door("LEAGUE"), one.tree.path("backup"));
  exchange({&one});
  appendgame(one, 60, "2027-01-03 12:00", "Carol");
  exchange({&one});
  std::string held = holdings(hub.state());
  copytree(one.tree.path("backup"), one.door("LEAGUE"));
  // Played after the restore: Dave. The packet again holds Bob's game,
  // and its number is one the hub has.
  appendgame(one, 70, "2027-01-04 09:00", "Dave");
  exchange({&one});
  EXPECT_NE(hub.log().find("merged: its member numbers again from a backup"), std::string::npos)
      << hub.log();
  EXPECT_NE(one.log().find("does not remember making"), std::string::npos) << one.log();
  std::string now = holdings(hub.state());
  EXPECT_NE(now.find("21:1/101 50 2027-01-03 11:00 1 "), std::string::npos) << now;  // Bob once
  EXPECT_NE(now.find("21:1/101 70 2027-01-04 09:00 1 "), std::string::npos) << now;
  EXPECT_NE(now.find("bbs 21:1/101 "), std::string::npos);
  EXPECT_NE(now.find(" 4 4 220 BBS One\n"), std::string::npos) << now;
  // Numbered on from the hub's: the next packet is merged as the next.
  appendgame(one, 10, "2027-01-04 10:00", "Erin");
  exchange({&one});
  EXPECT_NE(hub.log().find("Packet 4 from 21:1/101 (BBS One) merged: 1 game"), std::string::npos)
      << hub.log();
  EXPECT_NE(held, now);
}

TEST_F(League, ARefusedPacketDoesNotHoldUpTheLaterOnes) {
  hub.start();
  one.start();
  appendgame(one, 40, "2027-01-03 10:00", "Alice");
  ASSERT_EQ(one.league("export"), 0) << one.log();
  ASSERT_TRUE(waituntil([&] { return hub.inbox(one).size() == 1; }));
  // Damaged on the way.
  std::string name = hub.inbox(one)[0], bytes = slurp(hub.ftn("inb/" + name));
  bytes[bytes.find("Alice")] = 'E';
  spit(hub.ftn("inb/" + name), bytes);
  appendgame(one, 50, "2027-01-03 11:00", "Bob");
  ASSERT_EQ(one.league("export"), 0) << one.log();
  ASSERT_TRUE(waituntil([&] { return hub.inbox(one).size() == 2; }));
  std::string out;
  EXPECT_EQ(hub.league("hub", &out), 2) << hub.log();
  EXPECT_NE(hub.log().find("Packet 2 from 21:1/101 waits for packet 1"), std::string::npos);
  // The status says what waits and what mends it, and exits as a run that
  // found something stuck.
  EXPECT_EQ(runin(hub.tree.doordir(), {MINDLOT_BIN, "league", "status"}, &out), 3);
  EXPECT_NE(out.find("1 packet from 2 waits for packet 1: on 21:1/101 run `mindlot league resend`"),
            std::string::npos)
      << out;
  // The member learns from the table what the hub lacks, and sends it again.
  ASSERT_TRUE(waituntil([&] { return !one.inbox(hub).empty(); }));
  ASSERT_EQ(one.league("import"), 0) << one.log();
  EXPECT_NE(one.log().find("Packet 1 sent again"), std::string::npos) << one.log();
  ASSERT_TRUE(waituntil([&] { return hub.inbox(one).size() == 2; }));
  ASSERT_EQ(hub.league("hub", &out), 0) << hub.log();
  std::string now = holdings(hub.state());
  EXPECT_NE(now.find(" Alice\n"), std::string::npos) << now;
  EXPECT_NE(now.find(" Bob\n"), std::string::npos) << now;
}

TEST_F(League, ATableEditedOnTheWayOrSignedByAnotherKeyIsRefused) {
  hub.start();
  one.start();
  appendgame(one, 40, "2027-01-03 10:00", "Alice");
  ASSERT_EQ(one.league("export"), 0);
  ASSERT_TRUE(waituntil([&] { return hub.inbox(one).size() == 1; }));
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  ASSERT_TRUE(waituntil([&] { return !one.inbox(hub).empty(); }));
  std::string name = one.inbox(hub)[0], good = slurp(one.ftn("inb/" + name));
  // The score raised and the end line made again: only the signature shows it.
  LeagueTable t;
  Failure err;
  size_t body = leagueunsigned(good.data(), good.size());
  ASSERT_TRUE(readtable(good.data(), body, &t, &err)) << err.text;
  ASSERT_FALSE(t.best.empty());
  t.best[0].game.score = 99;
  LeagueBuf edited;
  writetable(t, edited);
  spit(one.ftn("inb/" + name), std::string(edited.bytes.get(), edited.len) + good.substr(body));
  std::string out;
  EXPECT_EQ(one.league("import", &out), 2) << out;
  EXPECT_NE(out.find("refused: forged or altered"), std::string::npos) << out;
  EXPECT_FALSE(one.tree.exists("door/LEAGUE/TABLE.DAT"));
  // Signed by member two's key instead of the hub's.
  std::string hex = two.tree.read("door/LEAGUE/SECRET.KEY");
  uint8_t sk[SIGN_SECRET_SIZE];
  ASSERT_TRUE(parsekey(hex.data(), 2 * SIGN_SECRET_SIZE, sk, sizeof sk));
  LeagueBuf other;
  other.bytes.reset(new char[body]);
  memcpy(other.bytes.get(), good.data(), body);
  other.len = other.cap = body;
  ASSERT_TRUE(leaguesign(other, sk));
  spit(one.ftn("inb/" + name), std::string(other.bytes.get(), other.len));
  EXPECT_EQ(one.league("import", &out), 2) << out;
  EXPECT_FALSE(one.tree.exists("door/LEAGUE/TABLE.DAT"));
  EXPECT_EQ(files(one.door("LEAGUE/BAD")).size(), 2u);
  // The table as the hub signed it is taken.
  spit(one.ftn("inb/" + name), good);
  EXPECT_EQ(one.league("import", &out), 0) << out;
  EXPECT_TRUE(one.tree.exists("door/LEAGUE/TABLE.DAT"));
}

// Every mistake of the set-up named at the first run with what to do, the
// run's exit status not 0, nothing made in a mistyped directory's place.
TEST_F(League, MistakesAreNamedAtTheFirstRun) {
  std::string ini = one.tree.read("door/MINDLOT.INI"), hubini = hub.tree.read("door/MINDLOT.INI");
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct {
    const char* what;
    System* s;
    std::string ini;
    const char* command;
    const char* says;
  } const kCases[] = {
      {"a mistyped outbound", &one, with(ini, "ftn/outb", "ftn/outbx"), "export",
       "outbx is not a directory (it does not exist): give the mailer's directory"},
      {"a mistyped inbound", &one, with(ini, "ftn/inb", "ftn/inbx"), "import",
       "inbx is not a directory (it does not exist): give the mailer's directory"},
      {"a member without its key", &hub, with(hubini, ", 21:1/102 " + two.key, ", 21:1/102"), "hub",
       "league_members gives no key for 21:1/102: add the key that `mindlot league keys` "
       "shows on 21:1/102"},
      {"a member without the hub's key", &one, with(ini, "league_hub_key", "#league_hub_key"),
       "run", "league_hub_key must be set"},
  };
  for (const auto& c : kCases) {
    c.s->tree.write("door/MINDLOT.INI", c.ini);
    std::string out;
    EXPECT_EQ(c.s->league(c.command, &out), 1) << c.what;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << c.what;
    c.s->tree.write("door/MINDLOT.INI", c.s == &hub ? hubini : ini);
  }
  EXPECT_FALSE(one.tree.exists("ftn/outbx"));
  EXPECT_FALSE(one.tree.exists("ftn/inbx"));
  std::string out;
  // An inbound the league may read but not empty (Debian's binkd makes its
  // inbound 0755 for its own user): named at once, where it used to take
  // the same table or packet again at every run without a word. Run as
  // nobody, whom the modes hold back (root writes anywhere).
  if (geteuid() == 0) {
    std::string inbound = one.tree.path("ftn/inb");
    for (const std::string& dir : {one.tree.root, one.tree.path("ftn"), one.tree.doordir(),
                                   one.door("LEAGUE"), one.tree.path("ftn/outb")})
      chmod(dir.c_str(), 0777);
    chmod(one.door("MINDLOT.INI").c_str(), 0644);
    chmod(inbound.c_str(), 0755);
    runin(one.tree.doordir(),
          {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", MINDLOT_BIN,
           "league", "import"},
          &out);
    EXPECT_NE(out.find("league_inbound " + inbound +
                       " cannot be written (Permission denied): the league makes and removes its "
                       "files there"),
              std::string::npos)
        << out;
    chmod(inbound.c_str(), 0770);
  }
  // The secret key missing, or open to others.
  std::string key = one.tree.read("door/LEAGUE/SECRET.KEY");
  unlink(one.door("LEAGUE/SECRET.KEY").c_str());
  EXPECT_EQ(one.league("export", &out), 1);
  EXPECT_NE(out.find("LEAGUE/SECRET.KEY is missing: make this system's key pair with `mindlot "
                     "league keys`"),
            std::string::npos)
      << out;
  one.tree.write("door/LEAGUE/SECRET.KEY", key);
  chmod(one.door("LEAGUE/SECRET.KEY").c_str(), 0640);
  EXPECT_EQ(one.league("export", &out), 1);
  EXPECT_NE(out.find("may be read by others (mode 640): chmod 600 LEAGUE/SECRET.KEY"),
            std::string::npos)
      << out;
  chmod(one.door("LEAGUE/SECRET.KEY").c_str(), 0600);
  // keys again shows the same public key; it makes a new pair only when asked.
  ASSERT_EQ(one.league("keys", &out), 0);
  EXPECT_NE(out.find(one.key), std::string::npos) << out;
  EXPECT_EQ(out.find(key.substr(0, 64)), std::string::npos) << "the secret key shown";

  // A packet the mailer has not taken for two hours (no link for the hub
  // in its configuration, or no mailer running).
  appendgame(one, 30, "2027-01-03 09:00", "Bob");
  ASSERT_EQ(one.league("export", &out), 0) << out;
  std::vector<std::string> spooled = files(one.spool());
  ASSERT_EQ(spooled.size(), 1u);
  struct timeval old[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
  ASSERT_EQ(utimes((one.spool() + "/" + spooled[0]).c_str(), old), 0);
  EXPECT_EQ(one.league("export", &out), 3) << out;
  EXPECT_NE(out.find(spooled[0] + " has waited 120 minutes for the mailer: has its configuration "
                                  "a node line for 21:1/100 (binkd.conf), and is it running?"),
            std::string::npos)
      << out;
  unlink((one.spool() + "/" + spooled[0]).c_str());

  // A busy flag left by a process that is gone: named as such, the run
  // stuck (3) with one line on standard error, also under --quiet.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  one.tree.write("ftn/outb/00010064.bsy", std::to_string(gone) + "\n");
  appendgame(one, 40, "2027-01-03 10:00", "Alice");
  EXPECT_EQ(runin(one.tree.doordir(), {MINDLOT_BIN, "league", "export", "--quiet"}, &out), 3);
  EXPECT_NE(out.find("mindlot league: 0 files refused"), std::string::npos) << out;
  EXPECT_NE(one.log().find("00010064.bsy is held by process " + std::to_string(gone) +
                           ", which is no longer running"),
            std::string::npos)
      << one.log();
}

// With league_mailer_config the run reads binkd.conf and the files it
// includes, and names at once a system this one trades with that has no
// node line there, with the line to add; without the setting nothing is
// read.
TEST_F(League, ALinkMissingFromTheMailersConfigurationIsNamedAtTheFirstRun) {
  std::string ini = hub.tree.read("door/MINDLOT.INI"), conf = hub.tree.read("binkd.conf");
  auto set = [](System& s, const std::string& ini, const std::string& path) {
    s.tree.write("door/MINDLOT.INI", ini + "league_mailer_config = " + path + "\n");
  };
  set(hub, ini, hub.tree.path("binkd.conf"));
  std::string out;
  ASSERT_EQ(hub.league("hub", &out), 0) << out;
  // Member two's node line moved to an included file (relative to the
  // including one) is a link still; taken out, it is named.
  size_t at = conf.find("node 21:1/102");
  ASSERT_NE(at, std::string::npos) << conf;
  std::string line = conf.substr(at, conf.find('\n', at) + 1 - at);
  std::string without = conf;
  without.erase(at, line.size());
  hub.tree.write("binkd.conf", without + "include links/two.inc\n");
  mkdir(hub.tree.path("links").c_str(), 0770);
  hub.tree.write("links/two.inc", "# member two\n" + line);
  ASSERT_EQ(hub.league("hub", &out), 0) << out;
  // A file that includes itself ends: once past 64 files it says so, once.
  hub.tree.write("binkd.conf",
                 without + "include links/two.inc\ninclude binkd.conf\ninclude binkd.conf\n");
  ASSERT_EQ(hub.league("hub", &out), 0) << out;
  EXPECT_EQ(occurrences(out, "is not read: more than 64 files are included"), 1u) << out;
  hub.tree.write("binkd.conf", without + "include links/two.inc\n");
  hub.tree.write("links/two.inc", "# member two, not yet\n");
  const std::string says =
      " has no node line for 21:1/102: add `node 21:1/102 HOST PASSWORD` (its host and the "
      "session password agreed with its sysop) and restart the mailer";
  EXPECT_EQ(hub.league("hub", &out), 3) << out;
  EXPECT_NE(out.find(hub.tree.path("binkd.conf") + says), std::string::npos) << out;
  EXPECT_EQ(out.find("21:1/101:"), std::string::npos) << out;
  EXPECT_EQ(runin(hub.tree.doordir(), {MINDLOT_BIN, "league", "status"}, &out), 3);
  EXPECT_NE(out.find(says), std::string::npos) << out;
  // On a member: the hub. A file that is not there is a setting to mend.
  std::string oneini = one.tree.read("door/MINDLOT.INI"), oneconf = one.tree.read("binkd.conf");
  one.tree.write("binkd.conf", oneconf.substr(0, oneconf.find("node 21:1/100")));
  set(one, oneini, one.tree.path("binkd.conf"));
  appendgame(one, 30, "2027-01-03 09:00", "Bob");
  EXPECT_EQ(one.league("run", &out), 3) << out;
  EXPECT_NE(out.find("has no node line for 21:1/100: add `node 21:1/100 HOST PASSWORD`"),
            std::string::npos)
      << out;
  // A list of links that a passwords line names is read as node lines are.
  one.tree.write("binkd.conf",
                 oneconf.substr(0, oneconf.find("node 21:1/100")) + "passwords links.lst\n");
  one.tree.write("links.lst", "21:1/100 pw-one\n");
  EXPECT_EQ(one.league("run", &out), 0) << out;
  set(one, oneini, one.tree.path("binkd.cfg"));
  EXPECT_EQ(one.league("run", &out), 1) << out;
  EXPECT_NE(out.find("league_mailer_config " + one.tree.path("binkd.cfg") +
                     " cannot be read (it does not exist): give the mailer's configuration file"),
            std::string::npos)
      << out;
  // Without the setting the configuration is not read.
  one.tree.write("door/MINDLOT.INI", oneini);
  EXPECT_EQ(one.league("run", &out), 0) << out;
}

// A hub whose state holds 100,000 callers, made by the league's own merge
// and writer: member two's 98,000 and member one's 2,000, from games the
// hub took before (no packet numbers, so the members' packets go on from 1).
std::string bigstate() {
  LeagueTable t{};
  snprintf(t.league, sizeof t.league, "Loopback League");
  parseftn("21:1/100", 8, &t.hub);
  t.seq = 5;
  t.made = DateTime{2027, 1, 3, 0, 0, 0};
  t.top = 10;
  DateTime today;
  leaguetime(time(nullptr), &today);
  seasonname(LEAGUE_SEASON_NONE, today, t.season, sizeof t.season);
  const LeagueLimits lim{12, 10, 5};
  for (auto [from, bbs, callers] :
       {std::tuple{"21:1/101", "BBS One", 2000}, std::tuple{"21:1/102", "BBS Two", 98000}}) {
    LeaguePacket p{};
    snprintf(p.league, sizeof p.league, "%s", t.league);
    parseftn(from, strlen(from), &p.from);
    p.to = t.hub;
    snprintf(p.bbs, sizeof p.bbs, "%s", bbs);
    for (int c = 0; c < callers; c++) {
      LeagueGame g{c % 100, 2027, 1, 2, static_cast<uint8_t>(c % 24), static_cast<uint8_t>(c % 60),
                   1,       0,    {}};
      snprintf(g.name, sizeof g.name, "Caller %d", c);
      p.games.push_back(g);
    }
    addbbs(t, p.from, bbs);
    LeagueMerged m = mergepacket(t, p, lim);
    EXPECT_EQ(m.counted, static_cast<uint32_t>(callers));
  }
  ranktable(t);
  LeagueBuf b;
  writetable(t, b);
  EXPECT_FALSE(b.failed);
  return std::string(b.bytes.get(), b.len);
}

// A league of 100,000 callers: one exchange through the mailer, and the
// member's table holds its own callers' rows, the best games and the
// standings, far smaller than the hub's state; its door reads it.
TEST_F(League, ALeagueOf100000CallersSendsEachMemberItsOwnRows) {
  std::string state = bigstate();
  hub.tree.write("door/LEAGUE/HUB.DAT", state);
  appendgame(one, 102, "2027-01-03 09:00", "Alice");
  hub.start();
  one.start();
  exchange({&one});
  EXPECT_NE(hub.state().find("\ncallers 100001\n"), std::string::npos);
  EXPECT_EQ(occurrences(hub.state(), "\nplayer "), 100001u);
  std::string table = one.table();
  EXPECT_EQ(occurrences(table, "\nplayer 21:1/101 "), 2001u);
  EXPECT_EQ(occurrences(table, "\nplayer "), 2001u);
  EXPECT_NE(table.find("\ncallers 100001\n"), std::string::npos);
  EXPECT_EQ(occurrences(table, "\nbest "), 10u);
  EXPECT_EQ(occurrences(table, "\nbbs "), 3u);
  EXPECT_NE(table.find("\nplayer 21:1/101 102 2027-01-03 09:00 1 1 0 Alice\n"), std::string::npos);
  EXPECT_LT(table.size() * 20, hub.state().size()) << table.size() << " of " << state.size();
  std::string out;
  ASSERT_EQ(runin(one.tree.doordir(), {MINDLOT_BIN, "scores", "--plain"}, &out), 0);
  EXPECT_NE(out.find(row("Alice", 102, "BBS One")), std::string::npos) << out;
  EXPECT_NE(out.find("BBS standings"), std::string::npos) << out;
  EXPECT_NE(out.find("BBS Two"), std::string::npos) << out;
  // A game's end on the member shows the caller's place among them all.
  std::string screen;
  long lost = 0;
  ASSERT_TRUE(playgame(one, "Alice", 1, false, &lost, &screen)) << screen;
  EXPECT_NE(screen.find("Your best in the league: 102, place 1 of 100001."), std::string::npos)
      << screen;
}

// The hub is also the member's uplink: its ordinary netmail reaches the
// member's secure inbound in the same sessions as the league's table, and
// Debian's crashmail tosses it from there untouched by the league.
TEST_F(League, TheHubsNetmailIsTossedFromTheSameInboundUntouched) {
  ASSERT_TRUE(haveprogram("crashmail")) << "crashmail is missing: scripts/deps installs it";
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  std::string text = hub.tree.path("news.txt");
  spit(text, "The league's season starts on Monday.\n");
  mkdir(hub.tree.path("cw").c_str(), 0770);
  std::string out;
  ASSERT_EQ(runin(hub.tree.path(""),
                  {"/usr/bin/crashwrite", "DIR", hub.tree.path("cw"), "FROMNAME", "Hub Sysop",
                   "FROMADDR", "21:1/100", "TONAME", "Sysop", "TOADDR", "21:1/101", "SUBJECT",
                   "League news", "TEXT", text},
                  &out),
            0)
      << out;
  ASSERT_EQ(files(hub.tree.path("cw")).size(), 1u);
  std::string pkt = slurp(hub.tree.path("cw/" + files(hub.tree.path("cw"))[0]));
  // Netmail for 21:1/101 in the hub's outbound, as its tosser leaves it.
  spit(hub.ftn("outb/00010065.out"), pkt);
  hub.start();
  one.start();
  std::string mail;
  ASSERT_TRUE(waituntil([&] {
    bool table = false;
    for (const std::string& f : files(one.ftn("inb"))) {
      if (f.find(".pkt") != std::string::npos) mail = f;
      if (f.find(".MLT") != std::string::npos) table = true;
    }
    return table && !mail.empty();
  })) << hub.tree.read("binkd.log");
  ASSERT_EQ(one.league("import", &out), 0) << out;
  EXPECT_NE(one.log().find("kept"), std::string::npos) << one.log();
  EXPECT_EQ(files(one.ftn("inb")), std::vector<std::string>{mail});
  EXPECT_EQ(slurp(one.ftn("inb/" + mail)), pkt);
  // The member's tosser, configured as a sysop would beside the mailer.
  for (const char* dir : {"msg", "msg/netmail", "msg/bad", "cmtmp"})
    mkdir(one.tree.path(dir).c_str(), 0770);
  std::string prefs = "SYSOP \"Sysop\"\nLOGFILE \"" + one.tree.path("crashmail.log") +
                      "\"\nLOGLEVEL 5\nDUPEFILE \"" + one.tree.path("crashmail.dupes") +
                      "\" 200\nSTATSFILE \"" + one.tree.path("crashmail.stats") + "\"\nINBOUND \"" +
                      one.ftn("inb") + "\"\nOUTBOUND \"" + one.ftn("outb") + "\"\nTEMPDIR \"" +
                      one.tree.path("cmtmp") + "\"\nCREATEPKTDIR \"" + one.tree.path("cmtmp") +
                      "\"\nPACKETDIR \"" + one.tree.path("cmtmp") +
                      "\"\nDEFAULTZONE 21\nAKA 21:1/101\nNODE 21:1/100 \"\" \"\"\n"
                      "NETMAIL \"NETMAIL\" 21:1/101 MSG \"" +
                      one.tree.path("msg/netmail") + "\"\nAREA \"BAD\" 21:1/101 MSG \"" +
                      one.tree.path("msg/bad") + "\"\n";
  spit(one.tree.path("crashmail.prefs"), prefs);
  ASSERT_EQ(
      runin(one.tree.path(""),
            {"/usr/bin/crashmail", "SETTINGS", one.tree.path("crashmail.prefs"), "TOSS"}, &out),
      0)
      << out;
  EXPECT_TRUE(files(one.ftn("inb")).empty()) << out;
  std::vector<std::string> msgs = files(one.tree.path("msg/netmail"));
  ASSERT_EQ(msgs.size(), 1u) << out;
  std::string msg = slurp(one.tree.path("msg/netmail/" + msgs[0]));
  EXPECT_NE(msg.find("League news"), std::string::npos);
  EXPECT_NE(msg.find("The league's season starts on Monday."), std::string::npos);
  EXPECT_TRUE(files(one.tree.path("msg/bad")).empty());
}

// A member's packets carried to the hub's inbound by hand, as the mailer
// would carry them.
void deliver(const System& from, const System& to) {
  for (const std::string& f : files(from.spool()))
    if (f.find(".MLP") != std::string::npos) {
      spit(to.ftn("inb/" + f), slurp(from.spool() + "/" + f));
      unlink((from.spool() + "/" + f).c_str());
    }
}

TEST_F(League, TheHubsSysopRemovesACallerAGameAndAMemberAndTheyStayRemoved) {
  appendgame(one, 40, "2027-01-03 10:00", "Mallory");
  appendgame(one, 30, "2027-01-03 10:01", "Alice");
  appendgame(two, 20, "2027-01-03 10:02", "Carol");
  for (System* m : {&one, &two}) {
    ASSERT_EQ(m->league("export"), 0) << m->log();
    deliver(*m, hub);
  }
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  ASSERT_NE(hub.state().find(" Mallory\n"), std::string::npos);
  std::string out;
  ASSERT_EQ(
      runin(hub.tree.doordir(), {MINDLOT_BIN, "league", "remove", "21:1/101", "Mallory"}, &out), 0)
      << out;
  EXPECT_EQ(hub.state().find("Mallory"), std::string::npos) << hub.state();
  EXPECT_NE(hub.state().find("\nbbs 21:1/101 1 "), std::string::npos);
  EXPECT_NE(holdings(hub.state()).find(" 1 1 30 BBS One\n"), std::string::npos)
      << holdings(hub.state());
  // The caller's later games, in any letter case, stay out.
  appendgame(one, 45, "2027-01-04 10:00", "MALLORY");
  ASSERT_EQ(one.league("export"), 0);
  deliver(one, hub);
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  EXPECT_EQ(hub.state().find("MALLORY"), std::string::npos) << hub.state();
  // One game removed: Alice's best, which takes her row with it until her
  // next game; the same game sent again stays out.
  appendgame(one, 35, "2027-01-04 10:03", "Alice");
  ASSERT_EQ(one.league("export"), 0);
  deliver(one, hub);
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  ASSERT_NE(hub.state().find(" 35 2027-01-04 10:03 "), std::string::npos) << hub.state();
  ASSERT_EQ(
      runin(hub.tree.doordir(),
            {MINDLOT_BIN, "league", "remove", "21:1/101", "Alice", "2027-01-04", "10:03"}, &out),
      0)
      << out;
  EXPECT_EQ(hub.state().find(" 35 2027-01-04 10:03 "), std::string::npos) << hub.state();
  EXPECT_EQ(hub.state().find("\nplayer 21:1/101 "), std::string::npos) << hub.state();
  appendgame(one, 35, "2027-01-04 10:03", "Alice");  // the same game, as a restored member sends it
  appendgame(one, 20, "2027-01-04 11:00", "Alice");
  ASSERT_EQ(one.league("export"), 0);
  deliver(one, hub);
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  EXPECT_NE(hub.state().find("\nplayer 21:1/101 20 2027-01-04 11:00 "), std::string::npos)
      << hub.state();
  EXPECT_EQ(hub.state().find(" 35 2027-01-04 10:03 "), std::string::npos);

  // A member taken out of league_members leaves the table, and its later
  // packets are refused.
  std::string ini = hub.tree.read("door/MINDLOT.INI");
  ini.replace(ini.find(", 21:1/102 " + two.key), 11 + two.key.size(), "");
  hub.tree.write("door/MINDLOT.INI", ini);
  ASSERT_EQ(hub.league("hub"), 0) << hub.log();
  EXPECT_EQ(hub.state().find("21:1/102"), std::string::npos) << hub.state();
  EXPECT_EQ(hub.state().find("Carol"), std::string::npos);
  appendgame(two, 25, "2027-01-04 10:05", "Dave");
  ASSERT_EQ(two.league("export"), 0);
  deliver(two, hub);
  EXPECT_EQ(hub.league("hub", &out), 2) << out;
  EXPECT_NE(hub.log().find("refused: its sender is no member of the league"), std::string::npos)
      << hub.log();
  EXPECT_EQ(hub.state().find("Dave"), std::string::npos);
}

}  // namespace
