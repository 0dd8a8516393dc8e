// The CSV layout in which question sets are commonly traded: one record a
// line, fields separated by commas, a field in double quotes when it holds
// a comma, a quote (written twice) or a line break. Kept apart from the
// rest of mindlot-que, with nothing but the standard library, so that the
// fuzz target can build it alone.
#pragma once

#include <string>
#include <vector>

struct CsvRecord {
  int line;  // where the record starts, counted from 1
  std::vector<std::string> fields;
  bool broken_line = false;  // a quoted field holds a line break
};

// Splits bytes into records. A fault in the quoting (a quote inside an
// unquoted field, text after a closing quote, a quote left open at the
// end) is named in *fault with the line it is on, and the records before
// it are kept; returns false then. Line ends may be CR LF or LF; an empty
// line is no record; a UTF-8 byte-order mark at the start is skipped.
bool csvparse(const std::string& bytes, std::vector<CsvRecord>* records, std::string* fault,
              int* fault_line);
