// The door's files on a host whose other local users are not trusted: a
// temporary file is made anew and never written through what was planted
// in its place, a lock file is closed to other users and one open to them
// is refused, and a FIFO or a link where a temporary or lock file belongs
// is removed and made anew with a note for the sysop.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/host.h"
#include "kit/doordir.h"
#include "kit/fake.h"
#include "kit/hosttree.h"
#include "session/session.h"
#include "session/settings.h"

namespace {

const DateTime kWhen{2024, 3, 7, 9, 5, 3};
int32_t next_score = 0;  // each game beats the one before

class SharedHostTest : public DoorTest {
 protected:
  HostTree tree{1};
  ScopedCwd cwd{tree.doordir()};
  mode_t saved_umask = 0;

  void SetUp() override {
    DoorTest::SetUp();
    snprintf(settings.log, sizeof settings.log, "%s", tree.path("door.log").c_str());
    // The caller's umask would otherwise decide the modes.
    saved_umask = umask(0);
  }
  void TearDown() override {
    umask(saved_umask);
    DoorTest::TearDown();
  }
  // The log's lines since the last call, each without its time and node.
  std::vector<std::string> notes() {
    std::vector<std::string> lines;
    std::string log = tree.exists("door.log") ? tree.read("door.log") : "";
    tree.remove("door.log");
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find('\n', at);
      std::string line = log.substr(at, end - at);
      size_t node = line.find(" node ");
      size_t text = node == std::string::npos ? 0 : line.find(' ', node + 6) + 1;
      lines.push_back(line.substr(text));
      at = end == std::string::npos ? log.size() : end + 1;
    }
    return lines;
  }
  std::string door(const char* name) const { return tree.path(std::string("door/") + name); }
  // The file's type and permission bits by lstat, 0 when it is missing.
  mode_t mode(const char* name) const {
    struct stat st;
    return lstat(door(name).c_str(), &st) == 0 ? st.st_mode : 0;
  }
};

// What another user of the machine plants where a temporary file goes.
enum Plant { LINK_TO_VICTIM, DANGLING_LINK, FIFO, STALE_TEMP };

void plant(const std::string& at, Plant p, const std::string& victim) {
  switch (p) {
    case LINK_TO_VICTIM:
      ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0);
      break;
    case DANGLING_LINK:
      ASSERT_EQ(symlink((victim + ".new").c_str(), at.c_str()), 0);
      break;
    case FIFO:
      ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
      break;
    case STALE_TEMP: {
      int fd = open(at.c_str(), O_WRONLY | O_CREAT, 0666);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, "half", 4), 4);
      close(fd);
      break;
    }
  }
}

TEST_F(SharedHostTest, EveryDoorFileIsWrittenAsideIntoAFileOfItsOwn) {
  tree.write("door/MINDLOT.INI", "score_list = 5\n");
  struct {
    const char* tmp;
    const char* file;
    mode_t perms;
    std::function<bool()> write;
  } kFiles[] = {
      {"MINDLOT.TMP", "MINDLOT.DAT", 0660,
       [] {
         HighScore shown;
         return keephighscore("Test Caller", ++next_score, kWhen, &shown);
       }},
      {"DAILY.TMP", "DAILY.DAB", 0660,
       [] {
         osremove("DAILY.DAB");  // made anew, through DAILY.TMP
         uint16_t used;
         return countdaily(DAILY_GAMES, 9, 1, "Test Caller", kWhen, &used) == DAILY_COUNTED;
       }},
      {"SCORES.TMP", "SCORES.DAT", 0660,
       [] {
         ScoreEntry e{++next_score, 2024, 3, 7, 9, 5, 1, "Test Caller"};
         ScoreList list;
         return keepscore(e, 5, false, &list) == 0;
       }},
      {"BULL.TXT.TMP", "BULL.TXT", 0644,
       [] {
         char* argv[] = {const_cast<char*>("mindlot"), const_cast<char*>("scores"),
                         const_cast<char*>("--out"), const_cast<char*>("BULL.TXT")};
         return doormain(4, argv) == EXIT_DONE;
       }},
  };
  const struct {
    const char* what;
    Plant plant;
    bool noted;
  } kPlants[] = {
      {"a link to another file", LINK_TO_VICTIM, true},
      {"a link to a file that is not there", DANGLING_LINK, true},
      {"a FIFO", FIFO, true},
      {"a temporary file a crash left", STALE_TEMP, false},
  };
  const std::string victim = tree.path("victim");
  for (const auto& f : kFiles) {
    for (const auto& p : kPlants) {
      SCOPED_TRACE(std::string(f.tmp) + " is " + p.what);
      tree.write("victim", "not the door's\n");
      tree.remove(std::string("door/") + f.tmp);
      tree.remove("victim.new");
      notes();
      plant(door(f.tmp), p.plant, victim);
      EXPECT_TRUE(f.write());
      EXPECT_EQ(tree.read("victim"), "not the door's\n");
      EXPECT_FALSE(tree.exists("victim.new"));
      EXPECT_EQ(mode(f.tmp), 0u);
      EXPECT_EQ(mode(f.file), S_IFREG | f.perms);
      std::vector<std::string> want;
      if (p.noted)
        want.push_back(std::string(f.tmp) +
                       " was no regular file (a FIFO, a device, a socket or a link); removed and "
                       "made anew");
      if (f.perms != 0644) {  // the bulletin is written as its own note-less file
        EXPECT_EQ(notes(), want);
      }
    }
  }
}

TEST_F(SharedHostTest, TheCreateIsExclusiveWithTheModeAskedFor) {
  struct {
    const char* what;
    Plant plant;  // what stands there first, or -1 for nothing
    bool nothing;
    uint8_t stale;
  } kCases[] = {
      {"nothing", STALE_TEMP, true, STALE_NONE},
      {"a temporary file a crash left", STALE_TEMP, false, STALE_FILE},
      {"a FIFO", FIFO, false, STALE_OTHER},
      {"a link", LINK_TO_VICTIM, false, STALE_OTHER},
  };
  for (uint16_t perms : {MODE_SHARED, MODE_PRIVATE}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.what);
      tree.write("victim", "v");
      tree.remove("door/X.TMP");
      if (!c.nothing) plant(door("X.TMP"), c.plant, tree.path("victim"));
      uint8_t stale = 9;
      FileHandle h(oscreatetemp("X.TMP", perms, &stale));
      ASSERT_TRUE(h.ok());
      EXPECT_EQ(stale, c.stale);
      EXPECT_EQ(mode("X.TMP"), S_IFREG | perms);
      EXPECT_EQ(oswrite(h.h, "new", 3), 3);
      EXPECT_EQ(tree.read("door/X.TMP"), "new");
      EXPECT_EQ(tree.read("victim"), "v");
    }
  }
  // A directory in its place is not removed.
  tree.remove("door/X.TMP");
  ASSERT_EQ(mkdir(door("X.TMP").c_str(), 0700), 0);
  EXPECT_EQ(oscreatetemp("X.TMP", MODE_SHARED, nullptr), -1);
  EXPECT_EQ(oserror(), DOSERR_ACCESS_DENIED);
  rmdir(door("X.TMP").c_str());
}

// Runs fn as the unprivileged user nobody in a child; its result, or -1.
int asnobody(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(9);
    _exit(fn());
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(SharedHostTest, LockFilesOnlyTheHostsUsersMayOpen) {
  const std::string kRefused =
      "\r\nDAILY.LCK: other users of this machine may open it, and so hold its lock and stop every "
      "node; it must be a regular file of this user or group without access for others (chmod o= "
      "on it)\r\n";
  struct {
    const char* what;
    mode_t perms;  // 0: no file there before
    uid_t uid;
    gid_t gid;
    bool counted;
  } kCases[] = {
      {"made by the door", 0, 0, 0, true},
      {"the owner's alone", 0600, 0, 0, true},
      {"another user's, of this user's group", 0660, 65534, 0, true},
      {"readable by everyone", 0644, 0, 0, false},
      {"writable by everyone", 0662, 0, 0, false},
      {"of another user and group", 0660, 65534, 65534, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    tree.remove("door/DAILY.LCK");
    tree.remove("door/DAILY.DAB");
    if (c.perms) {
      tree.write("door/DAILY.LCK", "");
      ASSERT_EQ(chmod(door("DAILY.LCK").c_str(), c.perms), 0);
      ASSERT_EQ(chown(door("DAILY.LCK").c_str(), c.uid, c.gid), 0);
    }
    takescreen();
    notes();
    uint16_t used = 0;
    EXPECT_EQ(countdaily(DAILY_GAMES, 9, 1, "Test Caller", kWhen, &used),
              c.counted ? DAILY_COUNTED : DAILY_ERROR);
    EXPECT_EQ(takescreen(), c.counted ? "" : kRefused);
    // The sysop reads the refusal in the log too.
    std::vector<std::string> lines = notes();
    EXPECT_EQ(lines.size(), c.counted ? 0u : 1u);
    if (!c.counted && !lines.empty()) {
      EXPECT_EQ("\r\n" + lines[0] + "\r\n", kRefused);
    }
    EXPECT_EQ(tree.exists("door/DAILY.DAB"), c.counted);
    // What is refused is left as it was.
    EXPECT_EQ(mode("DAILY.LCK"), S_IFREG | (c.perms ? c.perms : 0660));
  }
  // The door's own lock file keeps other users out, even where the door
  // directory lets them in: they can neither open it nor lock it.
  tree.remove("door/DAILY.LCK");
  ASSERT_EQ(chmod(tree.root.c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.doordir().c_str(), 0755), 0);
  uint16_t used;
  ASSERT_EQ(countdaily(DAILY_GAMES, 9, 1, "Test Caller", kWhen, &used), DAILY_COUNTED);
  std::string lock = door("DAILY.LCK");
  EXPECT_EQ(asnobody([&] { return open(lock.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }),
            0);
}

TEST_F(SharedHostTest, ALockFileThatIsNoFileIsMadeAnew) {
  for (Plant p : {FIFO, LINK_TO_VICTIM, DANGLING_LINK}) {
    SCOPED_TRACE(p);
    tree.write("victim", "v");
    tree.remove("victim.new");
    tree.remove("door/DAILY.LCK");
    notes();
    plant(door("DAILY.LCK"), p, tree.path("victim"));
    uint16_t used = 0;
    EXPECT_EQ(countdaily(DAILY_GAMES, 9, 1, "Test Caller", kWhen, &used), DAILY_COUNTED);
    EXPECT_EQ(mode("DAILY.LCK"), S_IFREG | 0660);
    EXPECT_EQ(tree.read("victim"), "v");
    EXPECT_FALSE(tree.exists("victim.new"));
    EXPECT_EQ(notes(),
              std::vector<std::string>{"DAILY.LCK was no regular file (a FIFO, a device, a "
                                       "socket or a link); removed and made anew"});
  }
  // One that is held stays held: the second lock waits, and is refused.
  FileHandle held(oslockfile("DAILY.LCK", MODE_SHARED, 0, nullptr));
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(oslockfile("DAILY.LCK", MODE_SHARED, 0, nullptr), -1);
  EXPECT_EQ(oserror(), DOSERR_SHARING);
}

// The files the door appends to or changes in place, which no lock file
// guards by name: the queues beside the high score and the score list, the
// day's table, another caller's message file. A link planted at one is
// never written through (a high score once emptied its target, a game
// line was appended to it): it is removed, noted, and the file made anew.
TEST_F(SharedHostTest, QueuesAndTablesAreNeverOpenedThroughALink) {
  tree.write("door/MINDLOT.INI", "score_list = 5\n");
  snprintf(session.data_dir, sizeof session.data_dir, "%s/", tree.path("data").c_str());
  struct {
    const char* name;   // under the tree
    const char* noted;  // as the log names it
    std::function<bool()> write;
    const char* kept;  // what the door's own file holds afterwards
    const char* in;    // ... found in this file
  } kFiles[] = {
      {"door/MINDLOT.NEW", "MINDLOT.NEW",
       [] {
         HighScore shown;
         return keephighscore("Test Caller", ++next_score, kWhen, &shown);
       },
       "Test Caller", "door/MINDLOT.DAT"},
      {"door/SCORES.NEW", "SCORES.NEW",
       [] {
         ScoreEntry e{++next_score, 2024, 3, 7, 9, 5, 1, "Test Caller"};
         ScoreList list;
         return keepscore(e, 5, false, &list) == 0;
       },
       "Test Caller", "door/SCORES.DAT"},
      {"data/MSGS/0002.MSG", nullptr,
       [] {
         postusermsg(2, "hello");
         return true;
       },
       "hello", "data/MSGS/0002.MSG"},
  };
  for (const auto& f : kFiles) {
    for (Plant p : {LINK_TO_VICTIM, DANGLING_LINK, FIFO}) {
      SCOPED_TRACE(std::string(f.name) + " plant " + std::to_string(p));
      tree.write("victim", "not the door's\n");
      tree.remove("victim.new");
      tree.remove(f.name);
      notes();
      plant(tree.path(f.name), p, tree.path("victim"));
      EXPECT_TRUE(f.write());
      EXPECT_EQ(tree.read("victim"), "not the door's\n");
      EXPECT_FALSE(tree.exists("victim.new"));
      ASSERT_TRUE(tree.exists(f.in));
      EXPECT_NE(tree.read(f.in).find(f.kept), std::string::npos);
      std::string note = std::string(f.noted ? f.noted : "") +
                         " was no regular file (a FIFO, a device, a socket or a link); removed "
                         "and made anew";
      std::vector<std::string> lines = notes();
      bool found = false;
      for (const auto& l : lines) found = found || l.find(note) != std::string::npos;
      EXPECT_TRUE(found) << (lines.empty() ? "no note" : lines[0]);
    }
  }
}

// NAME.DAT is the host's: the door reads it however it is kept, and tells
// the sysop once at start when other users may open it.
TEST_F(SharedHostTest, ANameFileOpenToOthersIsNoted) {
  tree.users({"Test Caller"});
  snprintf(session.data_dir, sizeof session.data_dir, "%s/", tree.path("data").c_str());
  for (mode_t perms : {0640, 0644, 0660, 0666}) {
    SCOPED_TRACE(perms);
    ASSERT_EQ(chmod(tree.path("data/USER/NAME.DAT").c_str(), perms), 0);
    notes();
    probenames();
    EXPECT_EQ(session.name_reclen, 25);
    std::vector<std::string> lines = notes();
    ASSERT_EQ(lines.size(), (perms & 07) ? 1u : 0u);
    if (!lines.empty()) {
      EXPECT_NE(lines[0].find("NAME.DAT: other users of this machine may open it"),
                std::string::npos);
    }
  }
}

}  // namespace
