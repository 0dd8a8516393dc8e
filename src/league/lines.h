// The line reader of the league's files, shared by packet.cc and table.cc
// alone: a cursor over one line's bytes, and the lines of a whole file
// checked against its end line before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/failure.h"
#include "session/scan.h"

// The session's scanner (session/scan.h) in the league's forms: fields
// separated by one space each, numbers without a plus.
struct Cursor : Scan {
  // Decimal digits, at most 18 (exactly n when n > 0; a minus sign allowed
  // when n is 0 and lo is negative) from lo to hi.
  bool number(int n, long long lo, long long hi, long long* v);
  // Eight hexadecimal digits to the end of the line.
  bool hex(uint32_t* v);
  // A word up to the next blank, and the blank.
  bool word(Cursor* w);
};

struct Lines {
  Failure* failure;           // where a reader's reason goes
  const char* p = nullptr;    // the next line
  const char* end = nullptr;  // the end line
  uint32_t line = 0;          // lines read, the first included
  bool taken = false;         // the last field() read its line
  int version = 0;            // the file's version
  // Checks the first line (kind and version) and the end line's count and
  // CRC of a file of at most max bytes of a version from oldest to this
  // system's; false with the reason.
  bool start(const char* bytes, size_t n, const char* kind, size_t max, int oldest);
  // The rest of the next line when it starts with name and a blank; the
  // line is then read. False (and nothing read) otherwise.
  bool field(const char* name, Cursor* rest);
  // False with "line N: what", N the line at fault: the one just read, or
  // the next, which was not.
  bool fail(const char* what);
  // True when every line up to the end line was read; otherwise the next
  // line is the one at fault.
  bool finish();
};
