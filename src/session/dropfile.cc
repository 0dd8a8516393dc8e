// The drop-file walkers and the description of XTRN.DAT.
//
// XTRN.DAT: one value per line, lines of at most 80 characters (the rest
// of a longer line being the next line), CR LF or LF. Lines 1 to 31 are
// required: a shorter file would leave the node number and the directories
// to chance. Line 32 counts the program names that follow it; after them
// come twelve more lines that the door keeps and does not use.
#include "session/dropfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

#define FIELD(name) static_cast<uint16_t>(offsetof(SessionData, name)), sizeof(SessionData::name)

namespace {

const DropLine kXtrnLines[] = {
    {DROP_TEXT, 25, FIELD(user_name), DROP_NAME, nullptr},
    {DROP_TEXT, 40, FIELD(line2_text), 0, nullptr},
    {DROP_TEXT, 40, FIELD(sysop_name), DROP_NAME, nullptr},
    {DROP_TEXT, 40, FIELD(chat_name), DROP_NAME, nullptr},
    {DROP_DIR, 40, FIELD(ctrl_dir), 0, nullptr},
    {DROP_DIR, 40, FIELD(data_dir), 0, nullptr},
    {DROP_NUMBER, 0, FIELD(node_count), 0, nullptr},
    {DROP_NUMBER, 0, FIELD(node_num), 0, nullptr},
    {DROP_NUMBER, 0, FIELD(time_left), 0, nullptr},
    {DROP_TERM, 0, FIELD(term_flags), 0, nullptr},
    {DROP_NUMBER, 0, FIELD(rows), 0, nullptr},
    {DROP_NUMBER, 0, FIELD(credits), DROP_SIGNED, nullptr},
    {DROP_NUMBER, 0, FIELD(user_level), 0, nullptr},
    {DROP_SKIP, 0, 0, 0, 0, "0"},  // line 14
    {DROP_ASREAD, 8, FIELD(line15_text), 0, nullptr},
    {DROP_CHAR, 0, FIELD(line16_char), 0, nullptr},
    {DROP_NUMBER, 0, FIELD(user_number), 0, nullptr},
    {DROP_ASREAD, 12, FIELD(line18_text), 0, nullptr},
    {DROP_NUMBER, 0, FIELD(remote_port), 0, nullptr},
    {DROP_NUMBER, 0, FIELD(line20_value), 0, nullptr},
    {DROP_HEX, 0, FIELD(line21_value), 0, nullptr},
    {DROP_NUMBER, 0, FIELD(line22_value), DROP_SIGNED, nullptr},
    {DROP_YES, 0, FIELD(line23_flags), 0x01, nullptr},
    {DROP_YES, 0, FIELD(line23_flags), 0x02, nullptr},
    {DROP_TEXT, 40, FIELD(line25_text), 0, nullptr},
    {DROP_TEXT, 40, FIELD(line26_text), 0, nullptr},
    {DROP_TEXT, 40, FIELD(line27_text), 0, nullptr},
    {DROP_TEXT, 40, FIELD(line28_text), 0, nullptr},
    {DROP_TEXT, 40, FIELD(line29_text), 0, nullptr},
    {DROP_TEXT, 40, FIELD(line30_text), 0, nullptr},
    {DROP_NUMBER, 0, FIELD(carrier_addr), 0, nullptr},
    {DROP_PROGRAMS, 80, FIELD(program_count), 0, nullptr},
    {DROP_ASREAD, 26, FIELD(tail1_text), 0, nullptr},
    {DROP_ASREAD, 26, FIELD(tail2_text), 0, nullptr},
    {DROP_ASREAD, 26, FIELD(tail3_text), 0, nullptr},
    {DROP_ASREAD, 26, FIELD(tail4_text), 0, nullptr},
    {DROP_HEX, 0, FIELD(tail5_value), 0, nullptr},
    {DROP_TEXT, 30, FIELD(tail6_text), 0, nullptr},
    {DROP_TEXT, 30, FIELD(tail7_text), 0, nullptr},
    {DROP_TEXT, 10, FIELD(tail8_text), 0, nullptr},
    {DROP_ASREAD, 26, FIELD(tail9_text), 0, nullptr},
    {DROP_ASREAD, 26, FIELD(tail10_text), 0, nullptr},
    {DROP_NUMBER, 0, FIELD(time_slice_mode), 0, nullptr},
    {DROP_TRIMCUT, 25, FIELD(tail12_text), 0, nullptr},
};

}  // namespace

const DropFormat XTRN_DAT = {"XTRN.DAT", kXtrnLines,
                             static_cast<uint16_t>(sizeof kXtrnLines / sizeof kXtrnLines[0]), 31};

namespace {

// One drop-file line: at most 80 characters. line holds the text with its
// line feed; empty at the end.
struct DropReader {
  TextFile f;
  char line[81];
  int number = 0;  // lines read so far
  bool next() {
    line[0] = 0;
    if (!textgets(f, line, sizeof line)) return false;
    number++;
    return true;
  }
};

char* fieldof(SessionData* s, const DropLine& d) {
  return reinterpret_cast<char*>(s) + d.offset;
}

const char* fieldof(const SessionData& s, const DropLine& d) {
  return reinterpret_cast<const char*>(&s) + d.offset;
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

// The program names after the count; false, with *err, when memory fails.
bool readprograms(DropReader& r, SessionData* s, SessionError* err) {
  if (!s->program_count) return true;
  s->program_names = static_cast<char**>(calloc(s->program_count, sizeof(char*)));
  if (!s->program_names) {
    snprintf(err->text, sizeof err->text, "Allocation error 1: %u\r\n", 2u * s->program_count);
    return false;
  }
  for (uint16_t i = 0; i < s->program_count; i++) {
    r.next();
    char name[81];
    trimline(name, sizeof name, r.line);
    size_t n = strlen(name) + 1;
    s->program_names[i] = static_cast<char*>(malloc(n));
    if (!s->program_names[i]) {
      snprintf(err->text, sizeof err->text, "Allocation error 2 (%u): %u\r\n",
               static_cast<unsigned>(i), static_cast<unsigned>(n));
      return false;
    }
    memcpy(s->program_names[i], name, n);
  }
  return true;
}

// Sets one field from its line.
void readline(const DropLine& d, const char* line, SessionData* s) {
  char* field = fieldof(s, d);
  char text[81];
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
        snprintf(field, d.size, "%s%s", s->node_dir, line);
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
    default:  // DROP_SKIP
      break;
  }
}

}  // namespace

bool readdropfile(const DropFormat& f, const char* path, SessionData* s, SessionError* err) {
  DropReader r;
  if (!textattach(r.f, osopen(path, OPEN_READ | SHARE_DENY_WRITE), false)) {
    openfailure(err, path);
    return false;
  }
  for (uint16_t i = 0; i < f.count; i++) {
    const DropLine& d = f.lines[i];
    if (!r.next() && r.number < f.required) {
      snprintf(err->text, sizeof err->text,
               "Drop file %s ends before line %d; the host must write lines 1 to %u\r\n", path,
               r.number + 1, static_cast<unsigned>(f.required));
      return false;
    }
    readline(d, r.line, s);
    if (d.kind == DROP_PROGRAMS && !readprograms(r, s, err)) return false;
  }
  return true;
}

void dropfree(SessionData* s) {
  if (s->program_names) {
    for (uint16_t i = 0; i < s->program_count; i++) free(s->program_names[i]);
    free(s->program_names);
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

void writedroplines(const DropFormat& f, const SessionData& s, int max_lines,
                    void (*put)(void* ctx, const char* line), void* ctx) {
  int written = 0;
  auto emit = [&](const char* line) {
    if (max_lines > 0 && written >= max_lines) return;
    put(ctx, line);
    written++;
  };
  for (uint16_t i = 0; i < f.count; i++) {
    const DropLine& d = f.lines[i];
    const char* field = fieldof(s, d);
    char line[160];
    uint32_t v = d.kind == DROP_NUMBER || d.kind == DROP_PROGRAMS || d.kind == DROP_HEX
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
      default:  // DROP_SKIP
        snprintf(line, sizeof line, "%s", d.fill ? d.fill : "");
        break;
    }
    emit(line);
    if (d.kind == DROP_PROGRAMS)
      for (uint16_t p = 0; p < s.program_count; p++)
        emit(s.program_names && s.program_names[p] ? s.program_names[p] : "");
  }
}
