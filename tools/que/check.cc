// mindlot-que check: reads MINDLOT.CFG and the question files it counts by
// the door's rule on its text files (carriage returns dropped, a Ctrl-Z
// ends the file, at most 80 bytes with the line feed to a line, the rest of
// a longer line read as the next one, a missing line repeating the one
// before) and reports every place where the door would show a question
// wrongly, as FILE:LINE with the line as an editor counts it.
#include <cstdarg>
#include <cstdio>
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

void checkquestion(Checker& ck, const std::string& path, const std::string& bytes) {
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
  if (ck.faults > before) ck.bad_files++;
}

}  // namespace

int quecheck(const std::string& dir) {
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
  for (unsigned n = 1; n <= file_count; n++) {
    char name[32];
    snprintf(name, sizeof name, "QUE\\%u.QUE", n);
    std::string path = quepath(dir, name);
    if (!readall(path, &bytes)) {
      ck.fault(path, 0, "missing; the door ends the game with \"Error opening %s\"", name);
      ck.bad_files++;
      continue;
    }
    checkquestion(ck, path, bytes);
  }
  if (ck.faults) {
    printf("%d fault%s in %s (%d of %u question files)\n", ck.faults, ck.faults == 1 ? "" : "s",
           dir.c_str(), ck.bad_files, file_count);
    return QUE_FAULTS;
  }
  printf("%s: MINDLOT.CFG and its %u question files are fine\n", dir.c_str(), file_count);
  return QUE_OK;
}
