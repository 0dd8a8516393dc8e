// The question source that sysops write and mindlot-que reads: UTF-8 text,
// `#` comments, blank lines between questions, a question as a line
// "Q <question>" and four answers "* <answer>" (the right one) or
// "- <answer>"; a line "C <category>" names the category of the questions
// after it, up to the next such line. Within a question, a line "K <key>"
// gives it a key (several are allowed): questions that share one give each
// other away (the same fact asked two ways), and no game asks two of them.
// A line "R <YYYY-MM>" gives the month its answer was last checked, for an
// answer that can change (a record, an office, a capital). Every text is turned into the code page
// 437 bytes the door shows, and every error is reported as SOURCE:LINE on standard error.
//
// A question's id is the FNV-1a hash of its text in code page 437, shown
// as eight hexadecimal digits. It depends on nothing but the question, so
// it stays the same when questions are added to or removed from a pack
// (which renumbers the files) and changes only when the question is
// reworded; that makes it the name by which a sysop excludes a shipped
// question for good.
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/platform.h"
#include "que.h"

void Source::error(int line, const char* fmt, ...) {
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  fprintf(stderr, "%s:%d: %s\n", name.c_str(), line, msg);
  errors++;
}

namespace {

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

// Ends the question being read; its errors are reported at its Q line.
void finish(Source& src, SourceQuestion* q) {
  if (q->answers.size() != 4)
    src.error(q->line, "question has %zu answers; it needs exactly four", q->answers.size());
  else if (q->marked != 1)
    src.error(q->line, "question has %d answers marked right with '*'; it needs exactly one",
              q->marked);
}

}  // namespace

std::string cuttrail(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string quetext(Source& src, int line, const std::string& utf8, const char* what) {
  std::string t = cuttrail(utf8);
  std::string bytes;
  if (!tocp437(src, line, t, &bytes)) return "";
  if (bytes.empty())
    src.error(line, "empty %s", what);
  else if (bytes.size() > QUE_LINE_MAX)
    src.error(line, "%s is %zu characters; the door shows at most %zu on a line", what,
              bytes.size(), QUE_LINE_MAX);
  return bytes;
}

uint32_t queid(const std::string& cp437) {
  uint32_t h = 2166136261u;
  for (char c : cp437) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

std::string queidtext(uint32_t id) {
  char s[9];
  snprintf(s, sizeof s, "%08X", static_cast<unsigned>(id));
  return s;
}

bool readsource(const std::string& path, Source* src) {
  std::string text;
  bool found;
  if (!queread(path, &text, &found)) {
    if (!found) quefail("cannot read %s", path.c_str());
    return false;
  }
  std::istringstream in(text);
  src->name = path;
  std::string raw;
  SourceQuestion* open_q = nullptr;
  std::string category;
  for (int n = 1; std::getline(in, raw); n++) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (!raw.empty() && raw[0] == '#') continue;
    if (raw.size() >= 1 && raw[0] == 'C' && (raw.size() == 1 || raw[1] == ' ')) {
      if (open_q) finish(*src, open_q);
      open_q = nullptr;
      category = quetext(*src, n, raw.size() > 2 ? raw.substr(2) : "", "category");
      continue;
    }
    bool blank = raw.find_first_not_of(" \t") == std::string::npos;
    if (blank || (raw.size() >= 1 && raw[0] == 'Q' && (raw.size() == 1 || raw[1] == ' '))) {
      if (open_q) finish(*src, open_q);
      open_q = nullptr;
      if (blank) continue;
      src->questions.push_back(SourceQuestion{n, "", {}, 0, 0, category, {}, ""});
      open_q = &src->questions.back();
      open_q->text = quetext(*src, n, raw.size() > 2 ? raw.substr(2) : "", "question");
      continue;
    }
    if ((raw[0] == 'K' || raw[0] == 'R') && (raw.size() == 1 || raw[1] == ' ')) {
      std::string v = cuttrail(raw.size() > 2 ? raw.substr(2) : "");
      if (!open_q)
        src->error(n, "a \"%c\" line outside a question", raw[0]);
      else if (v.empty())
        src->error(n, "empty %s", raw[0] == 'K' ? "key" : "review month");
      else if (raw[0] == 'K')
        open_q->keys.push_back(v);
      else if (!quemonth(v))
        src->error(n, "the review month \"%s\" is not YYYY-MM", v.c_str());
      else if (!open_q->reviewed.empty())
        src->error(n, "a second review month");
      else
        open_q->reviewed = v;
      continue;
    }
    bool right = raw[0] == '*', wrong = raw[0] == '-';
    if ((!right && !wrong) || (raw.size() > 1 && raw[1] != ' ')) {
      src->error(n,
                 "a line starts with \"Q \", \"* \", \"- \", \"K \", \"R \", \"C \" or \"#\", "
                 "or is blank");
      continue;
    }
    if (!open_q) {
      src->error(n, "answer without a question");
      continue;
    }
    open_q->answers.push_back(quetext(*src, n, raw.size() > 2 ? raw.substr(2) : "", "answer"));
    if (right) {
      open_q->marked++;
      open_q->right = static_cast<int>(open_q->answers.size());
    }
  }
  if (open_q) finish(*src, open_q);
  if (src->questions.empty()) src->error(1, "no questions");
  return true;
}

bool quemonth(const std::string& t) {
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; i++)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  if (t.size() != 7 || t[4] != '-' || !digits(0, 4) || !digits(5, 2)) return false;
  int month = (t[5] - '0') * 10 + (t[6] - '0');
  return month >= 1 && month <= 12;
}

std::string sourcequestion(const std::string& question, const std::string answers[4], int right) {
  std::string s = "Q " + question + "\n";
  for (int i = 0; i < 4; i++) s += (i + 1 == right ? "* " : "- ") + answers[i] + "\n";
  return s;
}
