// The Debian package as a sysop gets it: built by cpack from this build,
// checked by lintian where it is installed, unpacked into a scratch root
// with dpkg -x, and the installed programs run from there: their versions,
// a host tree made from the installed question pack, and a whole game
// played by the installed door.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "kit/hosttree.h"
#include "kit/pty.h"
#include "kit/telnet.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command line; its exit status.
int shell(const std::string& line) {
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program on a terminal to its end; its exit code and what it wrote.
std::pair<int, std::string> run(const std::vector<std::string>& argv, const std::string& cwd) {
  Terminal t(24, 200);
  EXPECT_TRUE(t.start(argv, cwd, {"LC_ALL=C"}));
  int code = t.wait(20000);
  return {code, t.raw};
}

// Builds the package into dir with cpack and unpacks it into dir/root; the
// package's path, or "" when cpack failed (its log is in dir).
std::string buildpackage(const std::string& dir) {
  std::string log = dir + "/cpack.log";
  if (shell("cd '" MINDLOT_BUILD_DIR "' && cpack -G DEB -B '" + dir + "' >'" + log + "' 2>&1") != 0)
    return "";
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".deb") {
      if (shell("dpkg -x '" + e.path().string() + "' '" + dir + "/root'") != 0) return "";
      return e.path();
    }
  return "";
}

TEST(Package, InstallsIntoAScratchRootAndPlays) {
  HostTree scratch(1);
  std::string dir = scratch.root, root = dir + "/root";
  std::string deb = buildpackage(dir);
  ASSERT_FALSE(deb.empty()) << scratch.read("cpack.log");

  for (const char* rel :
       {"usr/games/mindlot", "usr/games/mindlot-host", "usr/games/mindlot-que",
        "usr/share/games/mindlot/MINDLOT.CFG", "usr/share/games/mindlot/QUE/1.QUE",
        "usr/share/man/man6/mindlot.6.gz", "usr/share/man/man1/mindlot-host.1.gz",
        "usr/share/man/man1/mindlot-que.1.gz", "usr/share/doc/mindlot/README.md.gz",
        "usr/share/doc/mindlot/changelog.Debian.gz", "usr/share/doc/mindlot/copyright",
        "usr/share/doc/mindlot/docs/install.md.gz", "usr/share/doc/mindlot/docs/hosts.md.gz"})
    EXPECT_TRUE(fs::exists(root + "/" + rel)) << rel;
    // Debian's checks, every error and warning a failure. A build for the
    // sanitizers is not hardened and links their runtime, so only the plain
    // build's package is held to them.
#if MINDLOT_PACKAGE_LINT
  if (shell("command -v lintian >/dev/null") == 0) {
    EXPECT_EQ(
        shell("lintian --fail-on error,warning '" + deb + "' >'" + dir + "/lintian.log' 2>&1"), 0)
        << scratch.read("lintian.log");
  }
#endif
  // The man pages are well-formed: man renders each without a warning.
  for (const char* page : {"man6/mindlot.6.gz", "man1/mindlot-host.1.gz", "man1/mindlot-que.1.gz"})
    EXPECT_EQ(shell("MANWIDTH=80 man --warnings -l '" + root + "/usr/share/man/" + page +
                    "' 2>&1 >/dev/null | grep -q . && exit 1 || exit 0"),
              0)
        << page;
  EXPECT_EQ(shell("dpkg-deb -f '" + deb + "' Depends | grep -q libtelnet"), 0);
  EXPECT_EQ(shell("dpkg-deb -f '" + deb + "' Depends | grep -q liburing2"), 0);  // the relay's
  // zlib is opened at run time, where dpkg-shlibdeps does not look.
  EXPECT_EQ(shell("dpkg-deb -f '" + deb + "' Depends | grep -q zlib1g"), 0);

  int code;
  std::string out;
  for (const char* prog : {"mindlot", "mindlot-host", "mindlot-que"}) {
    std::tie(code, out) = run({root + "/usr/games/" + prog, "--version"}, dir);
    EXPECT_EQ(code, 0) << prog;
    EXPECT_NE(out.find(std::string(prog) + " " MINDLOT_VERSION), std::string::npos) << out;
    std::tie(code, out) = run({root + "/usr/games/" + prog, "--help"}, dir);
    EXPECT_EQ(code, 0) << prog;
    EXPECT_NE(out.find("Usage: "), std::string::npos) << out;
  }

  std::string host = dir + "/host";
  std::tie(code, out) = run({root + "/usr/games/mindlot-host", "init", host, "--nodes", "2"}, dir);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("/usr/games/../share/games/mindlot"), std::string::npos) << out;

  // The door as a DOOR32.SYS host runs it: ten answers, whichever they
  // are, and the closing pause under the high score; a lucky ten right
  // answers meets the bonus question first.
  Terminal t;
  ASSERT_TRUE(t.start(
      {root + "/usr/games/mindlot-host", "play", host, "--user", "Sysop", "--drop", "door32"}, host,
      {"LC_ALL=C"}));
  ASSERT_TRUE(t.waitfor("Will you be needing instructions (y/N) ?")) << t.text();
  t.type("n");
  ASSERT_TRUE(answer(t, 1, 10));
  ASSERT_TRUE(t.waitfor("Total Score")) << t.text();
  ASSERT_TRUE(t.waitfor("Press ENTER to continue")) << t.text();
  t.type("\r");
  if (waitcount(t, "uit: ", 11, 500)) t.type("1");
  ASSERT_TRUE(t.waitfor("Mindlot Expert : Sysop")) << t.text();
  t.type("\r");
  ASSERT_EQ(t.wait(20000), 0) << t.text();
  EXPECT_NE(t.raw.find("exit code 0"), std::string::npos) << t.raw;
  EXPECT_TRUE(fs::exists(host + "/door/MINDLOT.DAT"));
}

}  // namespace
