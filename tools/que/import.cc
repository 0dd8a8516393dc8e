// mindlot-que import: turns a question set in CSV (the question, its four
// answers and the number of the right one, 1 to 4, on each row) into the
// question source that build reads, with every bad row reported as
// FILE:LINE the way build reports a source. A first row whose last field
// is not a number is taken for the column names and skipped.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "csv.h"
#include "que.h"

namespace {

constexpr size_t kFields = 6;

// The right answer's number, or 0 when the field is not 1 to 4.
int rightnumber(const std::string& field) {
  size_t a = field.find_first_not_of(" \t"), b = field.find_last_not_of(" \t");
  if (a == std::string::npos || b != a) return 0;
  char c = field[a];
  return c >= '1' && c <= '4' ? c - '0' : 0;
}

bool isnumber(const std::string& field) {
  size_t a = field.find_first_not_of(" \t");
  return a != std::string::npos && field[a] >= '0' && field[a] <= '9';
}

}  // namespace

int queimport(const std::string& csv, const std::string& out) {
  std::string bytes;
  bool found;
  if (!queread(csv, &bytes, &found)) {
    if (!found) quefail("cannot read %s", csv.c_str());
    return QUE_USAGE;
  }
  Source src;
  src.name = csv;
  std::vector<CsvRecord> records;
  std::string fault;
  int fault_line = 0;
  if (!csvparse(bytes, &records, &fault, &fault_line)) src.error(fault_line, "%s", fault.c_str());
  std::string text = "# Imported from " + csv + "\n";
  int questions = 0;
  for (size_t r = 0; r < records.size(); r++) {
    const CsvRecord& rec = records[r];
    if (r == 0 && rec.fields.size() == kFields && !isnumber(rec.fields[kFields - 1]))
      continue;  // the column names
    if (rec.fields.size() != kFields) {
      src.error(rec.line,
                "row has %zu fields; it needs six: the question, four answers and the number "
                "of the right one",
                rec.fields.size());
      continue;
    }
    if (rec.broken_line) {
      src.error(rec.line, "a field holds a line break; the door shows each text on one line");
      continue;
    }
    int before = src.errors;
    std::string question, answers[4];
    // The texts are checked as build checks them; the source keeps them in
    // UTF-8, trimmed.
    quetext(src, rec.line, rec.fields[0], "question");
    for (int i = 0; i < 4; i++) quetext(src, rec.line, rec.fields[1 + i], "answer");
    int right = rightnumber(rec.fields[5]);
    if (right == 0)
      src.error(rec.line, "the right answer \"%s\" is not 1 to 4", rec.fields[5].c_str());
    if (src.errors > before) continue;
    question = cuttrail(rec.fields[0]);
    for (int i = 0; i < 4; i++) answers[i] = cuttrail(rec.fields[1 + i]);
    text += "\n" + sourcequestion(question, answers, right);
    questions++;
  }
  if (questions == 0 && src.errors == 0) src.error(1, "no questions");
  if (src.errors) {
    fprintf(stderr, "%s: %d error%s; nothing written\n", csv.c_str(), src.errors,
            src.errors == 1 ? "" : "s");
    return QUE_FAULTS;
  }
  if (out.empty()) {
    fwrite(text.data(), 1, text.size(), stdout);
    return QUE_OK;
  }
  if (!replacefile(out, text)) return QUE_USAGE;
  printf("Wrote %d question%s to %s.\n", questions, questions == 1 ? "" : "s", out.c_str());
  return QUE_OK;
}
