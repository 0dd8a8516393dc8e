// mindlot-que build: reads the question sources (the shipped pack and the
// sysop's own), reports every error in them as SOURCE:LINE, drops the
// questions the sysop excluded by id, and only when there is no error
// writes the numbered question files and the file count in MINDLOT.CFG.
//
// The files are numbered in the order of the sources on the command line
// and of the questions within each, so the sysop's file given after the
// shipped one adds its questions after the shipped ones.
//
// A question file is six DOS text lines: the number of the right answer,
// the question, and the four answers; a question that shares a key with
// others gets a seventh, "related" and their file numbers, which the door
// reads to keep them out of the game that asks it. Each is written to a temporary file
// and renamed into place, so a door reading a question while the pack is
// rebuilt sees the old file or the new one, never half of one.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "que.h"

namespace fs = std::filesystem;

namespace {

// MINDLOT.CFG with line 2 set to count; the other lines are kept, and a
// new or short file gets the default settings. False, with a message, when
// a MINDLOT.CFG is there but cannot be read.
bool configtext(const std::string& path, size_t count, std::string* s) {
  std::vector<std::string> lines;
  std::string text;
  bool found;
  if (!queread(path, &text, &found) && found) return false;
  std::istringstream in(text);
  std::string l;
  while (in && std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  const std::string defaults[5] = {"0", "", std::to_string(QUE_DEFAULT_POINTS),
                                   std::to_string(QUE_DEFAULT_BONUS),
                                   std::to_string(QUE_DEFAULT_SHOW_FILE)};
  for (size_t i = lines.size(); i < 5; i++) lines.push_back(defaults[i]);
  lines[1] = std::to_string(count);
  s->clear();
  for (const auto& line : lines) *s += line + "\r\n";
  return true;
}

// The related line of each question (empty when it shares no key), from
// the keys of the questions kept, numbered as the files will be. False after
// the message when a question has more related ones than its line holds
// (12 of five digits at least, more of fewer).
bool relatedlines(const std::vector<const SourceQuestion*>& kept, std::vector<std::string>* out) {
  std::map<std::string, std::vector<size_t>> bykey;
  for (size_t i = 0; i < kept.size(); i++)
    for (const std::string& k : kept[i]->keys) {
      auto& v = bykey[k];
      if (v.empty() || v.back() != i) v.push_back(i);
    }
  out->assign(kept.size(), "");
  std::vector<size_t> with;
  for (size_t i = 0; i < kept.size(); i++) {
    with.clear();
    for (const std::string& k : kept[i]->keys)
      for (size_t j : bykey[k])
        if (j != i) with.push_back(j);
    if (with.empty()) continue;
    std::sort(with.begin(), with.end());
    with.erase(std::unique(with.begin(), with.end()), with.end());
    std::string line = QUE_RELATED;
    for (size_t j : with) line += " " + std::to_string(j + 1);
    if (line.size() > QUE_LINE_MAX) {
      quefail(
          "the question \"%s\" shares its keys with %zu others, whose numbers take %zu "
          "characters where a line holds %zu; give each key to fewer questions",
          queutf8(kept[i]->text).c_str(), with.size(), line.size(), QUE_LINE_MAX);
      return false;  // the first says what to mend
    }
    (*out)[i] = line;
  }
  return true;
}

}  // namespace

bool replacefile(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  {
    // Made anew, never through what stands at the name; the pack is read by
    // every node and locked by none.
    FileHandle out(oscreatetemp(tmp.c_str(), MODE_PUBLIC, nullptr));
    if (!out.ok() ||
        oswrite(out.h, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
      quefail("cannot write %s", tmp.c_str());
      out.close();
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    quefail("cannot rename %s to %s: %s", tmp.c_str(), path.c_str(), ec.message().c_str());
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

int quebuild(const std::vector<std::string>& sources, const std::string& dir,
             const std::vector<std::string>& excludes) {
  std::vector<Source> srcs(sources.size());
  int errors = 0;
  for (size_t i = 0; i < sources.size(); i++) {
    if (!readsource(sources[i], &srcs[i])) return QUE_USAGE;
    errors += srcs[i].errors;
  }
  if (errors) {
    fprintf(stderr, "%s: %d error%s; nothing written\n",
            sources.size() == 1 ? sources[0].c_str() : "mindlot-que build", errors,
            errors == 1 ? "" : "s");
    return QUE_FAULTS;
  }
  std::vector<uint32_t> ids;
  for (const std::string& e : excludes) {
    uint32_t id = 0;
    char* end = nullptr;
    unsigned long v = e.size() == 8 ? strtoul(e.c_str(), &end, 16) : 0;
    if (e.size() != 8 || *end != 0) {
      quefail("--exclude takes a question id of eight hexadecimal digits, not '%s'", e.c_str());
      return QUE_USAGE;
    }
    id = static_cast<uint32_t>(v);
    ids.push_back(id);
  }
  std::vector<const SourceQuestion*> kept;
  std::vector<bool> used(ids.size(), false);
  for (const Source& src : srcs) {
    for (const SourceQuestion& q : src.questions) {
      bool drop = false;
      for (size_t i = 0; i < ids.size(); i++)
        if (ids[i] == queid(q.text)) drop = used[i] = true;
      if (!drop) kept.push_back(&q);
    }
  }
  // An id that names nothing is most likely a question reworded or
  // removed by an upgrade; the sysop is told, and the pack is still built.
  for (size_t i = 0; i < ids.size(); i++)
    if (!used[i]) quefail("warning: no question has the id %s", queidtext(ids[i]).c_str());
  if (kept.empty()) {
    quefail("every question is excluded; nothing written");
    return QUE_FAULTS;
  }
  if (kept.size() > QUE_FILES_MAX) {
    quefail("%zu questions; the door draws from at most %u question files", kept.size(),
            QUE_FILES_MAX);
    return QUE_FAULTS;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string quedir = quepath(dir, "QUE");
  fs::create_directories(quedir, ec);
  if (!fs::is_directory(quedir)) {
    quefail("cannot create the directory %s", quedir.c_str());
    return QUE_USAGE;
  }
  // The names already in QUE, by their upper-case spelling, read once: a
  // file of an older pack is replaced under the spelling it has, and a
  // new one needs no search of the directory (which, per file, makes a
  // pack of thousands slow to build).
  std::map<std::string, std::string> present;
  for (const auto& e : fs::directory_iterator(quedir, ec)) {
    std::string n = e.path().filename().string(), up = n;
    for (char& c : up) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    present.emplace(up, n);
  }
  std::vector<std::string> related;
  if (!relatedlines(kept, &related)) return QUE_FAULTS;
  int spread[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < kept.size(); i++) {
    const SourceQuestion& q = *kept[i];
    std::string text = std::to_string(q.right) + "\r\n" + q.text + "\r\n";
    for (const auto& a : q.answers) text += a + "\r\n";
    if (!related[i].empty()) text += related[i] + "\r\n";
    std::string name = std::to_string(i + 1) + ".QUE";
    auto it = present.find(name);
    if (!replacefile(quedir + "/" + (it == present.end() ? name : it->second), text))
      return QUE_USAGE;
    spread[q.right]++;
  }
  std::string cfg = quepath(dir, "MINDLOT.CFG");
  std::string cfgtext;
  if (!configtext(cfg, kept.size(), &cfgtext) || !replacefile(cfg, cfgtext)) return QUE_USAGE;
  printf("Wrote %zu question files to %s and set their count in %s.\n", kept.size(), quedir.c_str(),
         cfg.c_str());
  size_t excluded = 0;
  for (const Source& src : srcs) excluded += src.questions.size();
  excluded -= kept.size();
  if (excluded) printf("Left out %zu excluded question%s.\n", excluded, excluded == 1 ? "" : "s");
  printf("Right answers: %d at 1, %d at 2, %d at 3, %d at 4.\n", spread[1], spread[2], spread[3],
         spread[4]);
  return QUE_OK;
}
