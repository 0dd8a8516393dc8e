// The host's user name file, USER\NAME.DAT under the data directory: one
// record per user number, the name padded with 03h bytes to name_reclen
// (25 or 30) and followed by CR LF. The readers over an open handle serve
// the door and the host tool alike; the door only looks names up, and each
// of its lookups opens the file through nopen (read-only, so other readers
// share and the host's writes wait) and closes it before returning.
//
// A node list names a user per node. While one is shown (beginnames to
// endnames) the names come from blocks of NAME_BLOCK bytes of the file,
// each read with one open, one read and one close, and kept until the list
// ends or its screen-full pause (forgetnames): a list of a busy host reads
// the file once per screen, not once per node, and never holds it while it
// waits for the caller's key.
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "platform/platform.h"
#include "session/log.h"
#include "term/output.h"

namespace {

void namepath(char* path, size_t size) {
  joincut(path, size, session.data_dir, "USER\\NAME.DAT");
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameletters(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (upper(*a) != upper(*b)) return false;
  return *a == *b;
}

}  // namespace

uint8_t namereclen(int handle) {
  uint8_t head[26];
  if (osreadat(handle, 0, head, sizeof head) != sizeof head) return 0;
  return head[25] == '\r' ? 25 : 30;
}

bool readname(int handle, uint8_t reclen, uint16_t number, char name[NAME_MAX_LEN + 1]) {
  name[0] = 0;
  if (number == 0) return false;
  uint32_t offset = static_cast<uint32_t>(number - 1) * (reclen + 2u);
  long length = oslength(handle);
  if (length < 0 || static_cast<uint32_t>(length) < offset) return false;
  // A last record that the end of the file cuts short gives what is there
  // as its name field; a record at the very end gives nothing.
  char field[NAME_MAX_LEN];
  long got = -1;
  if (osseek(handle, static_cast<long>(offset)) >= 0) got = osread(handle, field, sizeof field);
  if (got <= 0) return false;
  size_t n = 0;
  while (n < static_cast<size_t>(got) && field[n] != '\x03') n++;
  snprintf(name, NAME_MAX_LEN + 1, "%.*s", static_cast<int>(n), field);
  return true;
}

uint16_t findname(int handle, uint8_t reclen, const char* name) {
  if (osseek(handle, 0) != 0) return 0;
  // Whole records are read in blocks; records follow reclen, as in
  // readname, so the two agree on every file the probe accepts.
  size_t size = reclen + 2u;
  size_t take = reclen < NAME_MAX_LEN ? reclen : NAME_MAX_LEN;
  static char block[32 * 257];
  size_t per_block = sizeof block / size;
  uint32_t number = 1;
  for (;;) {
    long got = osread(handle, block, per_block * size);
    if (got <= 0) break;
    size_t records = static_cast<size_t>(got) / size;
    for (size_t i = 0; i < records && number <= 65535; i++, number++) {
      char text[NAME_MAX_LEN + 1];
      snprintf(text, sizeof text, "%.*s", static_cast<int>(take), block + i * size);
      trimright(text);
      if (sameletters(text, name)) return static_cast<uint16_t>(number);
    }
    if (records < per_block) break;  // the end of the file, or a record cut short
  }
  return 0;
}

size_t namerecord(const char* name, uint8_t reclen, char rec[NAME_RECORD_MAX]) {
  if (reclen > NAME_RECORD_MAX - 2) reclen = NAME_RECORD_MAX - 2;
  size_t n = 0;
  while (n < reclen && n < NAME_MAX_LEN && name[n]) {
    rec[n] = name[n];
    n++;
  }
  for (; n < reclen; n++) rec[n] = '\x03';
  rec[n++] = '\r';
  rec[n++] = '\n';
  return n;
}

namespace {

// The block of NAME.DAT that a node list's names come from: the records
// that start in NAME_BLOCK bytes of the file, each with its whole name field.
constexpr long NAME_BLOCK = 65536;
struct NameBlock {
  bool active;  // a node list is being shown
  bool loaded;  // bytes holds the file from offset on
  long offset;  // a multiple of NAME_BLOCK
  long got;     // bytes read there; fewer at the end of the file
  char bytes[NAME_BLOCK + NAME_MAX_LEN];
};
NameBlock names;

// The name field of the record at offset from the block, loaded for it
// when needed, and *n its bytes there (a last record cut short gives
// fewer). False when the file holds no such record or cannot be read
// (after username's message when it cannot be opened).
bool blockname(const char* path, long offset, const char** field, size_t* n) {
  long at = offset - offset % NAME_BLOCK;
  if (!names.loaded || names.offset != at) {
    names.loaded = false;
    FileHandle f(nopen(path, NOPEN_READ));
    if (!f.ok()) {
      printcoded("\ausername: couldn't open %s\r\n", ShownPath(path).text);
      return false;
    }
    long got = osreadat(f.h, at, names.bytes, sizeof names.bytes);
    if (got < 0) return false;
    names.loaded = true;
    names.offset = at;
    names.got = got;
  }
  long in = offset - names.offset;
  if (in >= names.got) return false;
  *field = names.bytes + in;
  long left = names.got - in;
  *n = left < static_cast<long>(NAME_MAX_LEN) ? static_cast<size_t>(left) : NAME_MAX_LEN;
  return true;
}

}  // namespace

void beginnames() {
  names.active = true;
  names.loaded = false;
}

void forgetnames() {
  names.loaded = false;
}

void endnames() {
  names.active = false;
  names.loaded = false;
}

const char* username(uint16_t usernumber) {
  static char name[NAME_MAX_LEN + 1];
  if (usernumber == 0) {
    snprintf(name, sizeof name, "UNKNOWN USER");
    putcoded("\ausername: called with zero usernumber\r\n");
    return name;
  }
  char path[160];
  namepath(path, sizeof path);
  bool found;
  if (names.active) {
    // The same record as readname takes: the name field where the record
    // starts, what the file holds of it.
    long offset = static_cast<long>(usernumber - 1) * (session.name_reclen + 2L);
    const char* field = nullptr;
    size_t n = 0;
    found = blockname(path, offset, &field, &n);
    if (found) {
      size_t len = 0;
      while (len < n && field[len] != '\x03') len++;
      snprintf(name, sizeof name, "%.*s", static_cast<int>(len), field);
    }
  } else {
    FileHandle f(nopen(path, NOPEN_READ));
    if (!f.ok()) {
      snprintf(name, sizeof name, "UNKNOWN USER");
      printcoded("\ausername: couldn't open %s\r\n", ShownPath(path).text);
      return name;
    }
    found = readname(f.h, session.name_reclen, usernumber, name);
  }
  if (!found)
    snprintf(name, sizeof name, "UNKNOWN USER");
  else if (name[0] == 0)
    snprintf(name, sizeof name, "DELETED USER");
  return name;
}

uint16_t usernumber(const char* name) {
  char path[160];
  namepath(path, sizeof path);
  FileHandle f(nopen(path, NOPEN_READ));
  if (!f.ok()) {
    printcoded("\ausernumber: couldn't open %s\r\n", ShownPath(path).text);
    return 0;
  }
  return findname(f.h, session.name_reclen, name);
}

// The record length is told by the first record's line end: a CR right
// after 25 name bytes means 25, anything else (a shorter file too) 30.
bool probenames() {
  char path[160];
  namepath(path, sizeof path);
  FileHandle f(nopen(path, NOPEN_READ));
  if (!f.ok()) {
    int e = oserror();
    ShownPath shown(path);
    printplain("\r\n\aError opening %s\r\n", shown.text);
    if (e != DOSERR_NOT_A_FILE && e != DOSERR_OPEN_TO_OTHERS) saywhy(path, e);  // else nopen did
    char why[700];
    snprintf(why, sizeof why, "Error opening %s: %s", shown.text, oserrortext(e));
    logstartfailure(path, why);
    return false;
  }
  // The host's file, which the door must read however it is kept; a user
  // who may open it may also hold its lock, and every lookup then waits.
  if (!osclosedtoothers(f.h))
    logline(
        "%s: other users of this machine may open it, and so hold its lock and stop "
        "every node's name lookups; the host should allow no access for others (chmod o=)",
        path);
  uint8_t reclen = namereclen(f.h);
  session.name_reclen = reclen ? reclen : 30;
  return true;
}
