// The CSV reader of mindlot-que import; see csv.h for the layout it reads.
#include "csv.h"

// One index walks the bytes once: the outer loop takes a record, the inner one a field, and line
// counts each line feed passed, also inside quotes, so the next record's line stays right after a
// multi-line field. A record is stored only when its end is reached, so a fault drops the one in
// hand.
bool csvparse(const std::string& bytes, std::vector<CsvRecord>* records, std::string* fault,
              int* fault_line) {
  records->clear();
  size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int line = 1;
  while (i < bytes.size()) {
    // A carriage return ends a line only before a line feed; alone it is field text.
    if (bytes[i] == '\n' || (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
      i += bytes[i] == '\r' ? 2 : 1;
      line++;
      continue;  // an empty line
    }
    CsvRecord rec;
    rec.line = line;
    std::string field;
    for (;;) {
      bool quoted = i < bytes.size() && bytes[i] == '"';
      field.clear();
      if (quoted) {
        // Kept because line moves on during the scan, and an unclosed quote is noticed only at the
        // end of the bytes.
        int open_line = line;
        for (i++;; i++) {
          if (i >= bytes.size()) {
            *fault = "a quoted field is not closed";
            *fault_line = open_line;
            return false;
          }
          char c = bytes[i];
          if (c == '"') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
              field += '"';
              i++;
              continue;
            }
            i++;
            break;
          }
          if (c == '\n') {
            line++;
            rec.broken_line = true;
          }
          field += c;
        }
      } else {
        while (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\n' &&
               !(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
          if (bytes[i] == '"') {
            *fault = "a quote inside a field that does not start with one";
            *fault_line = line;
            return false;
          }
          field += bytes[i++];
        }
      }
      rec.fields.push_back(field);
      if (i >= bytes.size()) break;
      if (bytes[i] == ',') {
        i++;
        // A comma as the last byte is followed by an empty field, so "a," gives two fields, "a"
        // and "".
        if (i >= bytes.size()) {
          rec.fields.push_back("");
          break;
        }
        continue;
      }
      if (bytes[i] == '\n' || (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
        i += bytes[i] == '\r' ? 2 : 1;
        line++;
        break;
      }
      *fault = "text after the closing quote of a field";
      *fault_line = line;
      return false;
    }
    records->push_back(rec);
  }
  return true;
}
