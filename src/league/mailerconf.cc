// The mailer's configuration (binkd.conf) as the league reads it: which
// systems the mailer has a link to, so a member or a hub without one is
// named at the first run rather than found by a file waiting in the spool.
//
// The file is lines of words separated by blanks or tabs, LF or CR LF at
// the end; the first word is a keyword in any letter case; a line whose
// first word starts with '#' is a comment. Three keywords matter here:
//   node ADDRESS[@DOMAIN] [-OPTION...] [HOSTS [PASSWORD ...]]
//   include PATH
//   passwords PATH         a list of links: lines of ADDRESS PASSWORD
// An address without its zone (net/node) or net (node alone) takes them
// from this system's own, as the mailer reads it. Every other line, and
// a node line whose address is not one (a wildcard, a mistake), is passed
// over: the mailer's own reader says what is wrong with its file.
#include <cstdio>
#include <cstring>

#include "league/league.h"

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The next word of [*p, e), moved past; false at the line's end.
bool word(const char** p, const char* e, const char** w, size_t* n) {
  while (*p < e && blank(**p)) (*p)++;
  if (*p == e) return false;
  *w = *p;
  while (*p < e && !blank(**p)) (*p)++;
  *n = static_cast<size_t>(*p - *w);
  return true;
}

// The line at *at, in [*p, *e) without its LF, and *at moved past it;
// false at the end.
bool nextline(const char** at, const char* end, const char** p, const char** e) {
  if (*at >= end) return false;
  const char* lf = static_cast<const char*>(memchr(*at, '\n', static_cast<size_t>(end - *at)));
  *p = *at;
  *e = lf ? lf : end;
  *at = lf ? lf + 1 : end;
  return true;
}

bool keyword(const char* w, size_t n, const char* key) {
  if (n != strlen(key)) return false;
  for (size_t i = 0; i < n; i++) {
    char c = w[i] >= 'A' && w[i] <= 'Z' ? static_cast<char>(w[i] - 'A' + 'a') : w[i];
    if (c != key[i]) return false;
  }
  return true;
}

// An address as a node line gives it, completed from self's zone and net.
bool nodeaddr(const char* w, size_t n, const FtnAddr& self, FtnAddr* a) {
  if (n == 0 || n > 80) return false;
  const char* colon = static_cast<const char*>(memchr(w, ':', n));
  const char* slash = static_cast<const char*>(memchr(w, '/', n));
  char full[128];
  int len;
  if (colon)
    len = snprintf(full, sizeof full, "%.*s", static_cast<int>(n), w);
  else if (slash)
    len = snprintf(full, sizeof full, "%u:%.*s", static_cast<unsigned>(self.zone),
                   static_cast<int>(n), w);
  else
    len = snprintf(full, sizeof full, "%u:%u/%.*s", static_cast<unsigned>(self.zone),
                   static_cast<unsigned>(self.net), static_cast<int>(n), w);
  return len > 0 && static_cast<size_t>(len) < sizeof full &&
         parseftn(full, static_cast<size_t>(len), a);
}

}  // namespace

void readmailerconf(const char* bytes, size_t n, const FtnAddr& self, MailerConf* out) {
  const char* end = bytes + n;
  for (const char *at = bytes, *p, *e; nextline(&at, end, &p, &e);) {
    const char* w;
    size_t len;
    if (!word(&p, e, &w, &len) || w[0] == '#') continue;
    if (keyword(w, len, "node")) {
      FtnAddr a;
      if (word(&p, e, &w, &len) && nodeaddr(w, len, self, &a)) out->nodes.push_back(a);
    } else if (keyword(w, len, "include") || keyword(w, len, "passwords")) {
      bool list = len == 9;
      // The rest of the line, blanks inside kept: a path may have them.
      if (!word(&p, e, &w, &len)) continue;
      const char* last = e;
      while (last > w && blank(last[-1])) last--;
      (list ? out->lists : out->includes).emplace_back(w, static_cast<size_t>(last - w));
    }
  }
}

void readlinklist(const char* bytes, size_t n, const FtnAddr& self, MailerConf* out) {
  const char* end = bytes + n;
  for (const char *at = bytes, *p, *e; nextline(&at, end, &p, &e);) {
    const char* w;
    size_t len;
    FtnAddr a;
    if (word(&p, e, &w, &len) && nodeaddr(w, len, self, &a)) out->nodes.push_back(a);
  }
}

bool haslink(const MailerConf& conf, const FtnAddr& a) {
  for (const FtnAddr& node : conf.nodes)
    if (sameftn(node, a)) return true;
  return false;
}
