// Drop files: a format is a table of its lines, each naming the SessionData
// field it fills and how the text maps to the value. One reader and one
// writer walk any such table, so the door reads a format and the host tool
// and the tests write it from the same description, and a round trip of a
// table's values proves the two agree.
//
// A new format is one more table (and, where its lines map in a way none of
// the kinds below does, one more kind in both walkers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/session.h"

// How one line maps to its field.
enum : uint8_t {
  DROP_TEXT,      // the first width characters, trimmed right
  DROP_ASREAD,    // the first width characters exactly as read, line feed too
  DROP_TRIMCUT,   // the whole line trimmed right, then cut to width
  DROP_DIR,       // a directory: relative to node_dir when it starts with '.',
                  // else the first width characters; trimmed either way
  DROP_NUMBER,    // decimal; the field keeps the low bits
  DROP_HEX,       // hexadecimal, after trimming
  DROP_TERM,      // Y: ANSI in colour, M: monochrome ANSI, else none
  DROP_CHAR,      // the first character
  DROP_YES,       // Y or y sets bit in the field
  DROP_SKIP,      // not read; a writer puts fill there
  DROP_PROGRAMS,  // a count, then that many program names (program_names)
};

// DROP_NUMBER: the writer shows the field as a signed number.
constexpr uint8_t DROP_SIGNED = 0x01;
// DROP_TEXT: a name, read as UTF-8 where it is valid UTF-8 (utf8tocp437).
constexpr uint8_t DROP_NAME = 0x02;

struct DropLine {
  uint8_t kind;
  uint8_t width;     // characters taken from the line
  uint16_t offset;   // the field in SessionData
  uint16_t size;     // its size in bytes
  uint8_t bit;       // DROP_YES: the bit; DROP_NUMBER: DROP_SIGNED or 0; DROP_TEXT: DROP_NAME or 0
  const char* fill;  // DROP_SKIP: what a writer puts there
};

struct DropFormat {
  const char* file;  // its name in the node directory
  const DropLine* lines;
  uint16_t count;
  // Lines 1 to required must be there; past them the file may end anywhere,
  // a missing text reading as empty and a missing number as 0.
  uint16_t required;
};

// The host's own drop file, XTRN.DAT.
extern const DropFormat XTRN_DAT;

// Reads the drop file at path into *s (node_dir already set, the rest as
// sessionreset leaves it). False when it cannot be opened, ends before its
// required lines or its program list cannot be allocated; *err then says so.
bool readdropfile(const DropFormat& f, const char* path, SessionData* s, SessionError* err);

// Frees the program names readdropfile allocated in *s.
void dropfree(SessionData* s);

// Writes the lines of f for s, each through put without its line end; at
// most max_lines of them (0: every line).
void writedroplines(const DropFormat& f, const SessionData& s, int max_lines,
                    void (*put)(void* ctx, const char* line), void* ctx);
