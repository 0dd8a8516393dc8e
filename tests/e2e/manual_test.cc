// The manual pages a sysop installs the door from: rendered by man without
// a warning and without a file name broken at a line end, and holding every
// option that each program's --help lists and every key of MINDLOT.INI; and
// the troubleshooting guide holding every message of the door and its
// tools, so a new option, setting or message cannot go undocumented.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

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
        MINDLOT_HOST_BIN " passwd --help", MINDLOT_HOST_BIN " unlock --help"}},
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

// --- the messages of docs/troubleshooting.md --------------------------------

// The source with its comments blanked, string and character literals kept.
std::string withoutcomments(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') i++;
    } else if (s[i] == '"' || s[i] == '\'') {
      size_t k = i + 1;
      while (k < s.size() && s[k] != s[i]) k += s[k] == '\\' ? 2 : 1;
      out.append(s, i, k + 1 - i);
      i = k + 1;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// The run of adjacent literals that starts at s[i] (a quote), joined, as
// written (escapes kept); *end is just past it.
std::string literalrun(const std::string& s, size_t i, size_t* end) {
  std::string text;
  while (i < s.size() && s[i] == '"') {
    size_t k = i + 1;
    while (k < s.size() && s[k] != '"') k += s[k] == '\\' ? 2 : 1;
    text.append(s, i + 1, k - i - 1);
    i = k + 1;
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) i++;
  }
  *end = i;
  return text;
}

// A message as the guide lists it: its first line, without the colour
// codes, bells and line breaks around it, each printf conversion as "…".
std::string messageline(std::string t) {
  t = std::regex_replace(t, std::regex(R"(\\00[0-7][0-7A-Za-z_]|\\x01.)"), "");
  t = std::regex_replace(t, std::regex(R"(^(\\[arn])+)"), "");
  t = t.substr(0, std::min(t.find("\\n"), t.find("\\r")));
  t = std::regex_replace(t, std::regex(R"(%[-+ #0]*(\*|\d+)?(\.(\*|\d+))?(l|ll|z|h)?[diouxXscf])"),
                         "…");
  t = std::regex_replace(t, std::regex(R"(\\")"), "\"");
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The messages of the sources under dir: the texts given to the message
// functions calls names (a door's start-up refusal, a drop file's or the
// settings' error, a command's line, the league's, the tools' errors and
// what the host's logon says), and with file_errors every text that opens
// as the door's file errors do.
void scanmessages(const char* dir, const std::vector<std::string>& calls, bool file_errors,
                  std::set<std::string>* found) {
  const std::regex file_error(
      R"(^(Error|Can't|Couldn't|File not Found|fdopen error|NOPEN|PRINTFILE|username|usernumber))");
  const std::regex word("[A-Za-z]{3}");
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".cc") continue;
    std::string s = withoutcomments(readfile(e.path()));
    for (const std::string& call : calls) {
      for (size_t at = s.find(call); at != std::string::npos; at = s.find(call, at + 1)) {
        char before = at > 0 ? s[at - 1] : ' ';
        if (isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '.') continue;
        size_t i = at + call.size();
        if (call == "failstart(") i = s.find(',', i);  // past the file
        while (i < s.size() && s[i] != '"' && s[i] != ';') i++;
        if (i >= s.size() || s[i] != '"') continue;
        size_t end;
        std::string m = messageline(literalrun(s, i, &end));
        // A reader's fail() puts the file and the line before its text.
        if (call == "err->fail(") m = "… line …: " + m;
        // A league file's reader names the line alone: its caller names the file.
        if (call == "in.fail(") m = "line …: " + m;
        if (std::regex_search(m, word)) found->insert(m);
      }
    }
    for (size_t i = s.find('"'); file_errors && i != std::string::npos; i = s.find('"', i)) {
      size_t end;
      std::string m = messageline(literalrun(s, i, &end));
      if (std::regex_search(m, file_error)) found->insert(m);
      i = end;
    }
  }
}

// Every message the door (with setup, scores and league), mindlot-host and
// mindlot-que print.
std::set<std::string> doormessages() {
  std::set<std::string> found;
  scanmessages(MINDLOT_SOURCE_DIR "/src",
               {"failstart(", "printplain(", "snprintf(err->text,", "snprintf(err,", "say(",
                "err->fail(", "in.fail(", "leaguelog(", "refused(", "snprintf(problem,"},
               true, &found);
  scanmessages(MINDLOT_SOURCE_DIR "/tools", {"failf(", "say(", "error(", "fault(", "quefail("},
               false, &found);
  return found;
}

// The messages that the guide's tables list: the first cell of each row,
// in backticks (doubled where the message holds one), "\|" for "|".
std::set<std::string> listedmessages(const std::string& guide) {
  std::set<std::string> listed;
  std::istringstream lines(guide);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("| `")) continue;
    bool doubled = line.starts_with("| ``");
    size_t from = doubled ? 5 : 3;
    size_t to = line.find(doubled ? " `` |" : "` |", from);
    if (to == std::string::npos) continue;
    listed.insert(std::regex_replace(line.substr(from, to - from), std::regex(R"(\\\|)"), "|"));
  }
  return listed;
}

TEST(Manual, TheTroubleshootingGuideListsEveryMessage) {
  std::set<std::string> code = doormessages();
  ASSERT_GT(code.size(), 50u);  // the scan found the door's messages at all
  std::set<std::string> listed =
      listedmessages(readfile(MINDLOT_SOURCE_DIR "/docs/troubleshooting.md"));
  for (const std::string& m : code)
    EXPECT_TRUE(listed.count(m)) << "docs/troubleshooting.md does not list: | `" << m << "` |";
  for (const std::string& m : listed)
    EXPECT_TRUE(code.count(m)) << "docs/troubleshooting.md lists a message the door no longer has: "
                               << m;
}

}  // namespace
