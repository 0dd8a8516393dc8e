// The host's user name file, USER\NAME.DAT under the data directory: one
// record per user number, the name padded with 03h bytes to name_reclen
// (25 or 30) and followed by CR LF. The door only looks names up; it never
// writes the file. Each lookup opens it through nopen (read-only, so other
// readers share and the host's writes wait) and closes it before returning.
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "platform/platform.h"
#include "term/output.h"

namespace {

void namepath(char* path, size_t size) {
  snprintf(path, size, "%sUSER\\NAME.DAT", session.data_dir);
}

// Bytes per record: the name field and its CR LF.
size_t recordsize() {
  return static_cast<size_t>(session.name_reclen) + 2;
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

const char* username(uint16_t usernumber) {
  static char name[NAME_MAX_LEN + 1];
  snprintf(name, sizeof name, "UNKNOWN USER");
  if (usernumber == 0) {
    putcoded("\ausername: called with zero usernumber\r\n");
    return name;
  }
  char path[160];
  namepath(path, sizeof path);
  FileHandle f(nopen(path, NOPEN_READ));
  if (!f.ok()) {
    printcoded("\ausername: couldn't open %s\r\n", path);
    return name;
  }
  uint32_t offset = static_cast<uint32_t>(usernumber - 1) * static_cast<uint32_t>(recordsize());
  long length = oslength(f.h);
  if (length < 0 || static_cast<uint32_t>(length) < offset) return name;
  // A last record that the end of the file cuts short gives what is there
  // as its name field; a record at the very end gives nothing and stays
  // "UNKNOWN USER".
  char field[NAME_MAX_LEN];
  long got = -1;
  if (osseek(f.h, static_cast<long>(offset)) >= 0) got = osread(f.h, field, sizeof field);
  f.close();
  if (got <= 0) return name;
  size_t n = 0;
  while (n < static_cast<size_t>(got) && field[n] != '\x03') n++;
  snprintf(name, sizeof name, "%.*s", static_cast<int>(n), field);
  if (name[0] == 0) snprintf(name, sizeof name, "DELETED USER");
  return name;
}

uint16_t usernumber(const char* name) {
  char path[160];
  namepath(path, sizeof path);
  FileHandle f(nopen(path, NOPEN_READ));
  if (!f.ok()) {
    printcoded("\ausernumber: couldn't open %s\r\n", path);
    return 0;
  }
  // Whole records are read in blocks; records follow name_reclen, as in
  // username, so the two lookups agree on every file the probe accepts.
  size_t size = recordsize();
  size_t take = size - 2 < NAME_MAX_LEN ? size - 2 : NAME_MAX_LEN;
  static char block[32 * 257];
  size_t per_block = sizeof block / size;
  uint32_t number = 1;
  for (;;) {
    long got = osread(f.h, block, per_block * size);
    if (got <= 0) break;
    size_t records = static_cast<size_t>(got) / size;
    for (size_t i = 0; i < records; i++, number++) {
      char text[NAME_MAX_LEN + 1];
      snprintf(text, sizeof text, "%.*s", static_cast<int>(take), block + i * size);
      trimright(text);
      if (sameletters(text, name)) return static_cast<uint16_t>(number);
    }
    if (records < per_block) break;  // the end of the file, or a record cut short
  }
  return 0;
}

// The record length is told by the first record's line end: a CR right
// after 25 name bytes means 25, anything else (a shorter file too) 30.
void probenames() {
  char path[160];
  namepath(path, sizeof path);
  FileHandle f(nopen(path, NOPEN_READ));
  if (!f.ok()) {
    printplain("\r\n\aError opening %s\r\n", path);
    osexit(1);
  }
  uint8_t head[26] = {0};
  osread(f.h, head, sizeof head);
  session.name_reclen = head[25] == '\r' ? 25 : 30;
}
