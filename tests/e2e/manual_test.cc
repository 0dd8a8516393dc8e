// The manual pages a sysop installs the door from: rendered by man without
// a warning and without a file name broken at a line end, and holding every
// option that each program's --help lists and every key of MINDLOT.INI, so
// a new option or setting cannot go undocumented.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "session/settings.h"

namespace {

std::string readfile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A command's standard output and error.
std::string output(const std::string& line) {
  std::string out;
  FILE* p = popen((line + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string page(const char* name) {
  return readfile(std::string(MINDLOT_SOURCE_DIR "/man/") + name);
}

TEST(Manual, RendersWithoutWarningsOrBrokenFileNames) {
  if (output("command -v man").empty()) GTEST_SKIP() << "man is not installed";
  // A hyphen at a line end inside a path or a file name in capitals.
  const std::regex broken(R"((\S*[./]\S*|\b[A-Z][A-Z0-9]+)-$)");
  for (const char* name : {"mindlot.6", "mindlot-host.1", "mindlot-que.1"}) {
    for (int width : {60, 80, 100}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(width));
      std::string path = MINDLOT_SOURCE_DIR "/man/" + std::string(name);
      std::string env = "MANWIDTH=" + std::to_string(width) + " man --warnings -l '" + path + "'";
      EXPECT_EQ(output(env + " >/dev/null"), "");
      std::istringstream text(output(env + " 2>/dev/null"));
      for (std::string line; std::getline(text, line);)
        EXPECT_FALSE(std::regex_search(line, broken)) << line;
    }
  }
}

TEST(Manual, NamesEveryOptionOfEveryProgram) {
  const std::regex option(R"(--[a-z][a-z0-9-]*)");
  const struct {
    const char* page;
    std::vector<std::string> helps;
  } kPrograms[] = {
      {"mindlot.6", {MINDLOT_BIN " --help", MINDLOT_BIN " setup --help"}},
      {"mindlot-que.1", {MINDLOT_QUE_BIN " --help"}},
      {"mindlot-host.1",
       {MINDLOT_HOST_BIN " --help", MINDLOT_HOST_BIN " init --help",
        MINDLOT_HOST_BIN " play --help", MINDLOT_HOST_BIN " serve --help",
        MINDLOT_HOST_BIN " who --help", MINDLOT_HOST_BIN " node --help",
        MINDLOT_HOST_BIN " send --help", MINDLOT_HOST_BIN " interrupt --help",
        MINDLOT_HOST_BIN " passwd --help"}},
  };
  for (const auto& p : kPrograms) {
    std::string source = page(p.page);
    ASSERT_FALSE(source.empty()) << p.page;
    for (const std::string& help : p.helps) {
      std::string text = output(help);
      ASSERT_NE(text.find("Usage"), std::string::npos) << help << ":\n" << text;
      std::set<std::string> seen;
      for (std::sregex_iterator m(text.begin(), text.end(), option), end; m != end; ++m)
        seen.insert(m->str());
      for (const std::string& o : seen) {
        std::string roff = std::regex_replace(o, std::regex("-"), "\\-");
        EXPECT_NE(source.find(roff), std::string::npos)
            << p.page << " lacks " << o << " of " << help;
      }
    }
  }
}

TEST(Manual, DescribesEverySettingInThePageAndTheSettingsGuide) {
  std::string source = page("mindlot.6");
  std::string guide = readfile(MINDLOT_SOURCE_DIR "/docs/settings.md");
  for (size_t i = 0; i < SETTING_KEY_COUNT; i++) {
    std::string key = SETTING_KEYS[i].name;
    EXPECT_TRUE(source.find("\n.BI " + key + " ") != std::string::npos ||
                source.find("\n.BR " + key + " ") != std::string::npos)
        << "mindlot.6 has no entry for " << key;
    EXPECT_NE(guide.find("| `" + key + "` |"), std::string::npos)
        << "docs/settings.md's table of MINDLOT.INI has no row for " << key;
  }
}

}  // namespace
