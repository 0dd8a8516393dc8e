// What a sysop runs the real door with: a day of games on several nodes
// (one after the other and at once, played, quit, hung up, idle) leaves a
// log that tells each game's start and end and the bulletins of all three
// forms as `mindlot scores` writes them after each game; a start-up
// failure reaches standard error once, also where standard error is the
// caller's terminal; and a host that listens has the door connect to its
// port (`--connect`) and play over it in raw bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kit/fake.h"
#include "kit/hosttree.h"
#include "kit/pty.h"
#include "kit/telnet.h"
#include "platform/platform.h"
#include "session/sysdrop.h"

namespace {

bool has(const std::string& s, const std::string& what) {
  return s.find(what) != std::string::npos;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The door in dir, its standard output and error each kept.
int runpiped(const std::vector<std::string>& args, const std::string& dir, std::string* out,
             std::string* err) {
  std::vector<std::string> argv = {MINDLOT_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return ::runpiped(argv, dir, out, err);
}

// A door on nodes 1 to 8 in a door directory made by mindlot setup (the
// shipped pack, the log and a bulletin on), played by callers without
// ANSI, with two more bulletins and a score list set and the inactivity
// limits short.
class Sysop : public ::testing::Test {
 protected:
  HostTree tree{8};
  void SetUp() override {
    std::vector<std::string> names;
    for (int n = 1; n <= 8; n++) names.push_back("Caller " + std::to_string(n));
    tree.users(names);
    chmod(tree.path("data/USER/NAME.DAT").c_str(), 0660);  // as a host should keep it
    // The door directory as a sysop makes it: mindlot setup with the
    // shipped pack, then MINDLOT.INI edited.
    std::filesystem::remove_all(tree.doordir());
    std::string out, err;
    ASSERT_EQ(::runpiped({MINDLOT_BIN, "setup", tree.doordir()}, tree.root, &out, &err), 0)
        << out << err;
    std::string ini = tree.read("door/MINDLOT.INI");
    const struct {
      const char* was;
      const char* now;
    } kEdits[] = {
        {"\nscore_list = 0\n", "\nscore_list = 5\n"},
        {"\nidle_warn = 240\n", "\nidle_warn = 1\n"},
        {"\nidle_end = 300\n", "\nidle_end = 2\n"},
        {"\nbulletin = SCORES.ANS ansi\n",
         "\nbulletin = SCORES.ANS ansi\nbulletin = SCORES.TXT plain\nbulletin = scores.html "
         "html\n"},
    };
    for (const auto& e : kEdits) {
      size_t at = ini.find(e.was);
      ASSERT_NE(at, std::string::npos) << e.was << " in\n" << ini;
      ini.replace(at, strlen(e.was), e.now);
    }
    ASSERT_TRUE(has(ini, "\nlog = mindlot.log\n")) << ini;
    tree.write("door/MINDLOT.INI", ini);
  }
  void drop(int node, int remote_port = 0) {
    Drop d;
    d.node_num = node;
    d.node_count = 8;
    d.user_number = node;
    d.user_name = "Caller " + std::to_string(node);
    d.ansi = "N";
    d.remote_port = remote_port;
    tree.drop(d);
  }
  std::unique_ptr<Terminal> start(int node) {
    auto t = std::make_unique<Terminal>();
    EXPECT_TRUE(t->start({MINDLOT_BIN, tree.nodedir(node)}, tree.doordir()));
    return t;
  }
  // A whole game: no instructions, the first answer wrong (no bonus), the
  // rest right where the bits say, then the closing pause.
  static void play(Terminal& t, unsigned bits) {
    ASSERT_TRUE(t.waitfor("Will you be needing instructions")) << t.text();
    std::string k = "\r2";
    for (int i = 1; i < 10; i++) k += (bits >> i) & 1 ? "1" : "2";
    t.type(k + "\r");
  }
  std::string log() const { return tree.read("door/mindlot.log"); }
  // Each bulletin is what `mindlot scores` writes in its form now.
  void bulletinsarecurrent() {
    const struct {
      const char* file;
      const char* option;
    } kForms[] = {{"SCORES.ANS", "--ansi"}, {"SCORES.TXT", "--plain"}, {"scores.html", "--html"}};
    for (const auto& f : kForms) {
      std::string out, err;
      ASSERT_EQ(runpiped({"scores", f.option}, tree.doordir(), &out, &err), 0) << err;
      EXPECT_EQ(tree.read(std::string("door/") + f.file), out) << f.file;
    }
  }
};

TEST_F(Sysop, ADayOfGamesLeavesTheLogAndCurrentBulletins) {
  // Node 1 plays a whole game.
  drop(1);
  auto t = start(1);
  play(*t, 0x3FE);
  ASSERT_EQ(t->wait(), 0) << t->text();
  EXPECT_TRUE(has(tree.read("door/SCORES.TXT"), "  1.  Caller 1 ")) << tree.read("door/SCORES.TXT");
  bulletinsarecurrent();

  // Node 2 quits, node 3 hangs up at a question, node 4 lets it wait.
  drop(2);
  t = start(2);
  ASSERT_TRUE(t->waitfor("Will you be needing instructions")) << t->text();
  t->type("\rq");
  EXPECT_EQ(t->wait(), 255);
  drop(3, 1);
  t = start(3);
  ASSERT_TRUE(t->waitfor("Will you be needing instructions")) << t->text();
  t->type("\r1");
  ASSERT_TRUE(t->waitfor("Quit:")) << t->text();
  t->hangup();
  EXPECT_EQ(t->wait(), 0);
  drop(4);
  t = start(4);
  ASSERT_TRUE(t->waitfor("Inactive too long.", 5000)) << t->text();
  EXPECT_EQ(t->wait(), 0);

  // Nodes 5 to 8 end their games at the same moment.
  std::vector<std::unique_ptr<Terminal>> crowd;
  for (int n = 5; n <= 8; n++) {
    drop(n);
    crowd.push_back(start(n));
  }
  for (auto& c : crowd) ASSERT_TRUE(c->waitfor("Will you be needing instructions")) << c->text();
  for (auto& c : crowd) play(*c, 0x3FE);
  for (auto& c : crowd) EXPECT_EQ(c->wait(), 0) << c->text();
  bulletinsarecurrent();
  std::string page = tree.read("door/scores.html");
  for (int n : {1, 5, 6, 7, 8})
    EXPECT_TRUE(has(page, "class=\"name\">Caller " + std::to_string(n) + "</th>")) << page;

  // A start-up failure: a node directory with no drop file.
  std::string out, err;
  EXPECT_EQ(runpiped({tree.path("node9")}, tree.doordir(), &out, &err), 1);

  std::vector<std::string> l = lines(log());
  const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  const std::regex start(stamp +
                         "node ([1-8]) start user=([1-8]) name=\"Caller ([1-8])\" drop=XTRN.DAT");
  const std::regex end(stamp +
                       "node ([1-8]) end user=([1-8]) name=\"Caller [1-8]\" how=([a-z-]+) "
                       "score=(-?[0-9]+) questions=([0-9]+) bonus=- high=(yes|no)");
  int starts = 0;
  std::vector<long> highs;
  std::map<int, std::string> how;
  std::map<int, long> score;
  for (const std::string& line : l) {
    std::smatch m;
    if (std::regex_match(line, m, start)) {
      EXPECT_EQ(m[1], m[2]);
      EXPECT_EQ(m[2], m[3]);
      starts++;
    } else if (std::regex_match(line, m, end)) {
      EXPECT_EQ(m[1], m[2]);
      how[std::stoi(m[1])] = m[3].str() + " " + m[5].str();
      score[std::stoi(m[1])] = std::stol(m[4]);
      if (m[6] == "yes") highs.push_back(std::stol(m[4]));
    } else {
      EXPECT_TRUE(std::regex_match(
          line,
          std::regex(stamp + "node - failed message=\"Can't open " + tree.path("node9") +
                     "/XTRN.DAT; " + tree.path("node9") +
                     "/: no such directory, so no XTRN.DAT, DOOR32.SYS or DOOR.SYS\" file=\"" +
                     tree.path("node9") + "/XTRN.DAT\" cwd=\"" + tree.doordir() + "\"")))
          << line;
    }
  }
  EXPECT_EQ(starts, 8) << log();
  // The best game set the high score (games that end at once are logged
  // in the order they end, not the order they set it).
  ASSERT_FALSE(highs.empty()) << log();
  long best = *std::max_element(highs.begin(), highs.end());
  EXPECT_TRUE(has(tree.read("door/MINDLOT.DAT"), "\r\n" + std::to_string(best) + "\r\n"))
      << tree.read("door/MINDLOT.DAT");
  for (const auto& [node, h] : how)
    if (h.starts_with("played")) {
      EXPECT_LE(score[node], best) << log();
    }
  std::map<int, std::string> expected = {{1, "played 10"}, {2, "quit 0"},    {3, "hang-up 1"},
                                         {4, "idle 0"},    {5, "played 10"}, {6, "played 10"},
                                         {7, "played 10"}, {8, "played 10"}};
  EXPECT_EQ(how, expected) << log();
  EXPECT_EQ(l.size(), 17u) << log();
}

// Standard error has a start-up failure for a host that keeps it; where it
// is the caller's own terminal the caller reads the message once.
TEST_F(Sysop, AStartUpFailureOnStandardErrorOnce) {
  tree.remove("door/MINDLOT.CFG");
  drop(1);
  std::string out, err;
  EXPECT_EQ(runpiped({tree.nodedir(1)}, tree.doordir(), &out, &err), 1);
  EXPECT_EQ(out, "Error opening MINDLOT.CFG\r\r\n\r\r\nMINDLOT.CFG: file not found\r\r\n");
  EXPECT_EQ(err, "mindlot: Error opening MINDLOT.CFG: file not found (file " + tree.doordir() +
                     "/MINDLOT.CFG; working directory " + tree.doordir() + ")\n");
  auto t = start(1);
  EXPECT_EQ(t->wait(), 1);
  std::string screen = t->text();
  EXPECT_EQ(screen.find("Error opening MINDLOT.CFG"), screen.rfind("Error opening MINDLOT.CFG"))
      << screen;
  EXPECT_TRUE(screen.starts_with("Error opening MINDLOT.CFG\n")) << screen;
}

// A listening host: the door connects to 127.0.0.1:PORT and plays in raw
// bytes there, its own terminal untouched; a dropped connection is a
// hang-up.
TEST_F(Sysop, ConnectsToTheHostsPortAndPlaysOverIt) {
  std::string port;
  int lfd = listenlocal(&port);
  ASSERT_GE(lfd, 0);
  // DOOR32.SYS as that host writes it: comm type 2, handle -1.
  tree.door32(2, "Socket Caller", 5);

  drop(3);
  const struct {
    std::string drop;
    bool hangup;
  } kRuns[] = {{tree.path("node2/door32.sys"), false},
               {tree.path("node2/door32.sys"), true},
               {tree.nodedir(3), false}};  // XTRN.DAT: any host may have the door connect
  for (const auto& [dropfile, hangup] : kRuns) {
    SCOPED_TRACE(dropfile + (hangup ? " hang-up" : " quit"));
    Terminal t;
    ASSERT_TRUE(t.start({MINDLOT_BIN, dropfile, "--connect", port}, tree.doordir()));
    pollfd p = {lfd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    int c = accept(lfd, nullptr, nullptr);
    ASSERT_GE(c, 0);
    std::string got;
    auto waitsock = [&](const std::string& what) {
      long end = nowms() + 10000;
      while (!has(got, what) && nowms() < end) {
        pollfd q = {c, POLLIN, 0};
        if (poll(&q, 1, 200) <= 0) continue;
        char b[4096];
        ssize_t n = read(c, b, sizeof b);
        if (n <= 0) break;
        got.append(b, static_cast<size_t>(n));
      }
      return has(got, what);
    };
    ASSERT_TRUE(waitsock("Will you be needing instructions")) << got;
    EXPECT_FALSE(has(got, "\xff")) << "no telnet commands";
    if (hangup) {
      close(c);
      EXPECT_EQ(t.wait(), 0);
    } else {
      ASSERT_EQ(write(c, "\r", 1), 1);
      ASSERT_TRUE(waitsock("uit: ")) << visible(got);
      ASSERT_EQ(write(c, "q", 1), 1);
      EXPECT_EQ(t.wait(), 255);
      close(c);
    }
    t.pump(100);
    EXPECT_EQ(t.text().find_first_not_of('\n'), std::string::npos)
        << "the door's own terminal stays empty: " << t.text();
  }
  close(lfd);
  std::string l = log();
  EXPECT_TRUE(has(l, " node 2 start user=5 name=\"Socket Caller\" drop=DOOR32.SYS\n")) << l;
  EXPECT_TRUE(has(l, " node 2 end user=5 name=\"Socket Caller\" how=quit ")) << l;
  EXPECT_TRUE(has(l, " node 2 end user=5 name=\"Socket Caller\" how=hang-up ")) << l;
  EXPECT_TRUE(has(l, " node 3 end user=3 name=\"Caller 3\" how=quit ")) << l;

  // Nobody listening: a start-up failure that names the address.
  std::string out, err;
  EXPECT_EQ(
      runpiped({tree.path("node2/door32.sys"), "--connect", port}, tree.doordir(), &out, &err), 1);
  EXPECT_EQ(out, "--connect " + port + ": cannot connect: Connection refused\r\r\n");
  EXPECT_TRUE(has(err, "mindlot: --connect " + port +
                           ": cannot connect: Connection refused (working directory "))
      << err;
}

}  // namespace
