// DOOR32.SYS and DOOR.SYS: one table of lines per format. A row names the
// SysDrop field a line holds (or none: a line the door does not use, which
// the writer fills with a plausible value), how it is read, and what it is
// called in a message. The reader checks every line it uses and stops at the
// first that is wrong, naming it; lines it does not use are not looked at,
// since hosts fill them in many ways.
#include "session/sysdrop.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform.h"

namespace {

enum Field : uint8_t {
  F_NONE,
  F_COMM_TYPE,
  F_HANDLE,
  F_BAUD,
  F_HOST,
  F_USER_NUMBER,
  F_REAL_NAME,
  F_ALIAS,
  F_LEVEL,
  F_MINUTES,
  F_SECONDS,
  F_EMULATION,  // DOOR32.SYS: a number
  F_GRAPHICS,   // DOOR.SYS: GR, NG or 7E
  F_NODE,
  F_ROWS,
  F_COMPORT,   // DOOR.SYS: COM0: local, COM1: ...
  F_PASSWORD,  // DOOR.SYS line 14: never read, never written
};

struct Line {
  Field field;
  int32_t lo, hi;    // the range of a number
  const char* what;  // for messages, or the text a writer puts on an unused line
};

// clang-format off
const Line kDoor32[DOOR32_LINES] = {
    {F_COMM_TYPE, 0, 2, "the comm type (0 local, 1 serial, 2 telnet)"},
    {F_HANDLE, -1, 0x7FFFFFFF, "the comm or socket handle"},
    {F_BAUD, 0, 0x7FFFFFFF, "the baud rate"},
    {F_HOST, 0, 0, "the host's name"},
    // A user number the host's user file can hold: one past it would share
    // the recent questions and the day's count of the number it wraps to.
    {F_USER_NUMBER, 0, 65535, "the user number"},
    {F_REAL_NAME, 0, 0, "the user's name"},
    {F_ALIAS, 0, 0, "the user's alias"},
    {F_LEVEL, -0x7FFFFFFF, 0x7FFFFFFF, "the security level"},
    {F_MINUTES, 0, 0x7FFFFFFF, "the minutes left"},
    {F_EMULATION, 0, 4, "the emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics)"},
    {F_NODE, 1, 255, "the node number"},
};

const Line kDoorSys[DOORSYS_LINES] = {
    {F_COMPORT, 0, 0, "the COM port (COM0: for a local or telnet call)"},
    {F_BAUD, 0, 0x7FFFFFFF, "the baud rate"},
    {F_NONE, 0, 0, "8"},           // parity
    {F_NODE, 1, 255, "the node number"},
    {F_NONE, 0, 0, "115200"},      // DTE rate
    {F_NONE, 0, 0, "Y"},           // screen display
    {F_NONE, 0, 0, "Y"},           // printer
    {F_NONE, 0, 0, "Y"},           // page bell
    {F_NONE, 0, 0, "Y"},           // caller alarm
    {F_REAL_NAME, 0, 0, "the user's name"},
    {F_NONE, 0, 0, "Somewhere"},   // location
    {F_NONE, 0, 0, "000-000-0000"},
    {F_NONE, 0, 0, "000-000-0000"},
    {F_PASSWORD, 0, 0, ""},
    {F_LEVEL, -0x7FFFFFFF, 0x7FFFFFFF, "the security level"},
    {F_NONE, 0, 0, "1"},           // times on
    {F_NONE, 0, 0, "01/01/26"},    // last call date
    {F_SECONDS, 0, 0x7FFFFFFF, "the seconds left"},
    {F_MINUTES, 0, 0x7FFFFFFF, "the minutes left"},
    {F_GRAPHICS, 0, 0, "the graphics mode (GR, NG or 7E)"},
    {F_ROWS, 0, 127, "the screen length"},
    {F_NONE, 0, 0, "N"},           // expert mode
    {F_NONE, 0, 0, ""},            // conferences registered
    {F_NONE, 0, 0, "1"},           // conference exited from
    {F_NONE, 0, 0, "12/31/99"},    // expiry date
    {F_USER_NUMBER, 0, 65535, "the user record number"},
    {F_NONE, 0, 0, "Z"},           // default protocol
    {F_NONE, 0, 0, "0"},           // uploads
    {F_NONE, 0, 0, "0"},           // downloads
    {F_NONE, 0, 0, "0"},           // K downloaded today
    {F_NONE, 0, 0, "9999"},        // daily K limit
    {F_NONE, 0, 0, "01/01/70"},    // birth date
    {F_NONE, 0, 0, "C:\\BBS\\"},   // main path
    {F_NONE, 0, 0, "C:\\BBS\\"},   // generic path
    {F_NONE, 0, 0, "Sysop"},       // sysop's name
    {F_ALIAS, 0, 0, "the user's alias"},
    {F_NONE, 0, 0, "00:00"},       // event time
    {F_NONE, 0, 0, "Y"},           // error-correcting connection
    {F_NONE, 0, 0, "N"},           // ANSI supported in NG mode
    {F_NONE, 0, 0, "Y"},           // record locking
    {F_NONE, 0, 0, "7"},           // default colour
    {F_NONE, 0, 0, "0"},           // time credits
    {F_NONE, 0, 0, "01/01/26"},    // last new-files scan
    {F_NONE, 0, 0, "00:00"},       // time of this call
    {F_NONE, 0, 0, "00:00"},       // time of last call
    {F_NONE, 0, 0, "9999"},        // daily file limit
    {F_NONE, 0, 0, "0"},           // files downloaded today
    {F_NONE, 0, 0, "0"},           // K uploaded
    {F_NONE, 0, 0, "0"},           // K downloaded
    {F_NONE, 0, 0, ""},            // comment
    {F_NONE, 0, 0, "0"},           // doors opened
    {F_NONE, 0, 0, "0"},           // messages left
};
// clang-format on

struct Format {
  const Line* lines;
  int count, required;
};

Format formatof(uint8_t kind) {
  if (kind == DROP_DOOR32) return {kDoor32, DOOR32_LINES, DOOR32_LINES};
  return {kDoorSys, DOORSYS_LINES, DOORSYS_SHORT_LINES};
}

// Overwrites memory that held a secret so that no copy outlives its use.
void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// A whole decimal number with an optional sign and blanks around it.
bool wholenumber(const char* s, size_t n, int64_t* v) {
  while (n > 0 && blank(*s)) s++, n--;
  while (n > 0 && blank(s[n - 1])) n--;
  bool neg = false;
  if (n > 0 && (*s == '-' || *s == '+')) {
    neg = *s == '-';
    s++;
    n--;
  }
  if (n == 0 || n > 10) return false;
  int64_t x = 0;
  for (size_t i = 0; i < n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    x = x * 10 + (s[i] - '0');
  }
  *v = neg ? -x : x;
  return true;
}

// A text line: its first size-1 bytes without control bytes, trailing
// blanks cut. The names go on to other callers' screens (the high score,
// the score list and its bulletin), where a control byte, an ESC above
// all, would act on their terminals.
void text(char* dst, size_t size, const char* s, size_t n) {
  if (n > size - 1) n = size - 1;
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != 0x7F) dst[k++] = static_cast<char>(c);
  }
  dst[k] = 0;
  trimright(dst);
}

bool sameword(const char* s, size_t n, const char* word) {
  while (n > 0 && blank(s[n - 1])) n--;
  if (strlen(word) != n) return false;
  for (size_t i = 0; i < n; i++)
    if ((s[i] | 0x20) != (word[i] | 0x20)) return false;
  return true;
}

// Reads one line into its field; false with the message when it is wrong.
bool readfield(const Line& l, int number, const char* name, const char* s, size_t n, SysDrop* d,
               SessionError* err) {
  int64_t v = 0;
  switch (l.field) {
    case F_NONE:
    case F_PASSWORD:
      return true;
    case F_HOST:
      text(d->host_name, sizeof d->host_name, s, n);
      return true;
    case F_REAL_NAME:
      text(d->real_name, sizeof d->real_name, s, n);
      return true;
    case F_ALIAS:
      text(d->alias, sizeof d->alias, s, n);
      return true;
    case F_GRAPHICS:
      if (sameword(s, n, "GR")) {
        d->emulation = 1;
        return true;
      }
      if (sameword(s, n, "NG") || sameword(s, n, "7E")) {
        d->emulation = 0;
        return true;
      }
      break;
    case F_COMPORT: {
      // COMn: with any number of digits; the door never opens the port.
      size_t i = 3;
      bool ok = n >= 4 && sameword(s, 3, "COM");
      while (ok && i < n && s[i] >= '0' && s[i] <= '9') i++;
      if (ok && i > 3 && (i == n || s[i] == ':' || blank(s[i]))) return true;
      break;
    }
    default:
      if (wholenumber(s, n, &v) && v >= l.lo && v <= l.hi) {
        int32_t x = static_cast<int32_t>(v);
        switch (l.field) {
          case F_COMM_TYPE:
            d->comm_type = x;
            break;
          case F_HANDLE:
            d->comm_handle = x;
            break;
          case F_BAUD:
            d->baud = x;
            break;
          case F_USER_NUMBER:
            d->user_number = x;
            break;
          case F_LEVEL:
            d->security_level = x;
            break;
          case F_MINUTES:
            d->minutes_left = x;
            break;
          case F_SECONDS:
            d->seconds_left = x;
            break;
          case F_EMULATION:
            d->emulation = x;
            break;
          case F_NODE:
            d->node = x;
            break;
          case F_ROWS:
            d->rows = x;
            break;
          default:
            break;
        }
        return true;
      }
      break;
  }
  // The bad value is not shown: a short, clear message, and no risk of
  // showing what a host put on a line by mistake.
  if (l.lo != l.hi)
    snprintf(err->text, sizeof err->text,
             "Drop file %s line %d: %s must be a number from %ld to %ld\r\n", name, number, l.what,
             static_cast<long>(l.lo), static_cast<long>(l.hi));
  else
    snprintf(err->text, sizeof err->text, "Drop file %s line %d: not %s\r\n", name, number, l.what);
  return false;
}

}  // namespace

bool parsesysdrop(uint8_t kind, const char* name, const char* text, size_t n, SysDrop* d,
                  SessionError* err) {
  Format f = formatof(kind);
  *d = SysDrop();
  size_t pos = 0;
  int number = 0;
  // A DOS end of file mark ends the text, as in every drop file.
  const void* eof = memchr(text, 0x1A, n);
  if (eof) n = static_cast<size_t>(static_cast<const char*>(eof) - text);
  while (pos < n && number < f.count) {
    size_t end = pos;
    while (end < n && text[end] != '\n') end++;
    const Line& l = f.lines[number++];
    if (!readfield(l, number, name, text + pos, end - pos, d, err)) return false;
    pos = end + 1;
  }
  d->lines = number;
  if (number < f.required) {
    if (kind == DROP_DOOR32)
      snprintf(err->text, sizeof err->text,
               "Drop file %s ends before line %d; the host must write all %d lines\r\n", name,
               number + 1, f.required);
    else
      snprintf(err->text, sizeof err->text,
               "Drop file %s ends before line %d; the host must write at least %d lines\r\n", name,
               number + 1, f.required);
    return false;
  }
  return true;
}

bool readsysdrop(uint8_t kind, const char* path, SysDrop* d, SessionError* err) {
  FileHandle f(osopen(path, OPEN_READ | SHARE_DENY_WRITE));
  if (!f.ok()) {
    openfailure(err, path);
    return false;
  }
  long len = oslength(f.h);
  // A drop file is a few hundred bytes; a larger one is none.
  constexpr long kMax = 16 * 1024;
  if (len < 0 || len > kMax) {
    ShownPath shown(path);
    snprintf(err->text, sizeof err->text,
             "Can't open %s\n%s: larger than %ld bytes, no drop file\n", shown.text, shown.text,
             kMax);
    return false;
  }
  std::unique_ptr<char[]> buf(new char[static_cast<size_t>(len) + 1]);
  long got = len > 0 ? osread(f.h, buf.get(), static_cast<size_t>(len)) : 0;
  bool ok = got == len && parsesysdrop(kind, path, buf.get(), static_cast<size_t>(len), d, err);
  if (got != len) openfailure(err, path);
  // The text held the caller's password (DOOR.SYS line 14).
  wipe(buf.get(), static_cast<size_t>(len));
  return ok;
}

size_t formatsysdrop(uint8_t kind, const SysDrop& d, char* buf, size_t size) {
  Format f = formatof(kind);
  int lines = d.lines > 0 && d.lines < f.count ? d.lines : f.count;
  size_t used = 0;
  for (int i = 0; i < lines; i++) {
    const Line& l = f.lines[i];
    char value[96];
    switch (l.field) {
      case F_NONE:
        snprintf(value, sizeof value, "%s", l.what);
        break;
      case F_PASSWORD:
        value[0] = 0;
        break;
      case F_COMPORT:
        snprintf(value, sizeof value, "COM0:");
        break;
      case F_HOST:
        snprintf(value, sizeof value, "%s", d.host_name);
        break;
      case F_REAL_NAME:
        snprintf(value, sizeof value, "%s", d.real_name);
        break;
      case F_ALIAS:
        snprintf(value, sizeof value, "%s", d.alias);
        break;
      case F_GRAPHICS:
        snprintf(value, sizeof value, "%s", d.emulation ? "GR" : "NG");
        break;
      case F_COMM_TYPE:
        snprintf(value, sizeof value, "%ld", static_cast<long>(d.comm_type));
        break;
      case F_HANDLE:
        snprintf(value, sizeof value, "%ld", static_cast<long>(d.comm_handle));
        break;
      case F_BAUD:
        snprintf(value, sizeof value, "%ld", static_cast<long>(d.baud));
        break;
      case F_USER_NUMBER:
        snprintf(value, sizeof value, "%ld", static_cast<long>(d.user_number));
        break;
      case F_LEVEL:
        snprintf(value, sizeof value, "%ld", static_cast<long>(d.security_level));
        break;
      case F_MINUTES:
        snprintf(value, sizeof value, "%ld", static_cast<long>(d.minutes_left));
        break;
      case F_SECONDS:
        snprintf(value, sizeof value, "%ld", static_cast<long>(d.seconds_left));
        break;
      case F_EMULATION:
        snprintf(value, sizeof value, "%ld", static_cast<long>(d.emulation));
        break;
      case F_NODE:
        snprintf(value, sizeof value, "%ld", static_cast<long>(d.node));
        break;
      case F_ROWS:
        snprintf(value, sizeof value, "%ld", static_cast<long>(d.rows));
        break;
    }
    int w = snprintf(used < size ? buf + used : nullptr, used < size ? size - used : 0, "%s\r\n",
                     value);
    if (w > 0) used += static_cast<size_t>(w);
  }
  return used;
}

void applysysdrop(uint8_t kind, const SysDrop& d) {
  SessionData& s = session;
  s.drop_kind = kind;
  // A name in UTF-8 (as hosts of today write it) is kept in the code page
  // that the door shows and stores, where that has its letters; cut to 25
  // characters once it is.
  char name[sizeof d.real_name > sizeof d.alias ? sizeof d.real_name : sizeof d.alias];
  snprintf(name, sizeof name, "%s", d.alias[0] ? d.alias : d.real_name);
  utf8tocp437(name);
  snprintf(s.user_name, sizeof s.user_name, "%.25s", name);
  trimright(s.user_name);
  s.user_number = static_cast<uint16_t>(d.user_number);
  s.security_level = d.security_level;
  // The signed byte of XTRN.DAT, for anything that still reads it.
  s.user_level = static_cast<int8_t>(d.security_level < -128  ? -128
                                     : d.security_level > 127 ? 127
                                                              : d.security_level);
  int64_t secs;
  if (kind == DROP_DOOR32)
    secs = d.minutes_left > DOOR32_MAX_MINUTES ? d.minutes_left
                                               : static_cast<int64_t>(d.minutes_left) * 60;
  else
    secs = d.seconds_left > 0 ? d.seconds_left : static_cast<int64_t>(d.minutes_left) * 60;
  s.time_left = static_cast<uint16_t>(secs > 0xFFFF ? 0xFFFF : secs);
  s.term_flags = d.emulation ? (TERM_ANSI | TERM_COLOR) : 0;
  s.rows = kind == DROP_DOOR32 ? 0 : static_cast<int8_t>(d.rows);
  s.node_num = static_cast<uint8_t>(d.node);
  s.comm_handle = kind == DROP_DOOR32 && d.comm_type == COMM_TELNET ? d.comm_handle : -1;
  // The caller's line is watched for a hang-up on every host of these kinds.
  s.remote_port = 1;
}
