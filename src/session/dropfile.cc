// The drop-file kinds, the tables of their lines, and the one reader and
// writer that walk any of them.
//
// XTRN.DAT: one value per line, lines of at most 80 characters (the rest
// of a longer line being the next line), CR LF or LF. Lines 1 to 31 are
// required: a shorter file would leave the node number and the directories
// to chance. Line 32 counts the program names that follow it; after them
// come twelve more lines that the door keeps and does not use.
//
// DOOR32.SYS and DOOR.SYS: a row names the SysDrop field a line holds (or
// none: a line the door does not use, which the writer fills with a
// plausible value), how it is read, and what it is called in a message.
// The reader checks every line it uses and stops at the first that is
// wrong, naming it; lines it does not use are not looked at, since hosts
// fill them in many ways.
#include "session/dropfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "session/sysdrop.h"

#define XFIELD(name)                                  \
  static_cast<uint16_t>(offsetof(SessionData, name)), \
      static_cast<uint16_t>(sizeof(SessionData::name))
#define SFIELD(name) \
  static_cast<uint16_t>(offsetof(SysDrop, name)), static_cast<uint16_t>(sizeof(SysDrop::name))

namespace {

constexpr DropLine lenient(uint8_t kind, uint8_t width, uint16_t offset, uint16_t size,
                           uint8_t bit = 0) {
  return {kind, width, offset, size, bit, 0, 0, nullptr};
}
constexpr DropLine checked(uint8_t kind, uint16_t offset, uint16_t size, int32_t lo, int32_t hi,
                           const char* what) {
  return {kind, 0, offset, size, 0, lo, hi, what};
}
constexpr DropLine skip(const char* fill) {
  return {DROP_SKIP, 0, 0, 0, 0, 0, 0, fill};
}

constexpr DropLine kXtrnLines[] = {
    lenient(DROP_TEXT, 25, XFIELD(user_name), DROP_NAME),
    lenient(DROP_TEXT, 40, XFIELD(line2_text)),
    lenient(DROP_TEXT, 40, XFIELD(sysop_name), DROP_NAME),
    lenient(DROP_TEXT, 40, XFIELD(chat_name), DROP_NAME),
    lenient(DROP_DIR, 40, XFIELD(ctrl_dir)),
    lenient(DROP_DIR, 40, XFIELD(data_dir)),
    lenient(DROP_NUMBER, 0, XFIELD(node_count)),
    lenient(DROP_NUMBER, 0, XFIELD(node_num)),
    lenient(DROP_NUMBER, 0, XFIELD(time_left)),
    lenient(DROP_TERM, 0, XFIELD(term_flags)),
    lenient(DROP_NUMBER, 0, XFIELD(rows)),
    lenient(DROP_NUMBER, 0, XFIELD(credits), DROP_SIGNED),
    lenient(DROP_NUMBER, 0, XFIELD(user_level)),
    skip("0"),  // line 14
    lenient(DROP_ASREAD, 8, XFIELD(line15_text)),
    lenient(DROP_CHAR, 0, XFIELD(line16_char)),
    lenient(DROP_NUMBER, 0, XFIELD(user_number)),
    lenient(DROP_ASREAD, 12, XFIELD(line18_text)),
    lenient(DROP_NUMBER, 0, XFIELD(remote_port)),
    lenient(DROP_NUMBER, 0, XFIELD(line20_value)),
    lenient(DROP_HEX, 0, XFIELD(line21_value)),
    lenient(DROP_NUMBER, 0, XFIELD(line22_value), DROP_SIGNED),
    lenient(DROP_YES, 0, XFIELD(line23_flags), 0x01),
    lenient(DROP_YES, 0, XFIELD(line23_flags), 0x02),
    lenient(DROP_TEXT, 40, XFIELD(line25_text)),
    lenient(DROP_TEXT, 40, XFIELD(line26_text)),
    lenient(DROP_TEXT, 40, XFIELD(line27_text)),
    lenient(DROP_TEXT, 40, XFIELD(line28_text)),
    lenient(DROP_TEXT, 40, XFIELD(line29_text)),
    lenient(DROP_TEXT, 40, XFIELD(line30_text)),
    lenient(DROP_NUMBER, 0, XFIELD(carrier_addr)),
    lenient(DROP_PROGRAMS, 80, XFIELD(program_count)),
    lenient(DROP_ASREAD, 26, XFIELD(tail1_text)),
    lenient(DROP_ASREAD, 26, XFIELD(tail2_text)),
    lenient(DROP_ASREAD, 26, XFIELD(tail3_text)),
    lenient(DROP_ASREAD, 26, XFIELD(tail4_text)),
    lenient(DROP_HEX, 0, XFIELD(tail5_value)),
    lenient(DROP_TEXT, 30, XFIELD(tail6_text)),
    lenient(DROP_TEXT, 30, XFIELD(tail7_text)),
    lenient(DROP_TEXT, 10, XFIELD(tail8_text)),
    lenient(DROP_ASREAD, 26, XFIELD(tail9_text)),
    lenient(DROP_ASREAD, 26, XFIELD(tail10_text)),
    lenient(DROP_NUMBER, 0, XFIELD(time_slice_mode)),
    lenient(DROP_TRIMCUT, 25, XFIELD(tail12_text)),
};

// clang-format off
constexpr const DropLine kDoor32Lines[DOOR32_LINES] = {
    checked(DROP_RANGE, SFIELD(comm_type), 0, 2, "the comm type (0 local, 1 serial, 2 telnet)"),
    checked(DROP_RANGE, SFIELD(comm_handle), -1, 0x7FFFFFFF, "the comm or socket handle"),
    checked(DROP_RANGE, SFIELD(baud), 0, 0x7FFFFFFF, "the baud rate"),
    checked(DROP_CLEAN, SFIELD(host_name), 0, 0, "the host's name"),
    // A user number the host's user file can hold: one past it would share
    // the recent questions and the day's count of the number it wraps to.
    checked(DROP_RANGE, SFIELD(user_number), 0, 65535, "the user number"),
    checked(DROP_CLEAN, SFIELD(real_name), 0, 0, "the user's name"),
    checked(DROP_CLEAN, SFIELD(alias), 0, 0, "the user's alias"),
    checked(DROP_RANGE, SFIELD(security_level), -0x7FFFFFFF, 0x7FFFFFFF, "the security level"),
    checked(DROP_RANGE, SFIELD(minutes_left), 0, 0x7FFFFFFF, "the minutes left"),
    checked(DROP_RANGE, SFIELD(emulation), 0, 4, "the emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics)"),
    checked(DROP_RANGE, SFIELD(node), 1, 255, "the node number"),
};

constexpr DropLine kDoorSysLines[DOORSYS_LINES] = {
    checked(DROP_COMPORT, 0, 0, 0, 0, "the COM port (COM0: for a local or telnet call)"),
    checked(DROP_RANGE, SFIELD(baud), 0, 0x7FFFFFFF, "the baud rate"),
    skip("8"),           // parity
    checked(DROP_RANGE, SFIELD(node), 1, 255, "the node number"),
    skip("115200"),      // DTE rate
    skip("Y"),           // screen display
    skip("Y"),           // printer
    skip("Y"),           // page bell
    skip("Y"),           // caller alarm
    checked(DROP_CLEAN, SFIELD(real_name), 0, 0, "the user's name"),
    skip("Somewhere"),   // location
    skip("000-000-0000"),
    skip("000-000-0000"),
    skip(""),  // the password: never read, never written
    checked(DROP_RANGE, SFIELD(security_level), -0x7FFFFFFF, 0x7FFFFFFF, "the security level"),
    skip("1"),           // times on
    skip("01/01/26"),    // last call date
    checked(DROP_RANGE, SFIELD(seconds_left), 0, 0x7FFFFFFF, "the seconds left"),
    checked(DROP_RANGE, SFIELD(minutes_left), 0, 0x7FFFFFFF, "the minutes left"),
    checked(DROP_GRAPHICS, SFIELD(emulation), 0, 0, "the graphics mode (GR, NG or 7E)"),
    checked(DROP_RANGE, SFIELD(rows), 0, 127, "the screen length"),
    skip("N"),           // expert mode
    skip(""),            // conferences registered
    skip("1"),           // conference exited from
    skip("12/31/99"),    // expiry date
    checked(DROP_RANGE, SFIELD(user_number), 0, 65535, "the user record number"),
    skip("Z"),           // default protocol
    skip("0"),           // uploads
    skip("0"),           // downloads
    skip("0"),           // K downloaded today
    skip("9999"),        // daily K limit
    skip("01/01/70"),    // birth date
    skip("C:\\BBS\\"),   // main path
    skip("C:\\BBS\\"),   // generic path
    skip("Sysop"),       // sysop's name
    checked(DROP_CLEAN, SFIELD(alias), 0, 0, "the user's alias"),
    skip("00:00"),       // event time
    skip("Y"),           // error-correcting connection
    skip("N"),           // ANSI supported in NG mode
    skip("Y"),           // record locking
    skip("7"),           // default colour
    skip("0"),           // time credits
    skip("01/01/26"),    // last new-files scan
    skip("00:00"),       // time of this call
    skip("00:00"),       // time of last call
    skip("9999"),        // daily file limit
    skip("0"),           // files downloaded today
    skip("0"),           // K uploaded
    skip("0"),           // K downloaded
    skip(""),            // comment
    skip("0"),           // doors opened
    skip("0"),           // messages left
};
// clang-format on

}  // namespace

constexpr DropFormat DROP_FORMATS[DROP_KIND_COUNT] = {
    {DROP_XTRN, "XTRN.DAT", "xtrn", kXtrnLines,
     static_cast<uint16_t>(sizeof kXtrnLines / sizeof kXtrnLines[0]), 31, DROP_MUST_FIRST, false,
     true, true},
    {DROP_DOOR32, "DOOR32.SYS", "door32", kDoor32Lines, DOOR32_LINES, DOOR32_LINES, DROP_MUST_ALL,
     true, false, false},
    {DROP_DOORSYS, "DOOR.SYS", "doorsys", kDoorSysLines, DOORSYS_LINES, DOORSYS_SHORT_LINES,
     DROP_MUST_LEAST, true, false, true},
};
static_assert(DROP_FORMATS[DROP_XTRN].kind == DROP_XTRN &&
                  DROP_FORMATS[DROP_DOOR32].kind == DROP_DOOR32 &&
                  DROP_FORMATS[DROP_DOORSYS].kind == DROP_DOORSYS,
              "each kind's row at its place");

const DropFormat& XTRN_DAT = DROP_FORMATS[DROP_XTRN];

const DropFormat& dropformat(uint8_t kind) {
  MINDLOT_ASSERT(kind < DROP_KIND_COUNT);
  return DROP_FORMATS[kind];
}

bool hasnodefile() {
  return dropformat(session.drop_kind).node_files;
}

namespace {

// The lines of a drop file, one at a time. A file read as it comes gives
// lines of at most 80 characters: line holds the text with its line feed.
// A checked format's text in memory gives whole lines: s and len, without
// the line feed.
struct DropReader {
  TextFile f;
  const char* text = nullptr;  // the checked format's text, or nullptr
  size_t n = 0, pos = 0;
  char line[81] = "";
  const char* s = line;
  size_t len = 0;
  int number = 0;  // lines read so far
  bool next() {
    if (!text) {
      line[0] = 0;
      if (!textgets(f, line, sizeof line)) return false;
      number++;
      return true;
    }
    if (pos >= n) return false;
    size_t end = pos;
    while (end < n && text[end] != '\n') end++;
    s = text + pos;
    len = end - pos;
    pos = end + 1;
    number++;
    return true;
  }
};

char* fieldof(void* record, const DropLine& d) {
  return static_cast<char*>(record) + d.offset;
}

const char* fieldof(const void* record, const DropLine& d) {
  return static_cast<const char*>(record) + d.offset;
}

// The low bits of v into a number field of 1, 2 or 4 bytes.
void storenumber(char* field, uint16_t size, uint32_t v) {
  if (size == 1) {
    uint8_t b = static_cast<uint8_t>(v);
    memcpy(field, &b, 1);
  } else if (size == 2) {
    uint16_t w = static_cast<uint16_t>(v);
    memcpy(field, &w, 2);
  } else {
    memcpy(field, &v, 4);
  }
}

uint32_t loadnumber(const char* field, uint16_t size) {
  if (size == 1) {
    uint8_t b;
    memcpy(&b, field, 1);
    return b;
  }
  if (size == 2) {
    uint16_t w;
    memcpy(&w, field, 2);
    return w;
  }
  uint32_t v;
  memcpy(&v, field, 4);
  return v;
}

// At most width bytes of src, cut to fit dst: snprintf's "%.*s" without
// the formatter, which a drop file of dozens of lines, read at every
// start, paid for more than for its reading.
void cutcopy(char* dst, size_t size, const char* src, size_t width) {
  if (size == 0) return;
  size_t n = strnlen(src, width < size - 1 ? width : size - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

// The whole line, trimmed right.
void trimline(char* dst, size_t size, const char* line) {
  cutcopy(dst, size, line, size);
  trimright(dst);
}

// The program names of a host's usual list, kept here rather than on the
// heap: the heap's first use at the start cost a random key, two calls
// for memory and pages of the allocator's code. A longer list, or a name
// that does not fit, is allocated as ever, and so is the list of a second
// session read while the first holds this one.
struct KeptPrograms {
  const SessionData* owner;
  size_t used;
  char* slots[64];
  char text[3072];
} kept;

bool iskept(const char* p) {
  auto at = reinterpret_cast<uintptr_t>(p), from = reinterpret_cast<uintptr_t>(kept.text);
  return at >= from && at < from + sizeof kept.text;
}

// The program names after the count; false, with *err, when memory fails.
bool readprograms(DropReader& r, SessionData* s, Failure* err) {
  if (!s->program_count) return true;
  if (kept.owner == s) kept.owner = nullptr;
  if (!kept.owner && s->program_count <= sizeof kept.slots / sizeof kept.slots[0]) {
    memset(kept.slots, 0, s->program_count * sizeof(char*));
    kept.owner = s;
    kept.used = 0;
    s->program_names = kept.slots;
  } else {
    s->program_names = static_cast<char**>(calloc(s->program_count, sizeof(char*)));
  }
  if (!s->program_names) {
    err->say("Allocation error 1: %u\r\n", 2u * s->program_count);
    return false;
  }
  for (uint16_t i = 0; i < s->program_count; i++) {
    r.next();
    char name[81];
    trimline(name, sizeof name, r.line);
    size_t n = strlen(name) + 1;
    if (s->program_names == kept.slots && n <= sizeof kept.text - kept.used) {
      s->program_names[i] = kept.text + kept.used;
      kept.used += n;
    } else {
      s->program_names[i] = static_cast<char*>(malloc(n));
    }
    if (!s->program_names[i]) {
      err->say("Allocation error 2 (%u): %u\r\n", static_cast<unsigned>(i),
               static_cast<unsigned>(n));
      return false;
    }
    memcpy(s->program_names[i], name, n);
  }
  return true;
}

// A text line: its first size-1 bytes without control bytes, trailing
// blanks cut. The names go on to other callers' screens (the high score,
// the score list and its bulletin), where a control byte, an ESC above
// all, would act on their terminals.
void cleantext(char* dst, size_t size, const char* s, size_t n) {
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
  while (n > 0 && lineblank(s[n - 1])) n--;
  if (strlen(word) != n) return false;
  for (size_t i = 0; i < n; i++)
    if ((s[i] | 0x20) != (word[i] | 0x20)) return false;
  return true;
}

// The message of a checked line that is wrong. The bad value is not
// shown: a short, clear message, and no risk of showing what a host put on
// a line by mistake.
bool badline(const DropLine& d, int number, const char* name, Failure* err) {
  if (d.kind == DROP_RANGE)
    return err->say("Drop file %s line %d: %s must be a number from %ld to %ld\r\n", name, number,
                    d.text, static_cast<long>(d.lo), static_cast<long>(d.hi));
  return err->say("Drop file %s line %d: not %s\r\n", name, number, d.text);
}

// Sets one field from its line; false with the message when a checked
// line is wrong. DROP_DIR and DROP_PROGRAMS fill a SessionData.
bool readline(const DropFormat& f, const DropLine& d, const DropReader& r, void* record,
              const char* name, Failure* err) {
  char* field = fieldof(record, d);
  const char* line = r.line;
  const char* s = r.s;
  size_t n = r.len;
  char text[81];
  int64_t v = 0;
  // The kinds read as they come see the line buffer, which only that
  // reader fills; the checked kinds see the whole line.
  MINDLOT_ASSERT(d.kind == DROP_SKIP || (d.kind >= DROP_RANGE) == f.checked);
  switch (d.kind) {
    case DROP_TEXT:
      if (d.bit & DROP_NAME) {
        char name[256];  // the characters are counted once they are the code page's
        cutcopy(name, sizeof name, line, sizeof name);
        utf8tocp437(name);
        cutcopy(field, d.size, name, d.width);
      } else {
        cutcopy(field, d.size, line, d.width);
      }
      trimright(field);
      break;
    case DROP_ASREAD:
      cutcopy(field, d.size, line, d.width);
      break;
    case DROP_TRIMCUT:
      trimline(text, sizeof text, line);
      cutcopy(field, d.size, text, d.width);
      break;
    case DROP_DIR:
      if (line[0] == '.')
        joincut(field, d.size, static_cast<SessionData*>(record)->node_dir, line);
      else
        cutcopy(field, d.size, line, d.width);
      trimright(field);
      break;
    case DROP_NUMBER:
    case DROP_PROGRAMS:
      storenumber(field, d.size, static_cast<uint32_t>(decimal(line)));
      break;
    case DROP_HEX:
      trimline(text, sizeof text, line);
      storenumber(field, d.size, hextoul(text));
      break;
    case DROP_TERM:
      *field = static_cast<char>(line[0] == 'Y'   ? (TERM_ANSI | TERM_COLOR)
                                 : line[0] == 'M' ? TERM_ANSI
                                                  : 0);
      break;
    case DROP_CHAR:
      *field = line[0];
      break;
    case DROP_YES:
      if ((line[0] | 0x20) == 'y') *field = static_cast<char>(*field | d.bit);
      break;
    case DROP_CLEAN:
      cleantext(field, d.size, s, n);
      return true;
    case DROP_GRAPHICS:
      if (sameword(s, n, "GR")) {
        storenumber(field, d.size, 1);
        return true;
      }
      if (sameword(s, n, "NG") || sameword(s, n, "7E")) {
        storenumber(field, d.size, 0);
        return true;
      }
      return badline(d, r.number, name, err);
    case DROP_COMPORT: {
      // COMn: with any number of digits; the door never opens the port.
      Scan port{s + (n >= 3 ? 3 : n), s + n};
      uint64_t number;
      if (n >= 4 && sameword(s, 3, "COM") && port.digits(&number) > 0 &&
          (port.done() || *port.p == ':' || lineblank(*port.p)))
        return true;
      return badline(d, r.number, name, err);
    }
    case DROP_RANGE: {
      // A whole decimal number of at most ten digits, a sign before it and
      // blanks around it allowed.
      Scan number{s, s + n};
      number.trim();
      if (number.number(d.lo, d.hi, &v, {0, 10, SIGN_ANY}) && number.done()) {
        storenumber(field, d.size, static_cast<uint32_t>(static_cast<int32_t>(v)));
        return true;
      }
      return badline(d, r.number, name, err);
    }
    default:  // DROP_SKIP
      break;
  }
  return true;
}

// The one walk of a table: each line into its field until the table's
// last line or the file's end; false at a line that is wrong, with *err.
bool walk(const DropFormat& f, DropReader& r, void* record, const char* name, Failure* err) {
  for (uint16_t i = 0; i < f.count; i++) {
    const DropLine& d = f.lines[i];
    if (!r.next()) break;
    if (!readline(f, d, r, record, name, err)) return false;
    if (d.kind == DROP_PROGRAMS && !readprograms(r, static_cast<SessionData*>(record), err))
      return false;
  }
  return true;
}

// True, with *err, when the file ended before its required lines.
bool endedearly(const DropFormat& f, const DropReader& r, const char* name, Failure* err) {
  if (r.number >= f.required) return false;
  int next = r.number + 1;
  unsigned required = f.required;
  if (f.must == DROP_MUST_FIRST)
    err->say("Drop file %s ends before line %d; the host must write lines 1 to %u\r\n", name, next,
             required);
  else if (f.must == DROP_MUST_ALL)
    err->say("Drop file %s ends before line %d; the host must write all %u lines\r\n", name, next,
             required);
  else
    err->say("Drop file %s ends before line %d; the host must write at least %u lines\r\n", name,
             next, required);
  return true;
}

}  // namespace

bool readdropfile(const DropFormat& f, const char* path, SessionData* s, Failure* err) {
  MINDLOT_ASSERT(!f.checked);
  DropReader r;
  if (!textattach(r.f, osopen(path, OPEN_READ | SHARE_DENY_WRITE), false)) {
    openfailure(err, path);
    return false;
  }
  return walk(f, r, s, path, err) && !endedearly(f, r, path, err);
}

bool parsedroptext(const DropFormat& f, const char* name, const char* text, size_t n, void* record,
                   int* lines, Failure* err) {
  MINDLOT_ASSERT(f.checked);
  // A DOS end of file mark ends the text, as in every drop file.
  const void* eof = memchr(text, 0x1A, n);
  if (eof) n = static_cast<size_t>(static_cast<const char*>(eof) - text);
  DropReader r;
  r.text = text;
  r.n = n;
  if (!walk(f, r, record, name, err)) return false;
  *lines = r.number;
  return !endedearly(f, r, name, err);
}

void dropfree(SessionData* s) {
  // Without names the kept list is not looked at: the reset at the start
  // would touch its page for nothing.
  if (s->program_names) {
    for (uint16_t i = 0; i < s->program_count; i++)
      if (!iskept(s->program_names[i])) free(s->program_names[i]);
    if (s->program_names != kept.slots) free(s->program_names);
    if (kept.owner == s) kept.owner = nullptr;
  }
  s->program_names = nullptr;
}

namespace {

// The text of a field for a writer: as-read texts lose the line end the
// reader kept.
void fieldtext(char* dst, size_t size, const char* field, uint16_t field_size) {
  snprintf(dst, size, "%.*s", static_cast<int>(field_size), field);
  size_t n = strlen(dst);
  while (n > 0 && (dst[n - 1] == '\n' || dst[n - 1] == '\r')) dst[--n] = 0;
}

}  // namespace

void writedroplines(const DropFormat& f, const void* record, int max_lines,
                    void (*put)(void* ctx, const char* line), void* ctx) {
  int written = 0;
  auto emit = [&](const char* line) {
    if (max_lines > 0 && written >= max_lines) return;
    put(ctx, line);
    written++;
  };
  for (uint16_t i = 0; i < f.count; i++) {
    const DropLine& d = f.lines[i];
    const char* field = fieldof(record, d);
    char line[160];
    uint32_t v = d.kind == DROP_NUMBER || d.kind == DROP_PROGRAMS || d.kind == DROP_HEX ||
                         d.kind == DROP_RANGE || d.kind == DROP_GRAPHICS
                     ? loadnumber(field, d.size)
                     : 0;
    switch (d.kind) {
      case DROP_TEXT:
      case DROP_ASREAD:
      case DROP_TRIMCUT:
      case DROP_DIR:
        fieldtext(line, sizeof line, field, d.size);
        break;
      case DROP_NUMBER:
      case DROP_PROGRAMS:
        if (d.bit & DROP_SIGNED)
          snprintf(line, sizeof line, "%ld", static_cast<long>(static_cast<int32_t>(v)));
        else
          snprintf(line, sizeof line, "%lu", static_cast<unsigned long>(v));
        break;
      case DROP_HEX:
        snprintf(line, sizeof line, "%lX", static_cast<unsigned long>(v));
        break;
      case DROP_TERM:
        snprintf(line, sizeof line, "%s",
                 !(*field & TERM_ANSI)   ? "N"
                 : (*field & TERM_COLOR) ? "Y"
                                         : "M");
        break;
      case DROP_CHAR:
        snprintf(line, sizeof line, "%.1s", field);
        break;
      case DROP_YES:
        snprintf(line, sizeof line, "%s", (*field & d.bit) ? "Y" : "N");
        break;
      case DROP_RANGE:
        snprintf(line, sizeof line, "%ld", static_cast<long>(static_cast<int32_t>(v)));
        break;
      case DROP_CLEAN:
        snprintf(line, sizeof line, "%.*s", static_cast<int>(d.size), field);
        break;
      case DROP_GRAPHICS:
        snprintf(line, sizeof line, "%s", v ? "GR" : "NG");
        break;
      case DROP_COMPORT:
        snprintf(line, sizeof line, "COM0:");
        break;
      default:  // DROP_SKIP
        snprintf(line, sizeof line, "%s", d.text ? d.text : "");
        break;
    }
    emit(line);
    if (d.kind == DROP_PROGRAMS) {
      const SessionData& s = *static_cast<const SessionData*>(record);
      for (uint16_t p = 0; p < s.program_count; p++)
        emit(s.program_names && s.program_names[p] ? s.program_names[p] : "");
    }
  }
}
