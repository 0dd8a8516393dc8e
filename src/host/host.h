// Files shared with other nodes: the one retrying open, the idle wait
// behind it, whole-file reading and showing, and the host's user name file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "session/session.h"

// --- file.cc ----------------------------------------------------------------

// Access for nopen; OPEN_CREATE, OPEN_APPEND and OPEN_OWN of the platform may
// be added.
constexpr unsigned NOPEN_READ = 0x00;
constexpr unsigned NOPEN_WRITE = 0x01;
constexpr unsigned NOPEN_RDWR = 0x02;

// Opens a file shared with other nodes: readers share, writers are
// exclusive, a file held by another node is retried up to 51 times.
// Returns a handle or -1; oserror() then tells why.
int nopen(const char* path, unsigned access);
// After a failed open of path: a line naming the path as this system
// spells it and the cause, which the door's own messages about a file do
// not tell.
void saywhy(const char* path, int err = oserror());
// The log's line for what an open of the system's own file found in its
// place and removed (a link planted there, a FIFO): stale as the platform
// tells it; nothing for STALE_NONE or STALE_FILE.
void notestale(const char* path, uint8_t stale);
// What that line says after the file's name.
constexpr const char* STALE_REPLACED =
    "was no regular file (a FIFO, a device, a socket or a link); removed and made anew";
// Waits about ms milliseconds in 55 ms ticks, at most 30 seconds, giving
// the processor away.
void waitms(uint16_t ms);
// A whole open file read into memory for one display.
struct FileText {
  char* text;          // size bytes, NUL after the bytes read; nullptr if not had
  unsigned long size;  // the file's length plus one
  long length;         // the file's length
  long got;            // the bytes read
};
FileText readfile(int handle);
// 1 when a search for path finds a regular, visible file, else 0.
int fileexists(const char* path);
// The size of the file that search finds, or -1.
int32_t filesize(const char* path);
// Shows a text file (path is upper-cased in place).
void printfile(char* path);

// --- user.cc ----------------------------------------------------------------

constexpr size_t NAME_MAX_LEN = 25;  // a name in NAME.DAT never has more characters

// The readers of NAME.DAT over an open handle, for the door and the host
// tool. The record length: 25 when the 26th byte is a CR, 30 when it is
// anything else, 0 when the file is too short to tell.
uint8_t namereclen(int handle);
// The name of user number (from 1), up to its first 03h byte; empty for a
// deleted user. False when the file holds no such record.
bool readname(int handle, uint8_t reclen, uint16_t number, char name[NAME_MAX_LEN + 1]);
// The number of the first whole record whose name, trimmed, is name in any
// letter case; 0 when there is none.
uint16_t findname(int handle, uint8_t reclen, const char* name);
constexpr size_t NAME_RECORD_MAX = 32;  // bytes of the longest record
// The record of name for a NAME.DAT of reclen (25 or 30): at most
// NAME_MAX_LEN characters of it padded with 03h to reclen, then CR LF.
// Returns its length, reclen + 2.
size_t namerecord(const char* name, uint8_t reclen, char rec[NAME_RECORD_MAX]);

// The name of user number n: the name, "DELETED USER" or "UNKNOWN USER".
// The text is static and overwritten by the next call.
const char* username(uint16_t usernumber);
// Around a node list: username then reads NAME.DAT a block at a time and
// keeps the block until forgetnames (at a screen-full pause, so the next
// screen reads the names as they are then) or endnames.
void beginnames();
void forgetnames();
void endnames();
// Keeps the names of one node list from beginnames to the end of a scope.
struct NameListScope {
  NameListScope() { beginnames(); }
  ~NameListScope() { endnames(); }
  NameListScope(const NameListScope&) = delete;
  NameListScope& operator=(const NameListScope&) = delete;
};
// The number of the first user with that name in any case, or 0.
uint16_t usernumber(const char* name);
// Finds the record length of USER\NAME.DAT for the lookups; false after
// the message (shown and logged) when the file cannot be opened.
bool probenames();
