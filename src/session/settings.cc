// MINDLOT.INI: one table of keys drives the reader, the start values and
// the messages, so a new setting is one row here and one field in Settings.
#include "session/settings.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform.h"

Settings settings;

namespace {

// A number from lo to hi, or one word of a list; words[i] gives value i.
struct Key {
  const char* name;
  size_t offset;  // of the field in Settings
  size_t width;   // of the field: 1 or 2 bytes
  uint32_t start;
  uint32_t lo, hi;           // for numbers
  const char* const* words;  // for a choice of words; nullptr for a number
};

const char* const kCreditWords[] = {"auto", "yes", "no", nullptr};
const char* const kResetWords[] = {"never", "monthly", nullptr};

#define FIELD(f) offsetof(Settings, f), sizeof(Settings::f)
const Key kKeys[] = {
    {"sysop_level", FIELD(sysop_level), 90, 1, 65535, nullptr},
    {"credits", FIELD(credits), CREDITS_AUTO, 0, 0, kCreditWords},
    {"games_per_day", FIELD(games_per_day), 0, 0, 9999, nullptr},
    {"bonus_per_day", FIELD(bonus_per_day), 0, 0, 9999, nullptr},
    {"score_list", FIELD(score_list), 0, 0, 99, nullptr},
    {"score_reset", FIELD(score_reset), SCORE_RESET_NEVER, 0, 0, kResetWords},
    {"recent", FIELD(recent), 0, 0, 32767, nullptr},
};
#undef FIELD
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

void store(Settings& s, const Key& k, uint32_t v) {
  unsigned char* p = reinterpret_cast<unsigned char*>(&s) + k.offset;
  if (k.width == 1) {
    uint8_t b = static_cast<uint8_t>(v);
    memcpy(p, &b, 1);
  } else {
    uint16_t w = static_cast<uint16_t>(v);
    memcpy(p, &w, 2);
  }
}

bool sameword(const char* a, size_t n, const char* b) {
  if (strlen(b) != n) return false;
  for (size_t i = 0; i < n; i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The words a choice key takes, for its message: "auto, yes or no".
void wordlist(const Key& k, char* out, size_t size) {
  out[0] = 0;
  size_t used = 0;
  for (size_t i = 0; k.words[i]; i++) {
    const char* sep = i == 0 ? "" : k.words[i + 1] ? ", " : " or ";
    int w = snprintf(out + used, size - used, "%s%s", sep, k.words[i]);
    if (w < 0 || static_cast<size_t>(w) >= size - used) return;
    used += static_cast<size_t>(w);
  }
}

}  // namespace

void settingsreset() {
  memset(&settings, 0, sizeof settings);
  for (const Key& k : kKeys) store(settings, k, k.start);
}

bool parsesettings(const char* name, const char* text, size_t n, char* err, size_t errsize) {
  Settings s;
  memset(&s, 0, sizeof s);
  for (const Key& k : kKeys) store(s, k, k.start);
  int seen[kKeyCount] = {};
  size_t pos = 0;
  // An editor's UTF-8 mark at the start is no part of the first name.
  if (n >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) pos = 3;
  for (int line = 1; pos < n; line++) {
    // A line ends at LF, CR LF or a CR alone, as editors on any system
    // write them.
    size_t end = pos;
    while (end < n && text[end] != '\n' && text[end] != '\r') end++;
    const char* p = text + pos;
    size_t len = end - pos;
    pos = end + (end + 1 < n && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    for (size_t i = 0; i < len; i++)
      if (p[i] == '#') len = i;
    while (len > 0 && blank(p[0])) p++, len--;
    while (len > 0 && blank(p[len - 1])) len--;
    if (len == 0) continue;
    const char* eq = static_cast<const char*>(memchr(p, '=', len));
    if (!eq) {
      snprintf(err, errsize, "%s line %d: expected a line of the form name = value", name, line);
      return false;
    }
    size_t klen = static_cast<size_t>(eq - p);
    while (klen > 0 && blank(p[klen - 1])) klen--;
    const char* v = eq + 1;
    size_t vlen = len - static_cast<size_t>(v - p);
    while (vlen > 0 && blank(v[0])) v++, vlen--;
    size_t which = kKeyCount;
    for (size_t i = 0; i < kKeyCount; i++)
      if (sameword(p, klen, kKeys[i].name)) which = i;
    if (which == kKeyCount) {
      snprintf(err, errsize, "%s line %d: unknown setting \"%.*s\"", name, line,
               static_cast<int>(klen > 40 ? 40 : klen), p);
      return false;
    }
    const Key& k = kKeys[which];
    if (seen[which]) {
      snprintf(err, errsize, "%s line %d: %s is set again (first on line %d)", name, line, k.name,
               seen[which]);
      return false;
    }
    seen[which] = line;
    int vshow = static_cast<int>(vlen > 40 ? 40 : vlen);
    if (k.words) {
      size_t i = 0;
      while (k.words[i] && !sameword(v, vlen, k.words[i])) i++;
      if (!k.words[i]) {
        char list[80];
        wordlist(k, list, sizeof list);
        snprintf(err, errsize, "%s line %d: %s must be %s, not \"%.*s\"", name, line, k.name, list,
                 vshow, v);
        return false;
      }
      store(s, k, static_cast<uint32_t>(i));
      continue;
    }
    uint32_t value = 0;
    bool ok = vlen > 0 && vlen <= 5;
    for (size_t i = 0; ok && i < vlen; i++) {
      if (v[i] < '0' || v[i] > '9') ok = false;
      value = value * 10 + static_cast<uint32_t>(v[i] - '0');
    }
    if (!ok || value < k.lo || value > k.hi) {
      snprintf(err, errsize, "%s line %d: %s must be a whole number from %u to %u, not \"%.*s\"",
               name, line, k.name, static_cast<unsigned>(k.lo), static_cast<unsigned>(k.hi), vshow,
               v);
      return false;
    }
    store(s, k, value);
  }
  settings = s;
  return true;
}

bool loadsettings(const char* path, char* err, size_t errsize) {
  int h = osopen(path, OPEN_READ | SHARE_DENY_NONE);
  if (h < 0) {
    int e = oserror();
    if (e == DOSERR_FILE_NOT_FOUND || e == DOSERR_PATH_NOT_FOUND) return true;
    if (e == DOSERR_NOT_A_FILE)
      snprintf(err, errsize, "%s: %s", path, oserrortext(e));
    else
      snprintf(err, errsize, "%s: cannot be read (DOS error %d)", path, e);
    return false;
  }
  FileHandle file(h);
  // A settings file is a few lines; anything larger is not one.
  constexpr long kMax = 64 * 1024;
  long len = oslength(h);
  if (len < 0 || len > kMax) {
    snprintf(err, errsize, "%s: not a settings file (larger than %ld bytes)", path, kMax);
    return false;
  }
  std::unique_ptr<char[]> text(new char[static_cast<size_t>(len) + 1]);
  long got = len > 0 ? osread(h, text.get(), static_cast<size_t>(len)) : 0;
  if (got != len) {
    snprintf(err, errsize, "%s: cannot be read (DOS error %d)", path, oserror());
    return false;
  }
  return parsesettings(path, text.get(), static_cast<size_t>(len), err, errsize);
}
