// The two standard drop files of other hosts, DOOR32.SYS and DOOR.SYS: each
// described once as a table of its lines (dropfile.cc), which drives both
// the reader (the door's start-up) and the writer (the host tool and the
// tests). Nothing
// here writes to the caller: a reader that fails hands back one message
// naming the file and the line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/session.h"

// DOOR32.SYS comm types.
enum : int32_t { COMM_LOCAL = 0, COMM_SERIAL = 1, COMM_TELNET = 2 };

// What a DOOR32.SYS or DOOR.SYS says that the door uses, and what a writer
// needs to make one. Texts are code page 437 as in the file.
struct SysDrop {
  int32_t comm_type = COMM_LOCAL;  // DOOR32.SYS line 1
  int32_t comm_handle = -1;        // DOOR32.SYS line 2: an inherited descriptor
  int32_t baud = 0;
  char host_name[41] = "";
  int32_t user_number = 0;  // counted from 1
  // Room for 40 characters of UTF-8 two bytes each, put in the code page
  // once the name is chosen.
  char real_name[81] = "";
  char alias[81] = "";  // DOOR32.SYS line 7, DOOR.SYS line 36 (52-line form)
  int32_t security_level = 0;
  int32_t minutes_left = 0;
  int32_t seconds_left = 0;  // DOOR.SYS line 18
  int32_t emulation = 1;     // DOOR32.SYS: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics
  int32_t node = 1;
  int32_t rows = 24;  // DOOR.SYS line 21
  int lines = 0;      // lines the file held (reader); lines to write, 0 for all (writer)
};

// Lines of each (their names and tables are their rows of DROP_FORMATS,
// dropfile.h): DOOR.SYS may stop after DOORSYS_SHORT_LINES.
constexpr int DOOR32_LINES = 11;
constexpr int DOORSYS_LINES = 52;
constexpr int DOORSYS_SHORT_LINES = 31;
// Minutes above this in DOOR32.SYS line 9 are taken as seconds: some hosts
// write seconds there, and no call lasts more than a day.
constexpr int32_t DOOR32_MAX_MINUTES = 1440;

// --- sysdrop.cc ------------------------------------------------------------

// Reads a drop file of kind DROP_DOOR32 or DROP_DOORSYS (another kind is a
// bug of ours, MINDLOT_ASSERT) from text in memory
// (name is the file's name for messages). False, with one message naming
// the file and the line, when a line the door needs is missing or is not
// what that line must hold. The DOOR.SYS password line is skipped unread.
bool parsesysdrop(uint8_t kind, const char* name, const char* text, size_t n, SysDrop* d,
                  Failure* err);
// Reads the drop file at path; as parsesysdrop, and "Can't open" when it
// cannot be read.
bool readsysdrop(uint8_t kind, const char* path, SysDrop* d, Failure* err);
// The text of a drop file of kind for d, lines ending in CR LF, into buf;
// the length it needs (write nothing and ask again when it is size or more).
size_t formatsysdrop(uint8_t kind, const SysDrop& d, char* buf, size_t size);
// Puts what the door uses of d into the session: the caller's name (the
// alias where there is one), number, security level, time left, terminal
// and node. The screen length of a DOOR32.SYS is left 0 for the start-up,
// which knows the terminal.
void applysysdrop(uint8_t kind, const SysDrop& d);
