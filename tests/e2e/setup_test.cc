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

#include "game/game.h"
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
  Failure err;
  EXPECT_TRUE(parsesettings("MINDLOT.INI", ini.data(), ini.size(), &err)) << err.text;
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
  tree.write("mindlot/MINDLOT.INI",
             "games_per_day = 3\nscore_list = 5\nlog = mindlot.log\nbulletin = SCORES.ANS ansi\n"
             "bulletin = web/scores.htm html\n");
  std::filesystem::create_directory(tree.path("mindlot/web"));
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
  for (const char* f : {HIGH_SCORE_FILES.file, SCORE_LIST_FILES.file, DAILY_FILES.file,
                        "mindlot.log", "SCORES.ANS", "web/scores.htm"})
    EXPECT_TRUE(tree.exists(std::string("mindlot/") + f)) << f;
  // Run again, as after an upgrade: the files that the settings have the
  // door write are the door's, not a sysop's to protect.
  tree.write("mindlot/mindlot.log.1", "");
  r = setup(tree, {door});
  EXPECT_EQ(r.code, 0) << r.screen;
  EXPECT_NE(r.screen.find("refreshed"), std::string::npos) << r.screen;
}

// The door in a directory it cannot write, or with a lock file or a door
// file it cannot use, ends before the title, so no caller plays a game
// whose score is lost: the message names the path, its owner, group and
// mode, the user the door runs as, and the command that mends that case.
// As root the door runs as nobody (its own group only), whom the modes
// hold back; the cases that need another owner are root's to make.
TEST(Startup, WhatTheGameCannotWriteStopsItBeforeTheTitle) {
  if (geteuid() != 0) GTEST_SKIP() << "the cases need files of other owners";
  const uid_t kNobody = 65534;
  const gid_t kNogroup = 65534;
  struct group* users = getgrnam("users");
  ASSERT_NE(users, nullptr);
  struct {
    const char* what;
    uid_t dir_uid;
    gid_t dir_gid;
    mode_t dir_mode;
    const char* lock_mode;  // MINDLOT.LCK's "uid gid mode", or nullptr for none
    std::vector<std::string> said;
  } kCases[] = {
      {"a directory made by root",
       0,
       0,
       0755,
       nullptr,
       {" cannot be written (Permission denied): the door keeps its high score there, so no game "
        "can start. It is root's, group root, mode 0755; the door runs as nobody. To mend it, as "
        "root: chown -R nobody: DOOR (or, for the users of a group, mindlot setup DOOR --group "
        "GROUP as root)"}},
      {"a directory of a group the user is not in",
       0,
       users->gr_gid,
       02775,
       nullptr,
       {"mode 2775; the door runs as nobody. To mend it, as root: usermod -aG users nobody, then "
        "start the host again"}},
      {"a directory of the user's group without its write",
       0,
       kNogroup,
       0755,
       nullptr,
       {"It is root's, group nogroup, mode 0755; the door runs as nobody. To mend it, as root: "
        "chmod g+rwx DOOR (or mindlot setup DOOR --group nogroup, for every file)"}},
      {"a lock file others may read (chmod -R a+rX)",
       kNobody,
       kNogroup,
       0770,
       "65534 65534 0644",
       {"The door cannot use DOOR/MINDLOT.LCK: other users of this machine may open it, and so "
        "hold its lock and stop every node, so no game can start. It is nobody's, group nogroup, "
        "mode 0644; the door runs as nobody. To mend it, chmod o= DOOR/MINDLOT.LCK"}},
      {"a lock file left by a run as root",
       kNobody,
       kNogroup,
       0770,
       "0 0 0660",
       {"The door cannot use DOOR/MINDLOT.LCK: it cannot open it to take its lock, so no game can "
        "start. It is root's, group root, mode 0660; the door runs as nobody. To mend it, as "
        "root: chown -R nobody: DOOR"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    HostTree tree(1);
    tree.drop(Drop());
    tree.write("door/MINDLOT.INI", "log = ../door.log\n");
    // Everything else is open to the door's user, so only what the case
    // sets can stop it.
    for (const char* dir : {"", "/node1", "/ctrl", "/data", "/data/USER"})
      ASSERT_EQ(chmod((tree.root + dir).c_str(), 0777), 0);
    ASSERT_EQ(chmod(tree.path("ctrl/NODE.DAB").c_str(), 0666), 0);
    std::string door = tree.doordir();
    if (c.lock_mode) {
      unsigned uid, gid, mode;
      ASSERT_EQ(sscanf(c.lock_mode, "%u %u %o", &uid, &gid, &mode), 3);
      tree.write("door/MINDLOT.LCK", "");
      ASSERT_EQ(chown(tree.path("door/MINDLOT.LCK").c_str(), uid, gid), 0);
      ASSERT_EQ(chmod(tree.path("door/MINDLOT.LCK").c_str(), mode), 0);
    }
    ASSERT_EQ(chown(door.c_str(), c.dir_uid, c.dir_gid), 0);
    ASSERT_EQ(chmod(door.c_str(), c.dir_mode), 0);
    Result r = run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    MINDLOT_BIN, tree.nodedir(1)},
                   door);
    EXPECT_EQ(r.code, 1) << r.screen;
    std::string shown = r.screen;
    std::erase(shown, '\n');  // rejoined where the terminal wrapped it
    for (std::string said : c.said) {
      for (size_t at; (at = said.find("DOOR")) != std::string::npos;) said.replace(at, 4, door);
      EXPECT_NE(shown.find(said), std::string::npos) << said << "\n" << r.screen;
      // The log has it too, with the file.
      EXPECT_NE(tree.read("door.log").find(said), std::string::npos) << tree.read("door.log");
    }
    EXPECT_EQ(r.screen.find("instructions"), std::string::npos) << r.screen;
  }
}

}  // namespace

// Setup run as the host's user on a directory another user made (root, as
// mkdir as root leaves it) says whose it is and what mends it, where the
// system's reason alone ("Operation not permitted") left the sysop to guess.
TEST(Setup, ADirectoryOfAnotherUserSaysWhoseItIsAndWhatMendsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "the case needs a directory of another owner";
  HostTree tree(1);
  std::string dir = tree.path("made-by-root");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.root.c_str(), 0755), 0);
  Result r = run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  MINDLOT_BIN, "setup", dir},
                 tree.root);
  EXPECT_EQ(r.code, 1) << r.screen;
  std::string shown = r.screen;
  std::erase(shown, '\n');
  EXPECT_NE(shown.find("mindlot setup: " + dir +
                       " is root's, group root, mode 0755; setup runs "
                       "as nobody. To mend it, as root: chown -R nobody: " +
                       dir),
            std::string::npos)
      << r.screen;
}
