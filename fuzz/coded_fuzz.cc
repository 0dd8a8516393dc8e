// Fuzzes the coded-text path: any bytes through putcoded, printcoded,
// codedlen and filtercodes, with and without ANSI and paging.
#include <cstring>
#include <string>

#include "fuzzkit.h"
#include "host/host.h"
#include "term/input.h"
#include "term/output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzzinstall();
  outreset();
  keyreset();
  session.term_flags = data[0] & 3;
  session.rows = static_cast<int8_t>(data[1]);
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  text = text.substr(0, strlen(text.c_str()));
  try {
    putcoded(text.c_str());
    printcoded("%s", text.c_str());
    codedlen(text.c_str());
    char line[82];
    snprintf(line, sizeof line, "%s", text.c_str());
    filtercodes(line);
  } catch (const FuzzExit&) {
  }
  return 0;
}
