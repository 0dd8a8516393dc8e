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

// The text of a line of a no-fill block as man shows it.
std::string unescape(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    char c = line[++i];
    if (c == '-') out += '-';
    if (c == 'e') out += '\\';
    // \& and \% show nothing.
  }
  return out;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Every sample a page shows in a no-fill block (a drop file, a host entry,
// a command) comes out of man line for line, blank lines included, so a
// sysop who copies it from the screen gets the file the page means.
TEST(Manual, SamplesSurviveBeingCopiedFromThePage) {
  if (output("command -v man").empty()) GTEST_SKIP() << "man is not installed";
  for (const char* name : {"mindlot.6", "mindlot-host.1", "mindlot-que.1"}) {
    std::string path = MINDLOT_SOURCE_DIR "/man/" + std::string(name);
    std::vector<std::string> shown;
    std::istringstream text(output("MANWIDTH=80 man -l '" + path + "' 2>/dev/null | col -bx"));
    for (std::string line; std::getline(text, line);) shown.push_back(trim(line));
    std::istringstream source(page(name));
    std::vector<std::string> block;
    bool in = false;
    for (std::string line; std::getline(source, line);) {
      if (line == ".nf") {
        in = true;
        block.clear();
      } else if (line == ".fi" && in) {
        in = false;
        SCOPED_TRACE(std::string(name) + ": the block that starts " + block.front());
        // Where the block comes out with the most of its lines in order.
        size_t best = 0, bestat = 0;
        for (size_t at = 0; at < shown.size(); at++) {
          size_t n = 0;
          while (n < block.size() && at + n < shown.size() && shown[at + n] == block[n]) n++;
          if (n > best) best = n, bestat = at;
        }
        EXPECT_EQ(best, block.size())
            << "line " << best + 1 << " is shown as \""
            << (bestat + best < shown.size() ? shown[bestat + best] : "") << "\", not as \""
            << (best < block.size() ? block[best] : "") << "\"";
      } else if (in) {
        block.push_back(trim(unescape(line)));
      }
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
