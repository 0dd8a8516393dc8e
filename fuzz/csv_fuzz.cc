// Fuzzes the CSV reader of mindlot-que import: any bytes must split into
// records or name a fault on a line within the input, never read out of
// bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tools/que/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<CsvRecord> records;
  std::string fault;
  int fault_line = 0;
  bool ok = csvparse(bytes, &records, &fault, &fault_line);
  int lines = 1;
  for (char c : bytes) lines += c == '\n';
  if (!ok && (fault.empty() || fault_line < 1 || fault_line > lines)) abort();
  int last = 0;
  for (const CsvRecord& r : records) {
    if (r.line <= last || r.line > lines || r.fields.empty()) abort();
    last = r.line;
  }
  return 0;
}
