// mindlot setup as a sysop runs it: a new door directory from the build's
// pack, the same directory refreshed after an upgrade with the door's own
// files and the settings left alone, a directory of other files refused,
// the group mode; and the door's start-up refusing a directory it cannot
// write, before the title, instead of losing the game at its end.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "kit/hosttree.h"
#include "kit/pty.h"
#include "kit/telnet.h"
#include "session/settings.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int code;
  std::string screen;
};

Result run(const std::vector<std::string>& argv, const std::string& cwd) {
  Terminal t(24, 200);
  EXPECT_TRUE(t.start(argv, cwd));
  int code = t.wait(20000);
  return {code, t.text()};
}

Result setup(const HostTree& tree, std::vector<std::string> args) {
  args.insert(args.begin(), {MINDLOT_BIN, "setup"});
  return run(args, tree.root);
}

uint32_t modeof(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

gid_t groupof(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_gid;
}

std::string packfile(const std::string& rel) {
  std::string pack = fs::path(MINDLOT_BIN).parent_path() / "door";
  std::ifstream f(pack + "/" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

size_t quecount(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir + "/QUE")) n += e.path().extension() == ".QUE";
  return n;
}

TEST(Setup, MakesADoorDirectoryAndRefreshesItAfterAnUpgrade) {
  HostTree tree(1);
  std::string door = tree.root + "/mindlot";
  Result r = setup(tree, {door});
  ASSERT_EQ(r.code, 0) << r.screen;
  EXPECT_NE(r.screen.find(door + " set up from"), std::string::npos) << r.screen;
  std::string cfg = packfile("MINDLOT.CFG");
  ASSERT_FALSE(cfg.empty());
  EXPECT_EQ(tree.read("mindlot/MINDLOT.CFG"), cfg);
  size_t count = std::stoul(cfg.substr(cfg.find('\n') + 1));
  EXPECT_EQ(quecount(door), count);
  EXPECT_EQ(tree.read("mindlot/QUE/1.QUE"), packfile("QUE/1.QUE"));
  // The settings file is the table's own, at every default, and the door
  // reads it as it is.
  std::string ini = tree.read("mindlot/MINDLOT.INI");
  std::vector<char> expect(defaultsettingstext(nullptr, 0) + 1);
  defaultsettingstext(expect.data(), expect.size());
  EXPECT_EQ(ini, std::string(expect.data()));
  char err[200] = "";
  EXPECT_TRUE(parsesettings("MINDLOT.INI", ini.data(), ini.size(), err, sizeof err)) << err;
  EXPECT_EQ(modeof(door), 0755u);
  EXPECT_EQ(modeof(door + "/QUE"), 0755u);
  EXPECT_EQ(modeof(door + "/RECENT"), 0770u);
  for (const char* f : {"MINDLOT.CFG", "QUE/1.QUE", "MINDLOT.INI"})
    EXPECT_EQ(modeof(door + "/" + f), 0644u) << f;
  // Nobody else may hold a lock of the door's.
  for (const char* f : {"MINDLOT.LCK", "SCORES.LCK", "DAILY.LCK"})
    EXPECT_EQ(modeof(door + "/" + f), 0600u) << f;

  // A door that has been played, a sysop's settings and point value, and
  // an older pack with a question changed and one more file than now.
  const std::pair<const char*, const char*> kKept[] = {
      {"mindlot/MINDLOT.DAT", "Ada\n2026-12-24\n120\n"},
      {"mindlot/SCORES.DAT", "scores\n"},
      {"mindlot/DAILY.DAT", "daily\n"},
      {"mindlot/MINDLOT.INI", "score_list = 10\n"},
  };
  for (const auto& k : kKept) tree.write(k.first, k.second);
  std::string sysops = cfg;
  sysops.replace(sysops.find("\r\n", sysops.find('\n') + 1) + 2, 2, "25");  // line 3
  std::string older = sysops;
  older.replace(older.find('\n') + 1, std::to_string(count).size(), std::to_string(count + 1));
  tree.write("mindlot/MINDLOT.CFG", older);
  tree.write("mindlot/QUE/1.QUE", "an older question\r\n");
  tree.write("mindlot/QUE/" + std::to_string(count + 1) + ".QUE", "gone from the pack\r\n");
  tree.write("mindlot/SETUP.TMP", "left by a setup that was stopped");

  r = setup(tree, {door});
  ASSERT_EQ(r.code, 0) << r.screen;
  EXPECT_NE(r.screen.find("refreshed"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("2 files written"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("1 question files past the new count removed"), std::string::npos)
      << r.screen;
  EXPECT_EQ(tree.read("mindlot/QUE/1.QUE"), packfile("QUE/1.QUE"));
  EXPECT_EQ(quecount(door), count);
  EXPECT_EQ(tree.read("mindlot/MINDLOT.CFG"), sysops);  // the pack's count, the sysop's lines
  for (const auto& k : kKept) EXPECT_EQ(tree.read(k.first), k.second) << k.first;
  EXPECT_FALSE(tree.exists("mindlot/SETUP.TMP"));
}

TEST(Setup, LeavesADirectoryOfOtherFilesAlone) {
  HostTree tree(1);
  // The host tree's own door directory holds what the fixture wrote, and
  // a directory with a stranger's file is any directory given by mistake.
  tree.write("door/NOTES.TXT", "the sysop's notes");
  tree.write("door/QUE/1.QUE", "a question of the fixture's");
  Result r = setup(tree, {tree.doordir()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.screen.find(tree.doordir() + " holds NOTES.TXT, which neither mindlot setup nor "
                                           "the door wrote; nothing was changed."),
            std::string::npos)
      << r.screen;
  EXPECT_EQ(tree.read("door/QUE/1.QUE"), "a question of the fixture's");
  EXPECT_FALSE(tree.exists("door/MINDLOT.INI"));
  tree.remove("door/NOTES.TXT");
  tree.write("door/QUE/README", "");
  r = setup(tree, {tree.doordir()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.screen.find("holds QUE/README"), std::string::npos) << r.screen;
  // A file given as the directory, a link in a file's place.
  r = setup(tree, {tree.path("door/MINDLOT.CFG")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.screen.find("is not a directory"), std::string::npos) << r.screen;
}

// A link planted in the directory by another local user never turns a
// write or a mode onto the file it points to.
TEST(Setup, FollowsNoLink) {
  HostTree tree(1);
  std::string door = tree.root + "/mindlot";
  ASSERT_EQ(setup(tree, {door}).code, 0);
  tree.write("victim", "not the door's");
  ASSERT_EQ(chmod(tree.path("victim").c_str(), 0600), 0);
  for (const char* name : {"MINDLOT.LCK", "SETUP.TMP"}) {
    SCOPED_TRACE(name);
    tree.remove(std::string("mindlot/") + name);
    fs::create_symlink(tree.path("victim"), door + "/" + name);
    tree.write("mindlot/QUE/1.QUE", "changed, so the refresh writes it");
    Result r = setup(tree, {door});
    EXPECT_EQ(tree.read("victim"), "not the door's");
    EXPECT_EQ(modeof(tree.path("victim")), 0600u);
    if (std::string(name) == "SETUP.TMP") {
      // A stale temporary of any kind is removed, the link itself.
      EXPECT_EQ(r.code, 0) << r.screen;
      EXPECT_FALSE(fs::is_symlink(door + "/SETUP.TMP"));
    } else {
      EXPECT_EQ(r.code, 1) << r.screen;
      EXPECT_NE(r.screen.find("MINDLOT.LCK is not a regular file"), std::string::npos) << r.screen;
      tree.remove("mindlot/MINDLOT.LCK");
    }
  }
}

TEST(Setup, AGroupSharesTheDirectory) {
  HostTree tree(1);
  // Root may give any group; another user one of its own.
  struct group* g = getgrgid(geteuid() == 0 ? 65534 : getegid());
  ASSERT_NE(g, nullptr);
  gid_t gid = g->gr_gid;
  std::string door = tree.root + "/mindlot";
  tree.write("mindlot/MINDLOT.DAT", "Ada\n2026-12-24\n120\n");
  tree.write("mindlot/RECENT/1.DAT", "name Ada\r\n7\r\n");
  Result r = setup(tree, {door, "--group", g->gr_name});
  ASSERT_EQ(r.code, 0) << r.screen;
  EXPECT_NE(r.screen.find(std::string("Every user of group ") + g->gr_name), std::string::npos);
  EXPECT_EQ(modeof(door), 02775u);
  EXPECT_EQ(groupof(door), gid);
  EXPECT_EQ(modeof(door + "/RECENT"), 02770u);
  EXPECT_EQ(groupof(door + "/RECENT"), gid);
  for (const char* f :
       {"MINDLOT.DAT", "MINDLOT.LCK", "SCORES.LCK", "DAILY.LCK", "MINDLOT.INI", "RECENT/1.DAT"}) {
    EXPECT_EQ(modeof(door + "/" + f), strcmp(f, "MINDLOT.INI") == 0 ? 0664u : 0660u) << f;
    EXPECT_EQ(groupof(door + "/" + f), gid) << f;
  }
  EXPECT_EQ(modeof(door + "/QUE/1.QUE"), 0644u);
  EXPECT_EQ(groupof(door + "/QUE/1.QUE"), gid);
  EXPECT_EQ(tree.read("mindlot/MINDLOT.DAT"), "Ada\n2026-12-24\n120\n");
  EXPECT_EQ(tree.read("mindlot/RECENT/1.DAT"), "name Ada\r\n7\r\n");
  r = setup(tree, {door, "--group", "no-such-group-here"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.screen.find("there is no group no-such-group-here"), std::string::npos) << r.screen;
}

// The door plays a whole game from a directory setup made, from a
// DOOR32.SYS written as a sysop writes one: every lock file setup made is
// one the door takes (the high score's, the day's, the score list's).
TEST(Setup, TheDoorPlaysInTheDirectoryItMade) {
  HostTree tree(1);
  std::string door = tree.root + "/mindlot";
  Result r = setup(tree, {door});
  ASSERT_EQ(r.code, 0) << r.screen;
  tree.write("mindlot/MINDLOT.INI", "games_per_day = 3\nscore_list = 5\n");
  tree.write("node1/door32.sys", "0\n-1\n0\nMy host 1.0\n1\nAda Lovelace\nAda\n10\n60\n1\n1\n");
  Terminal t;
  ASSERT_TRUE(t.start({MINDLOT_BIN, tree.path("node1/door32.sys")}, door));
  ASSERT_TRUE(t.waitfor("Will you be needing instructions (y/N) ?")) << t.text();
  t.type("n");
  ASSERT_TRUE(answer(t, 1, 10));
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  t.type("\r");
  if (waitcount(t, "uit: ", 11, 500)) t.type("1");
  ASSERT_TRUE(t.waitfor("Mindlot Expert : Ada")) << t.text();
  ASSERT_TRUE(t.waitfor("Best games")) << t.text();
  t.type("\r");
  EXPECT_EQ(t.wait(20000), 0) << t.text();
  EXPECT_EQ(t.raw.find("Error"), std::string::npos) << t.text();
  for (const char* f : {"MINDLOT.DAT", "SCORES.DAT", "DAILY.DAB"})
    EXPECT_TRUE(tree.exists(std::string("mindlot/") + f)) << f;
}

// The door in a directory it cannot write ends before the title with the
// directory and the reason, so no caller plays a game whose score is lost.
// As root the door runs as nobody, whom the directory's mode holds back.
TEST(Startup, ADoorDirectoryThatCannotBeWrittenStopsBeforeTheTitle) {
  HostTree tree(1);
  tree.drop(Drop());
  // Everything else is open to the door's user, so only the door
  // directory can stop it.
  for (const char* dir : {"", "/door", "/node1", "/ctrl", "/data", "/data/USER"})
    ASSERT_EQ(chmod((tree.root + dir).c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.path("ctrl/NODE.DAB").c_str(), 0666), 0);
  ASSERT_EQ(chmod(tree.doordir().c_str(), 0555), 0);
  std::vector<std::string> argv = {MINDLOT_BIN, tree.nodedir(1)};
  if (geteuid() == 0)
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  Result r = run(argv, tree.doordir());
  chmod(tree.doordir().c_str(), 0755);
  EXPECT_EQ(r.code, 1) << r.screen;
  EXPECT_NE(r.screen.find("The door directory " + tree.doordir() +
                          " cannot be written (Permission denied)"),
            std::string::npos)
      << r.screen;
  EXPECT_EQ(r.screen.find("instructions"), std::string::npos) << r.screen;
}

}  // namespace
