// mindlot-que list: what a pack or a source holds, one question a line with
// its place, its id (the name by which build excludes it), the number of
// its right answer and the question itself, in UTF-8 for the sysop's
// terminal.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "que.h"

namespace {

void listline(const std::string& place, const std::string& question, int right) {
  printf("%-12s %s %d %s\n", place.c_str(), queidtext(queid(question)).c_str(), right,
         queutf8(question).c_str());
}

// A pack read the door's way: MINDLOT.CFG's count, then each file's first
// two lines.
int listpack(const std::string& dir) {
  std::string cfg;
  int32_t values[QUE_CFG_VALUES];
  if (!readcfg(dir, &cfg, values)) return QUE_USAGE;
  unsigned count = static_cast<uint16_t>(values[1]);
  int missing = 0;
  for (unsigned n = 1; n <= count && n <= QUE_FILES_MAX; n++) {
    char name[32];
    snprintf(name, sizeof name, "QUE\\%u.QUE", n);
    TextFile q;
    if (!textopen(q, quepath(dir, name).c_str())) {
      printf("%-12s missing\n", name);
      missing++;
      continue;
    }
    char right[256] = "", text[256] = "";
    textgets(q, right, 81);
    textgets(q, text, 81);
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    listline(name, t, decimal(right));
  }
  printf("%u question%s in %s\n", count, count == 1 ? "" : "s", dir.c_str());
  return missing ? QUE_FAULTS : QUE_OK;
}

int listsource(const std::string& path) {
  Source src;
  if (!readsource(path, &src)) return QUE_USAGE;
  for (const SourceQuestion& q : src.questions)
    listline(path + ":" + std::to_string(q.line), q.text, q.right);
  printf("%zu question%s in %s\n", src.questions.size(), src.questions.size() == 1 ? "" : "s",
         path.c_str());
  return src.errors ? QUE_FAULTS : QUE_OK;
}

}  // namespace

int quelist(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return listpack(path);
  return listsource(path);
}
