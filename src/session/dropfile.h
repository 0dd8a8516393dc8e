// Drop files: the kinds the door starts from, one row each, and each kind's
// format as a table of its lines, every row naming the field it fills (in
// SessionData for XTRN.DAT, in SysDrop for DOOR32.SYS and DOOR.SYS) and how
// the text maps to the value. One reader and one writer walk any table, so
// the door reads a format and the host tool and the tests write it from the
// same description, and a round trip of a table's values proves the two
// agree.
//
// A new kind is one more DROP_ constant (session.h), one more row of
// DROP_FORMATS with its table of lines (dropfile.cc) and, where its lines
// map in a way none of the kinds below does, one more line kind in the
// reader and the writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/session.h"

// How one line maps to its field. XTRN.DAT's lines are read as they come,
// the first 80 characters of each:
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
  DROP_SKIP,      // not read; a writer puts text there
  DROP_PROGRAMS,  // a count, then that many program names (program_names)
  // The other hosts' lines are checked, whole; a line that is wrong stops
  // the reader with a message naming it (text: what the line holds):
  DROP_RANGE,     // a whole decimal number from lo to hi, blanks around it
  DROP_CLEAN,     // text without its control bytes, trimmed right
  DROP_GRAPHICS,  // GR (1), NG or 7E (0), in any case
  DROP_COMPORT,   // COMn: with any number of digits; not kept, written COM0:
};

// DROP_NUMBER: the writer shows the field as a signed number.
constexpr uint8_t DROP_SIGNED = 0x01;
// DROP_TEXT: a name, read as UTF-8 where it is valid UTF-8 (utf8tocp437).
constexpr uint8_t DROP_NAME = 0x02;

struct DropLine {
  uint8_t kind;
  uint8_t width;    // characters taken from the line
  uint16_t offset;  // the field in the format's record
  uint16_t size;    // its size in bytes
  uint8_t bit;      // DROP_YES: the bit; DROP_NUMBER: DROP_SIGNED or 0; DROP_TEXT: DROP_NAME or 0
  int32_t lo, hi;   // DROP_RANGE: the numbers the line may hold
  // DROP_SKIP: what a writer puts there; the checked kinds: what the line
  // holds, for messages.
  const char* text;
};

// How the message of a file that ends early says which lines it must have.
enum : uint8_t {
  DROP_MUST_FIRST,  // "lines 1 to N"
  DROP_MUST_ALL,    // "all N lines"
  DROP_MUST_LEAST,  // "at least N lines"
};

// A kind of drop file: its row in DROP_FORMATS.
struct DropFormat {
  uint8_t kind;      // DROP_XTRN ... (session.h): its place in DROP_FORMATS
  const char* file;  // its name in the node directory, matched without regard to case
  const char* word;  // what mindlot-host's --drop calls it
  const DropLine* lines;
  uint16_t count;
  // Lines 1 to required must be there; past them the file may end anywhere,
  // the fields of the lines missing keeping their start values.
  uint16_t required;
  uint8_t must;
  // The lines are checked whole, into a SysDrop (sysdrop.h); else they are
  // read as they come, 80 characters at most each, into SessionData.
  bool checked;
  bool node_files;     // the host keeps NODE.DAB, the user files and MODUSER.DAT
  bool screen_length;  // the file tells the caller's screen length
};

constexpr int DROP_KIND_COUNT = 3;
extern const DropFormat DROP_FORMATS[DROP_KIND_COUNT];
// The row of kind; a kind outside the table is a bug of ours (MINDLOT_ASSERT).
const DropFormat& dropformat(uint8_t kind);

// The host's own drop file, XTRN.DAT.
extern const DropFormat& XTRN_DAT;

// Reads the drop file at path into *s (node_dir already set, the rest as
// sessionreset leaves it). False when it cannot be opened, ends before its
// required lines or its program list cannot be allocated; *err then says so.
bool readdropfile(const DropFormat& f, const char* path, SessionData* s, Failure* err);
// Reads the lines of a checked format from text in memory into record (a
// SysDrop in its start values); name is the file's name for messages. False
// with *err naming the first line that is wrong, or the first missing;
// *lines is the number of lines read once none was wrong.
bool parsedroptext(const DropFormat& f, const char* name, const char* text, size_t n, void* record,
                   int* lines, Failure* err);

// Frees the program names readdropfile allocated in *s.
void dropfree(SessionData* s);

// Writes the lines of f for its record, each through put without its line
// end; at most max_lines of them (0: every line).
void writedroplines(const DropFormat& f, const void* record, int max_lines,
                    void (*put)(void* ctx, const char* line), void* ctx);
inline void writedroplines(const DropFormat& f, const SessionData& s, int max_lines,
                           void (*put)(void* ctx, const char* line), void* ctx) {
  writedroplines(f, static_cast<const void*>(&s), max_lines, put, ctx);
}
