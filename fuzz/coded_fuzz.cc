// Fuzzes the coded-text path: any bytes through putcoded, printcoded,
// codedlen and filtercodes, with and without ANSI and paging.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzzkit.h"
#include "session/session.h"
#include "term/input.h"
#include "term/output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  fuzzstart();
  session.term_flags = in.byte() & (TERM_ANSI | TERM_COLOR);
  session.rows = static_cast<int8_t>(in.byte());
  std::string text = in.take();
  text = text.substr(0, strlen(text.c_str()));
  runexit([&] {
    putcoded(text.c_str());
    printcoded("%s", text.c_str());
    codedlen(text.c_str());
    char line[82];
    snprintf(line, sizeof line, "%s", text.c_str());
    filtercodes(line);
  });
  return 0;
}
