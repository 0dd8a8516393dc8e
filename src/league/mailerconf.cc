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

// The line at *at, without its LF, and *at moved past it; false at the
// end.
bool nextline(const char** at, const char* end, Scan* line) {
  if (*at >= end) return false;
  const char* lf = static_cast<const char*>(memchr(*at, '\n', static_cast<size_t>(end - *at)));
  *line = Scan{*at, lf ? lf : end};
  *at = lf ? lf + 1 : end;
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
  Scan line, w;
  for (const char* at = bytes; nextline(&at, end, &line);) {
    if (!line.word(&w) || w.p[0] == '#') continue;
    if (isword(w.p, w.size(), "node")) {
      FtnAddr a;
      if (line.word(&w) && nodeaddr(w.p, w.size(), self, &a)) out->nodes.push_back(a);
    } else if (isword(w.p, w.size(), "include") || isword(w.p, w.size(), "passwords")) {
      bool list = w.size() == 9;
      // The rest of the line, blanks inside kept: a path may have them.
      line.trim();
      if (line.done()) continue;
      (list ? out->lists : out->includes).emplace_back(line.p, line.size());
    }
  }
}

void readlinklist(const char* bytes, size_t n, const FtnAddr& self, MailerConf* out) {
  const char* end = bytes + n;
  Scan line, w;
  for (const char* at = bytes; nextline(&at, end, &line);) {
    FtnAddr a;
    if (line.word(&w) && nodeaddr(w.p, w.size(), self, &a)) out->nodes.push_back(a);
  }
}

bool haslink(const MailerConf& conf, const FtnAddr& a) {
  for (const FtnAddr& node : conf.nodes)
    if (sameftn(node, a)) return true;
  return false;
}
