// The session: the host's drop file read into SessionData, the carrier
// address the host may leave in INTRSBBS.DAT, and the number and text
// parsing behind every reader.
#include "session/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

SessionData session;

void sessionreset() {
  if (session.program_names) {
    for (uint16_t i = 0; i < session.program_count; i++) free(session.program_names[i]);
    free(session.program_names);
  }
  if (session.node_handle > 0) osclose(session.node_handle);
  memset(&session, 0, sizeof session);
  session.node_handle = -1;
}

int32_t decimal(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  uint32_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + static_cast<uint32_t>(*s++ - '0');
  return static_cast<int32_t>(neg ? 0u - v : v);
}

void trimright(char* s) {
  char* tab = strchr(s, '\t');
  if (tab) *tab = 0;
  size_t n = strlen(s);
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) >= 1 &&
         static_cast<unsigned char>(s[n - 1]) <= 32)
    n--;
  s[n] = 0;
}

uint32_t hextoul(const char* s) {
  uint32_t v = 0;
  for (; (*s | 0x20) != 0x20; s++) {
    unsigned char c = static_cast<unsigned char>(*s);
    v = v * 16 + (c & 0x0F) + ((c & 0x40) ? 9 : 0);
  }
  return v;
}

char* ultocomma(uint32_t value, char* dest) {
  char digits[11];
  int n = snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(value));
  int commas = (n - 1) / 3;
  int out_len = n + commas;
  dest[out_len] = 0;
  int o = out_len - 1;
  for (int i = n - 1, k = 0; i >= 0; i--, k++) {
    if (k > 0 && k % 3 == 0) dest[o--] = ',';
    dest[o--] = digits[i];
  }
  return dest;
}

namespace {

// One drop-file line: at most 80 characters, the rest of a longer line being
// the next line. line holds the text with its line feed; empty at the end.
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

// The first width characters of the line, trimmed.
void trimmed(char* dst, size_t size, const char* line, int width) {
  snprintf(dst, size, "%.*s", width, line);
  trimright(dst);
}

// The first width characters of the line exactly as read.
void asread(char* dst, size_t size, const char* line, int width) {
  snprintf(dst, size, "%.*s", width, line);
}

// A host directory: relative to the node directory when it starts with a
// full stop, else the line's first 40 characters; trimmed either way.
void directory(char* dst, size_t size, const char* line) {
  if (line[0] == '.')
    snprintf(dst, size, "%s%s", session.node_dir, line);
  else
    snprintf(dst, size, "%.40s", line);
  trimright(dst);
}

}  // namespace

bool readdrop(const char* path, SessionError* err) {
  DropReader r;
  if (!textattach(r.f, osopen(path, OPEN_READ | SHARE_DENY_WRITE), false)) {
    snprintf(err->text, sizeof err->text, "Can't open %s\n", path);
    return false;
  }
  SessionData& s = session;
  // Lines 1 to 31 are required: a shorter file would leave the node number
  // and the directories to chance, so it is refused. A missing line reads
  // as empty until line 31, and the first one missing is reported.
  int missing = 0;
  auto need = [&]() {
    if (!r.next() && !missing) missing = r.number + 1;
    return r.line;
  };
  trimmed(s.user_name, sizeof s.user_name, need(), 25);
  trimmed(s.line2_text, sizeof s.line2_text, need(), 40);
  trimmed(s.sysop_name, sizeof s.sysop_name, need(), 40);
  trimmed(s.chat_name, sizeof s.chat_name, need(), 40);
  directory(s.ctrl_dir, sizeof s.ctrl_dir, need());
  directory(s.data_dir, sizeof s.data_dir, need());
  s.node_count = static_cast<uint8_t>(decimal(need()));
  s.node_num = static_cast<uint8_t>(decimal(need()));
  s.time_left = static_cast<uint16_t>(decimal(need()));
  const char* t = need();
  s.term_flags = t[0] == 'Y' ? (TERM_ANSI | TERM_COLOR) : t[0] == 'M' ? TERM_ANSI : 0;
  s.rows = static_cast<int8_t>(decimal(need()));
  s.credits = decimal(need());
  s.user_level = static_cast<int8_t>(decimal(need()));
  need();  // line 14 is skipped
  asread(s.line15_text, sizeof s.line15_text, need(), 8);
  s.line16_char = need()[0];
  s.user_number = static_cast<uint16_t>(decimal(need()));
  asread(s.line18_text, sizeof s.line18_text, need(), 12);
  s.remote_port = static_cast<uint8_t>(decimal(need()));
  s.line20_value = static_cast<uint16_t>(decimal(need()));
  char hex[81];
  snprintf(hex, sizeof hex, "%s", need());
  trimright(hex);
  s.line21_value = static_cast<uint16_t>(hextoul(hex));
  s.line22_value = decimal(need());
  if ((need()[0] | 0x20) == 'y') s.line23_flags |= 0x01;
  if ((need()[0] | 0x20) == 'y') s.line23_flags |= 0x02;
  char* texts[] = {s.line25_text, s.line26_text, s.line27_text,
                   s.line28_text, s.line29_text, s.line30_text};
  for (char* text : texts) trimmed(text, 41, need(), 40);
  s.carrier_addr = static_cast<uint32_t>(decimal(need()));
  if (missing) {
    snprintf(err->text, sizeof err->text,
             "Drop file %s ends before line %d; the host must write lines 1 to 31\r\n", path,
             missing);
    return false;
  }

  // From line 32 on the file may end anywhere: a missing text is empty and
  // a missing number 0.
  s.program_count = r.next() ? static_cast<uint16_t>(decimal(r.line)) : 0;
  if (s.program_count) {
    s.program_names = static_cast<char**>(calloc(s.program_count, sizeof(char*)));
    if (!s.program_names) {
      snprintf(err->text, sizeof err->text, "Allocation error 1: %u\r\n", 2u * s.program_count);
      return false;
    }
    for (uint16_t i = 0; i < s.program_count; i++) {
      r.next();
      char name[81];
      snprintf(name, sizeof name, "%s", r.line);
      trimright(name);
      size_t n = strlen(name) + 1;
      s.program_names[i] = static_cast<char*>(malloc(n));
      if (!s.program_names[i]) {
        snprintf(err->text, sizeof err->text, "Allocation error 2 (%u): %u\r\n",
                 static_cast<unsigned>(i), static_cast<unsigned>(n));
        return false;
      }
      memcpy(s.program_names[i], name, n);
    }
  }
  char* tails[] = {s.tail1_text, s.tail2_text, s.tail3_text, s.tail4_text};
  for (char* text : tails) {
    r.next();
    asread(text, 27, r.line, 26);
  }
  r.next();
  snprintf(hex, sizeof hex, "%s", r.line);
  trimright(hex);
  s.tail5_value = hextoul(hex);
  r.next();
  trimmed(s.tail6_text, sizeof s.tail6_text, r.line, 30);
  r.next();
  trimmed(s.tail7_text, sizeof s.tail7_text, r.line, 30);
  r.next();
  trimmed(s.tail8_text, sizeof s.tail8_text, r.line, 10);
  r.next();
  asread(s.tail9_text, sizeof s.tail9_text, r.line, 26);
  r.next();
  asread(s.tail10_text, sizeof s.tail10_text, r.line, 26);
  if (r.next()) s.time_slice_mode = static_cast<uint16_t>(decimal(r.line));
  r.next();
  char tail[81];
  snprintf(tail, sizeof tail, "%s", r.line);
  trimright(tail);
  snprintf(s.tail12_text, sizeof s.tail12_text, "%.25s", tail);
  return true;
}

bool readcarrier(SessionError* err) {
  char path[128];
  snprintf(path, sizeof path, "%sINTRSBBS.DAT", session.node_dir);
  if (!osfind(path, nullptr)) return true;
  {
    TextFile f;
    if (!textattach(f, osopen(path, OPEN_READ | SHARE_DENY_WRITE), false)) {
      snprintf(err->text, sizeof err->text, "Can't open %s\n", path);
      return false;
    }
    char line[81];
    // Without a first line the drop file's address stands.
    if (textgets(f, line, sizeof line)) session.carrier_addr = static_cast<uint32_t>(decimal(line));
  }
  osremove(path);
  return true;
}
