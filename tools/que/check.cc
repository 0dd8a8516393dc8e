// mindlot-que check: reads MINDLOT.CFG and the question files it counts by
// the door's rule on its text files (carriage returns dropped, a Ctrl-Z
// ends the file, at most 80 bytes with the line feed to a line, the rest of
// a longer line read as the next one, a missing line repeating the one
// before) and reports every place where the door would show a question
// wrongly, as FILE:LINE with the line as an editor counts it, and every
// related line (the seventh) that names no other file or one that does not
// name it back. Then the
// quality gate (quality.cc) looks at what the questions say: over the
// files of the pack, or over all the sources named together, where the
// categories are known too.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"
#include "que.h"

namespace {

struct Checker {
  int faults = 0;
  int bad_files = 0;

  void fault(const std::string& file, int line, const char* fmt, ...)
      __attribute__((format(printf, 4, 5)));
};

void Checker::fault(const std::string& file, int line, const char* fmt, ...) {
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  if (line > 0)
    printf("%s:%d: %s\n", file.c_str(), line, msg);
  else
    printf("%s: %s\n", file.c_str(), msg);
  faults++;
}

// The whole file, or false when it cannot be opened.
bool readall(const std::string& path, std::string* bytes) {
  int h = osopen(path.c_str(), OPEN_READ | SHARE_DENY_NONE);
  if (h < 0) return false;
  FileHandle f(h);
  bytes->clear();
  char buf[4096];
  long n;
  while ((n = osread(f.h, buf, sizeof buf)) > 0) bytes->append(buf, static_cast<size_t>(n));
  return true;
}

// A file's lines as the file holds them, up to a Ctrl-Z.
struct FileLines {
  std::vector<std::string> text;  // without CR and LF
  bool last_has_lf = true;
  int ctrlz_line = 0;  // the line holding a Ctrl-Z, 0 when none
};

FileLines splitlines(const std::string& bytes) {
  FileLines fl;
  std::string cur;
  bool open = false;
  for (char c : bytes) {
    if (c == 0x1A) {
      fl.ctrlz_line = static_cast<int>(fl.text.size()) + 1;
      break;
    }
    if (c == '\r') continue;
    if (c == '\n') {
      fl.text.push_back(cur);
      cur.clear();
      open = false;
      continue;
    }
    cur += c;
    open = true;
  }
  if (open) {
    fl.text.push_back(cur);
    fl.last_has_lf = false;
  }
  return fl;
}

const char* const kLineNames[6] = {"the right answer", "the question", "answer 1",
                                   "answer 2",         "answer 3",     "answer 4"};

// The files a question file's seventh line names as related, each checked
// against the pack's count; nothing when there is no such line.
std::vector<unsigned> relatedfiles(Checker& ck, const std::string& path, const FileLines& fl,
                                   unsigned self, unsigned count) {
  std::vector<unsigned> out;
  if (fl.text.size() < 7 || fl.text[6].rfind(QUE_RELATED, 0) != 0) return out;
  const std::string& t = fl.text[6];
  for (size_t at = strlen(QUE_RELATED); at < t.size();) {
    if (t[at] == ' ') {
      at++;
      continue;
    }
    size_t end = t.find(' ', at);
    if (end == std::string::npos) end = t.size();
    std::string word = t.substr(at, end - at);
    at = end;
    Scan digits = scantext(word.c_str());
    int64_t n = 0;
    if (!digits.number(1, count, &n, {0, 0, SIGN_NONE}) || !digits.done() || n == self) {
      ck.fault(path, 7, "the related file \"%s\" is no other file of the %u; the door leaves it",
               word.c_str(), count);
      continue;
    }
    out.push_back(static_cast<unsigned>(n));
  }
  return out;
}

// Adds the question to items when it reads as six lines without a fault.
void checkquestion(Checker& ck, const std::string& path, const std::string& bytes,
                   std::vector<QueItem>* items, unsigned self, unsigned count,
                   std::vector<unsigned>* related) {
  int before = ck.faults;
  FileLines fl = splitlines(bytes);
  int lines = static_cast<int>(fl.text.size());
  if (fl.ctrlz_line > 0 && fl.ctrlz_line <= 6)
    ck.fault(path, fl.ctrlz_line, "Ctrl-Z ends the file for the door here");
  for (int i = 0; i < lines && i < 6; i++) {
    const std::string& t = fl.text[static_cast<size_t>(i)];
    if (t.size() > QUE_LINE_MAX) {
      ck.fault(path, i + 1,
               "%s is %zu bytes, more than the %zu the door shows on a line; the rest "
               "becomes the next line and every line after it moves down",
               kLineNames[i], t.size(), QUE_LINE_MAX);
      break;  // what follows is shifted; its faults would be this one's
    }
    if (i == 0) {
      int16_t right = static_cast<int16_t>(decimal(t.c_str()));
      if (right < 1 || right > 4)
        ck.fault(path, 1, "the right answer \"%s\" is not 1 to 4, so no answer can win", t.c_str());
    } else if (t.find_first_not_of(" \t") == std::string::npos) {
      ck.fault(path, i + 1, "%s is empty", kLineNames[i]);
    }
  }
  if (ck.faults == before && lines < 6) {
    ck.fault(path, lines + 1, "%s is missing; the door shows the line before it again%s",
             kLineNames[lines], lines < 5 ? " for every missing line" : "");
  } else if (ck.faults == before && lines == 6 && !fl.last_has_lf) {
    ck.fault(path, 6, "answer 4 has no line end; the door runs the answer prompt into it");
  }
  if (ck.faults > before) {
    ck.bad_files++;
    return;
  }
  *related = relatedfiles(ck, path, fl, self, count);
  QueItem q;
  q.place = path + ":2";
  q.text = fl.text[1];
  for (int a = 0; a < 4; a++) q.answers[a] = fl.text[static_cast<size_t>(a) + 2];
  q.right = static_cast<int16_t>(decimal(fl.text[0].c_str()));
  for (unsigned m : *related)
    q.keys.push_back(std::to_string(std::min(self, m)) + "-" + std::to_string(std::max(self, m)));
  items->push_back(q);
}

// The quality findings of items, each a fault, and then the pairs that may
// give each other away, as notes.
void checkquality(Checker& ck, const std::vector<QueItem>& items, unsigned share_max) {
  std::vector<std::string> findings;
  quequality(items, share_max, &findings);
  for (const auto& f : findings) {
    printf("%s\n", f.c_str());
    ck.faults++;
  }
  findings.clear();
  querelated(items, &findings);
  for (const auto& f : findings) printf("%s\n", f.c_str());
}

// A door directory: MINDLOT.CFG and the files it counts.
int checkpack(const std::string& dir, bool quality, unsigned share_max) {
  Checker ck;
  std::string cfg;
  int32_t values[QUE_CFG_VALUES];
  if (!readcfg(dir, &cfg, values)) return QUE_USAGE;
  unsigned file_count = static_cast<uint16_t>(values[1]);
  if (file_count == 0)
    ck.fault(cfg, 2, "the number of question files is 0; the door will not start");
  if (static_cast<uint16_t>(values[2]) == 0)
    ck.fault(cfg, 3, "the highest point value is 0; the door will not start");
  if (static_cast<uint32_t>(values[3]) == 0)
    ck.fault(cfg, 4, "the highest bonus is 0; the door will not start");
  if (file_count > QUE_FILES_MAX) {
    printf("%s:2: note: the door draws only files 1 to %u of the %u counted\n", cfg.c_str(),
           QUE_FILES_MAX, file_count);
    file_count = QUE_FILES_MAX;
  }

  std::string bytes;
  std::vector<QueItem> items;
  std::vector<std::vector<unsigned>> related(file_count + 1);
  for (unsigned n = 1; n <= file_count; n++) {
    char name[32];
    snprintf(name, sizeof name, "QUE/%u.QUE", n);
    std::string path = quepath(dir, name);
    if (!readall(path, &bytes)) {
      ck.fault(path, 0, "missing; the door ends the game with \"Error opening %s\"", name);
      ck.bad_files++;
      continue;
    }
    checkquestion(ck, path, bytes, &items, n, file_count, &related[n]);
  }
  // The door keeps out what the file it draws names, so a file named must
  // name the one that names it, or drawn first it lets that one in.
  for (unsigned n = 1; n <= file_count; n++)
    for (unsigned m : related[n])
      if (std::find(related[m].begin(), related[m].end(), n) == related[m].end()) {
        char name[32];
        snprintf(name, sizeof name, "QUE\\%u.QUE", n);
        ck.fault(quepath(dir, name), 7,
                 "names QUE\\%u.QUE as related, which does not name it back; a game that draws "
                 "that one first may ask both",
                 m);
      }
  if (quality) checkquality(ck, items, share_max);
  if (ck.faults && ck.bad_files) {
    printf("%d fault%s in %s (%d of %u question files)\n", ck.faults, ck.faults == 1 ? "" : "s",
           dir.c_str(), ck.bad_files, file_count);
    return QUE_FAULTS;
  }
  if (ck.faults) {
    printf("%d fault%s in %s\n", ck.faults, ck.faults == 1 ? "" : "s", dir.c_str());
    return QUE_FAULTS;
  }
  printf("%s: MINDLOT.CFG and its %u question files are fine\n", dir.c_str(), file_count);
  return QUE_OK;
}

// Sources, together: each one read as build reads it, then the quality
// checks over all their questions; with review_before, the questions last
// checked before that month.
int checksources(const std::vector<std::string>& paths, unsigned share_max,
                 const std::string& review_before) {
  Checker ck;
  std::vector<QueItem> items;
  std::vector<std::string> cats;
  int due = 0;
  for (const std::string& path : paths) {
    Source src;
    if (!readsource(path, &src)) return QUE_USAGE;
    ck.faults += src.errors;
    for (const SourceQuestion& s : src.questions) {
      if (!review_before.empty() && !s.reviewed.empty() && s.reviewed < review_before) {
        ck.fault(path, s.line, "last checked %s: %s", s.reviewed.c_str(), queutf8(s.text).c_str());
        due++;
      }
      // A question with an error (reported already) is not compared.
      if (s.answers.size() != 4 || s.right < 1 || s.text.empty() ||
          std::find(s.answers.begin(), s.answers.end(), "") != s.answers.end())
        continue;
      QueItem q;
      q.place = path + ":" + std::to_string(s.line);
      q.text = s.text;
      for (int a = 0; a < 4; a++) q.answers[a] = s.answers[static_cast<size_t>(a)];
      q.right = s.right;
      q.category = s.category;
      q.keys = s.keys;
      items.push_back(q);
      if (!s.category.empty() && std::find(cats.begin(), cats.end(), s.category) == cats.end())
        cats.push_back(s.category);
    }
  }
  checkquality(ck, items, share_max);
  const char* what = paths.size() == 1 ? paths[0].c_str() : "the sources";
  if (due)
    printf("%d question%s last checked before %s\n", due, due == 1 ? "" : "s",
           review_before.c_str());
  if (ck.faults) {
    printf("%d fault%s in %s (%zu question%s)\n", ck.faults, ck.faults == 1 ? "" : "s", what,
           items.size(), items.size() == 1 ? "" : "s");
    return QUE_FAULTS;
  }
  printf("%s: %zu questions in %zu categor%s are fine\n", what, items.size(), cats.size(),
         cats.size() == 1 ? "y" : "ies");
  return QUE_OK;
}

}  // namespace

int quecheck(const std::vector<std::string>& paths, bool quality, unsigned share_max,
             const std::string& review_before) {
  int worst = QUE_OK;
  std::vector<std::string> sources;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (!std::filesystem::is_directory(p, ec) && std::filesystem::exists(p, ec)) {
      sources.push_back(p);
      continue;
    }
    worst = std::max(worst, checkpack(p, quality, share_max));
  }
  if (!sources.empty()) worst = std::max(worst, checksources(sources, share_max, review_before));
  return worst;
}
