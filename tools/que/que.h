// mindlot-que, the sysop's tool for question files: build turns a readable
// question source into the numbered files QUE\1.QUE, QUE\2.QUE ... and the
// count in MINDLOT.CFG; check reads a door directory the way the door does
// and names every line the door would show wrongly.
#pragma once

#include <string>

// Exit codes of the tool.
enum : int {
  QUE_OK = 0,
  QUE_FAULTS = 1,  // build: the source has errors; check: the directory has faults
  QUE_USAGE = 2,   // bad arguments, or a file or directory that cannot be read or written
};

// The longest text line the door shows whole: it reads 80 bytes with the
// line feed, and splits anything longer into the next line.
constexpr size_t QUE_LINE_MAX = 79;
// The door draws files 1 to 32768 at most (a random draw is 0 to 32767).
constexpr unsigned QUE_FILES_MAX = 32768;

// The settings written for a new MINDLOT.CFG besides the file count.
constexpr long QUE_DEFAULT_POINTS = 10;
constexpr long QUE_DEFAULT_BONUS = 64;
constexpr long QUE_DEFAULT_SHOW_FILE = 1;

// --- build.cc ---------------------------------------------------------------

int quebuild(const std::string& source, const std::string& dir);

// --- check.cc ---------------------------------------------------------------

int quecheck(const std::string& dir);

// --- main.cc ----------------------------------------------------------------

// "mindlot-que: " and the message on standard error.
void quefail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The host path of a DOS path below dir, with the spelling found on disk.
std::string quepath(const std::string& dir, const char* dosname);
