// mindlot-que build: reads the question source, reports every error in it
// as SOURCE:LINE, and only when there is none writes the numbered question
// files and the file count in MINDLOT.CFG.
//
// A question file is six DOS text lines: the number of the right answer,
// the question, and the four answers. Each is written to a temporary file
// and renamed into place, so a door reading a question while the pack is
// rebuilt sees the old file or the new one, never half of one.
#include <cstdarg>
#include <cstdio>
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

struct SourceQuestion {
  int line;  // of the Q line
  std::string text;
  std::vector<std::string> answers;
  std::vector<int> answer_lines;
  int right = 0;   // 1 to 4; 0 while none is marked
  int marked = 0;  // answers marked right
};

struct Source {
  std::string name;
  std::vector<SourceQuestion> questions;
  int errors = 0;

  void error(int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
};

void Source::error(int line, const char* fmt, ...) {
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  fprintf(stderr, "%s:%d: %s\n", name.c_str(), line, msg);
  errors++;
}

// The code page 437 byte of each UTF-8 character above ASCII.
const std::map<std::string, char>& cp437bytes() {
  static std::map<std::string, char> m;
  if (m.empty())
    for (int b = 0x80; b <= 0xFF; b++) m[cp437utf8(static_cast<uint8_t>(b))] = static_cast<char>(b);
  return m;
}

// The text as the door's code page 437 bytes; false (after the error)
// when it holds a character that the door cannot show.
bool tocp437(Source& src, int line, const std::string& utf8, std::string* out) {
  out->clear();
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c < 0x7F) {
      *out += static_cast<char>(c);
      i++;
      continue;
    }
    if (c < 0x80) {
      src.error(line, "control character 0x%02X; the door would act on it", c);
      return false;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    auto it = cp437bytes().find(utf8.substr(i, len));
    if (len == 1 || i + len > utf8.size() || it == cp437bytes().end()) {
      if (len == 1 || i + len > utf8.size())
        src.error(line, "byte 0x%02X is not UTF-8", c);
      else
        src.error(line, "character %s is not in code page 437, which the door shows",
                  utf8.substr(i, len).c_str());
      return false;
    }
    *out += it->second;
    i += len;
  }
  return true;
}

// The text after a line's two-character prefix, checked and converted.
std::string linetext(Source& src, int line, const std::string& raw, const char* what) {
  std::string t = raw.size() > 2 ? raw.substr(2) : "";
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  std::string bytes;
  if (!tocp437(src, line, t, &bytes)) return "";
  if (bytes.empty())
    src.error(line, "empty %s", what);
  else if (bytes.size() > QUE_LINE_MAX)
    src.error(line, "%s is %zu characters; the door shows at most %zu on a line", what,
              bytes.size(), QUE_LINE_MAX);
  return bytes;
}

// Ends the question being read; its errors are reported at its Q line.
void finish(Source& src, SourceQuestion* q) {
  if (q->answers.size() != 4)
    src.error(q->line, "question has %zu answers; it needs exactly four", q->answers.size());
  else if (q->marked != 1)
    src.error(q->line, "question has %d answers marked right with '*'; it needs exactly one",
              q->marked);
}

bool readsource(const std::string& path, Source* src) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    quefail("cannot read %s", path.c_str());
    return false;
  }
  src->name = path;
  std::string raw;
  SourceQuestion* open_q = nullptr;
  for (int n = 1; std::getline(in, raw); n++) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (!raw.empty() && raw[0] == '#') continue;
    bool blank = raw.find_first_not_of(" \t") == std::string::npos;
    if (blank || (raw.size() >= 1 && raw[0] == 'Q' && (raw.size() == 1 || raw[1] == ' '))) {
      if (open_q) finish(*src, open_q);
      open_q = nullptr;
      if (blank) continue;
      src->questions.push_back(SourceQuestion{n, "", {}, {}, 0, 0});
      open_q = &src->questions.back();
      open_q->text = linetext(*src, n, raw, "question");
      continue;
    }
    bool right = raw[0] == '*', wrong = raw[0] == '-';
    if ((!right && !wrong) || (raw.size() > 1 && raw[1] != ' ')) {
      src->error(n, "a line starts with \"Q \", \"* \", \"- \" or \"#\", or is blank");
      continue;
    }
    if (!open_q) {
      src->error(n, "answer without a question");
      continue;
    }
    open_q->answers.push_back(linetext(*src, n, raw, "answer"));
    open_q->answer_lines.push_back(n);
    if (right) {
      open_q->marked++;
      open_q->right = static_cast<int>(open_q->answers.size());
    }
  }
  if (open_q) finish(*src, open_q);
  if (src->questions.empty()) src->error(1, "no questions");
  if (src->questions.size() > QUE_FILES_MAX)
    src->error(src->questions[QUE_FILES_MAX].line,
               "question %u; the door draws from at most %u question files", QUE_FILES_MAX + 1,
               QUE_FILES_MAX);
  return true;
}

// Writes bytes to path through a temporary file renamed into place.
bool replacefile(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.flush();
    if (!out) {
      quefail("cannot write %s", tmp.c_str());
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

// MINDLOT.CFG with line 2 set to count; the other lines are kept, and a
// new or short file gets the default settings.
std::string configtext(const std::string& path, size_t count) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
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
  std::string s;
  for (const auto& line : lines) s += line + "\r\n";
  return s;
}

}  // namespace

int quebuild(const std::string& source, const std::string& dir) {
  Source src;
  if (!readsource(source, &src)) return QUE_USAGE;
  if (src.errors) {
    fprintf(stderr, "%s: %d error%s; nothing written\n", source.c_str(), src.errors,
            src.errors == 1 ? "" : "s");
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
  int spread[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < src.questions.size(); i++) {
    const SourceQuestion& q = src.questions[i];
    std::string text = std::to_string(q.right) + "\r\n" + q.text + "\r\n";
    for (const auto& a : q.answers) text += a + "\r\n";
    char name[32];
    snprintf(name, sizeof name, "QUE\\%zu.QUE", i + 1);
    if (!replacefile(quepath(dir, name), text)) return QUE_USAGE;
    spread[q.right]++;
  }
  std::string cfg = quepath(dir, "MINDLOT.CFG");
  if (!replacefile(cfg, configtext(cfg, src.questions.size()))) return QUE_USAGE;
  printf("Wrote %zu question files to %s and set their count in %s.\n", src.questions.size(),
         quedir.c_str(), cfg.c_str());
  printf("Right answers: %d at 1, %d at 2, %d at 3, %d at 4.\n", spread[1], spread[2], spread[3],
         spread[4]);
  return QUE_OK;
}
