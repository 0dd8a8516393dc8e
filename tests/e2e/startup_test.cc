// The real door started by a host: its start-up errors and exit codes, and
// the first bytes a caller sees with and without ANSI.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "kit/hosttree.h"
#include "kit/pty.h"

namespace {

// Builds a host tree for each case, runs the door binary in it on a pseudo-terminal and checks the
// exit code or the output. rundoor waits for the door to end by itself and suits start-up
// failures; firstscreen stops a working door at its first prompt by hanging up and keeps just the
// raw bytes. The tree has to be complete, or broken on purpose, before the door starts.
struct DoorRun {
  int code;
  std::string screen;
  std::string raw;
};

DoorRun rundoor(const HostTree& tree, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}) {
  Terminal t;
  std::vector<std::string> argv = {MINDLOT_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  // EXPECT, since ASSERT returns without a value and would not compile in a function that returns
  // one.
  EXPECT_TRUE(t.start(argv, tree.doordir(), env));
  int code = t.wait(10000);
  return {code, t.text(), t.raw};
}

TEST(Startup, ErrorsAndExitCodes) {
  struct {
    const char* what;
    std::function<void(HostTree&)> make;
    std::function<std::vector<std::string>(HostTree&)> args;
    std::function<std::string(HostTree&)> first_line;
  } kCases[] = {
      {"no node directory", [](HostTree&) {}, [](HostTree&) { return std::vector<std::string>{}; },
       [](HostTree&) { return std::string("Usage: MINDLOT [node_dir]"); }},
      {"no MINDLOT.CFG", [](HostTree& t) { t.remove("door/MINDLOT.CFG"); },
       [](HostTree& t) { return std::vector<std::string>{t.nodedir(1)}; },
       [](HostTree&) { return std::string("Error opening MINDLOT.CFG"); }},
      {"empty MINDLOT.CFG", [](HostTree& t) { t.write("door/MINDLOT.CFG", ""); },
       [](HostTree& t) { return std::vector<std::string>{t.nodedir(1)}; },
       [](HostTree&) {
         return std::string(
             "MINDLOT.CFG: the number of question files (line 2) is 0; it must be 1 or more");
       }},
      {"no drop file", [](HostTree&) {},
       [](HostTree& t) { return std::vector<std::string>{t.nodedir(2)}; },
       [](HostTree& t) {
         return "Can't open " + t.nodedir(2) + "XTRN.DAT\n" + t.nodedir(2) +
                ": holds none of XTRN.DAT, DOOR32.SYS and DOOR.SYS";
       }},
      {"no node file", [](HostTree& t) { t.remove("ctrl/NODE.DAB"); },
       [](HostTree& t) { return std::vector<std::string>{t.nodedir(1)}; },
       [](HostTree& t) { return "Error opening " + t.nodedir(1) + "../ctrl/NODE.DAB"; }},
      {"no user names", [](HostTree& t) { t.remove("data/USER/NAME.DAT"); },
       [](HostTree& t) { return std::vector<std::string>{t.nodedir(1)}; },
       [](HostTree& t) { return "Error opening " + t.nodedir(1) + "../data/USER/NAME.DAT"; }},
  };
  for (const auto& c : kCases) {
    HostTree tree(2);
    tree.drop(Drop());
    c.make(tree);
    DoorRun r = rundoor(tree, c.args(tree));
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_NE(r.screen.find(c.first_line(tree)), std::string::npos) << c.what << ":\n" << r.screen;
  }
}

// A log or bulletin that MINDLOT.INI points at one of the door's own files
// or into the host's directories would be written over (a bulletin
// replaced the score list, the log appended into NAME.DAT): the start is
// refused, saying which, and the file is left as it was.
TEST(Startup, ASettingThatNamesTheDoorsOrTheHostsFilesIsRefused) {
  const struct {
    const char* setting;
    const char* file;  // under the tree, which must stay as it was
    const char* whose;
  } kCases[] = {
      {"bulletin = SCORES.DAT plain", "door/SCORES.DAT", "one of the door's own files"},
      {"bulletin = scores.new", "door/SCORES.NEW", "one of the door's own files"},
      {"bulletin = QUE/1.QUE", "door/QUE/1.QUE", "one of the door's own files"},
      {"log = ../data/USER/NAME.DAT", "data/USER/NAME.DAT", "in the host's data directory"},
      {"log = ../ctrl/NODE.DAB", "ctrl/NODE.DAB", "in the host's directory of NODE.DAB"},
      {"bulletin = ../node1/MODUSER.DAT", "node1/MODUSER.DAT", "in the node's directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setting);
    HostTree tree(1);
    tree.drop(Drop());
    if (!tree.exists(c.file)) tree.write(c.file, "the door's or the host's\r\n");
    const std::string before = tree.read(c.file);
    tree.write("door/MINDLOT.INI", std::string(c.setting) + "\n");
    DoorRun r = rundoor(tree, {tree.nodedir(1)});
    EXPECT_EQ(r.code, 1);
    const std::string setting(c.setting);
    const std::string value = setting.substr(setting.find("= ") + 2);
    EXPECT_NE(r.raw.find(value.substr(0, value.find(' ')) + " names "), std::string::npos) << r.raw;
    EXPECT_NE(r.raw.find(std::string(c.whose) + ": the door would write over it"),
              std::string::npos)
        << r.raw;
    EXPECT_EQ(tree.read(c.file), before);
  }
  // A bulletin of its own beside the door's files, and one in a directory
  // of the host's that holds the door directory, are the sysop's to have.
  HostTree tree(1);
  tree.drop(Drop());
  tree.write("door/MINDLOT.INI", "bulletin = SCORES.TXT plain\nbulletin = ../BULL.TXT\n");
  DoorRun r = rundoor(tree, {tree.nodedir(1)});
  EXPECT_EQ(r.raw.find("the door would write over it"), std::string::npos) << r.raw;
}

TEST(Startup, NodeDirectoryFromTheEnvironment) {
  HostTree tree(2);
  DoorRun r = rundoor(tree, {}, {"SBBSNODE=" + tree.root + "/node2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.screen.find("Can't open " + tree.root + "/node2/XTRN.DAT"), std::string::npos)
      << r.screen;
}

// A command's standard output through a pipe, and its exit status.
std::string piped(const std::string& command, int* code) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  *code = WEXITSTATUS(pclose(p));
  return out;
}

// The sysop's help, read through a pipe as a pager or a file has it: all
// of it, lines ending in LF.
TEST(Startup, HelpIsWholeWithLineFeeds) {
  struct {
    const char* command;
    const char* last_line;
  } kCases[] = {
      {MINDLOT_BIN " --help", "error, 255 when the caller quit. See mindlot(6).\n"},
      {MINDLOT_BIN " setup --help",
       "  --group NAME  the group of the host's users that run the door\n"},
  };
  for (const auto& c : kCases) {
    int code = -1;
    std::string out = piped(c.command, &code);
    EXPECT_EQ(code, 0) << c.command;
    EXPECT_TRUE(out.starts_with("Usage: mindlot")) << out;
    EXPECT_TRUE(out.ends_with(c.last_line)) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  }
}

// Runs the door to its first prompt and hangs up.
std::string firstscreen(const Drop& d) {
  HostTree tree(2);
  tree.drop(d);
  Terminal t;
  EXPECT_TRUE(t.start({MINDLOT_BIN, tree.nodedir(1)}, tree.doordir()));
  EXPECT_TRUE(t.waitfor("Will you be needing instructions")) << t.text();
  t.hangup();
  t.wait(10000);
  return t.raw;
}

TEST(Startup, FirstBytesWithAnsi) {
  Drop d;
  d.remote_port = 1;
  std::string raw = firstscreen(d);
  // Attribute 7 for the terminal's starting state, then the title's clear.
  EXPECT_EQ(raw.substr(0, 11), "\x1b[0m\x1b[2J\x1b[H");
}

TEST(Startup, FirstBytesWithoutAnsi) {
  Drop d;
  d.ansi = "N";
  d.remote_port = 1;
  std::string raw = firstscreen(d);
  EXPECT_EQ(raw.substr(0, 1), "\f");
  // Covers all output up to the prompt, not just the first byte.
  EXPECT_EQ(raw.find('\x1b'), std::string::npos);
}

// The ELF machine a file is built for (0 when it is no ELF file).
unsigned elfmachine(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  unsigned char h[20] = {};
  if (!f.read(reinterpret_cast<char*>(h), sizeof h) || h[0] != 0x7f || h[1] != 'E') return 0;
  return h[5] == 2 ? h[18] << 8 | h[19] : h[19] << 8 | h[18];  // EI_DATA: big or little
}

// Whether a library whose path holds name is mapped into the process for
// the door's own machine. Under qemu-user the emulator's libraries (its
// own zlib among them) share the process's maps with the door's; they are
// built for the machine that runs the emulator, not for the door's.
bool loads(const std::string& maps, const std::string& name) {
  unsigned door = elfmachine(MINDLOT_BIN);
  std::istringstream lines(maps);
  for (std::string line; std::getline(lines, line);) {
    size_t slash = line.find('/');
    if (line.find(name) == std::string::npos || slash == std::string::npos) continue;
    if (elfmachine(line.substr(slash)) == door) return true;
  }
  return false;
}

// A door on a terminal loads no telnet library: that is for a caller's
// socket alone, loaded when one needs it; nor zlib, without a league.
TEST(Startup, ATerminalLoadsNoTelnetLibraryNorZlib) {
  HostTree tree(2);
  tree.drop(Drop());
  Terminal t;
  ASSERT_TRUE(t.start({MINDLOT_BIN, tree.nodedir(1)}, tree.doordir()));
  ASSERT_TRUE(t.waitfor("Will you be needing instructions")) << t.text();
  std::ifstream maps("/proc/" + std::to_string(t.pid) + "/maps");
  std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(loads(all, "libc.so")) << all;
  EXPECT_FALSE(loads(all, "libtelnet")) << all;
  EXPECT_FALSE(loads(all, "libz.so")) << all;
}

}  // namespace
