// The mailer's side of the exchange: its busy flags and flow files in the
// outbound, and the files it received in the secure inbound.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exchange/exchange.h"
#include "game/game.h"
#include "host/host.h"
#include "league/league.h"
#include "session/session.h"
#include "session/settings.h"
#include "term/output.h"

BusyFlag::~BusyFlag() {
  if (held) osremove(path);
}

void BusyFlag::explain(const char* who) const {
  xrun.stuck++;
  if (stale)
    leaguelog(
        "%s is held by process %ld, which is no longer running (a mailer or run that was "
        "killed): remove it, or let binkd's kill-old-bsy; %s waits until then",
        path, stale, who);
  else
    leaguelog("%s is busy (%s): attached with the next run", who, path);
}

bool BusyFlag::take(const char* bsy) {
  snprintf(path, sizeof path, "%s", bsy);
  for (int waited = 0;; waited++) {
    const char* why = nullptr;
    int h = oscreatenew(path, LEAGUE_FILE_MODE, &why);
    if (h >= 0) {
      FileHandle f(h);
      char pid[32];
      int n = snprintf(pid, sizeof pid, "%ld\n", osgetpid());
      oswrite(f.h, pid, static_cast<size_t>(n));
      held = true;
      return true;
    }
    // Anything in the flag's place is the flag of someone else; one whose
    // process is gone is left by a crash, and said so at once.
    PathInfo info;
    if (!osstat(path, &info, &why) || info.kind == PATH_MISSING) return false;
    std::unique_ptr<char[]> text;
    size_t n = 0;
    long pid = leaguereadfile(path, &text, &n) && n > 0 ? strtol(text.get(), nullptr, 10) : 0;
    if (pid > 0 && !osprocessalive(pid)) {
      stale = pid;
      return false;
    }
    if (waited >= xrun.busy_wait) return false;
    sleepms(1000);
  }
}

// Attaches the file at path (absolute) to node `to` in the mailer's
// outbound, to be deleted once sent (the ^ prefix), unless a line that is
// still to be sent names it already. Under the node's busy flag the flow
// file is read, and the new line appended in one write of the whole line
// to a handle opened O_APPEND: the mailer reads flow files only under the
// same flag, and a flow file that another program left without a final
// line end gets one first, so no line is ever joined to another.
bool attach(const FtnAddr& to, const char* path) {
  char dir[1024], pntdir[1024], flo[1024], bsy[1024], who[40];
  formatftn(to, who, sizeof who);
  if (!bsonames(settings.league_outbound, xrun.self.zone, to, dir, pntdir, flo, bsy, sizeof dir)) {
    leaguelog("The outbound's path for %s is too long", who);
    return false;
  }
  const char* why = "";
  if (!leaguemkdir(dir, &why) || !leaguemkdir(pntdir, &why)) {
    leaguelog("Outbound directory %s cannot be made (%s)", pntdir, why);
    return false;
  }
  BusyFlag flag;
  if (!flag.take(bsy)) {
    flag.explain(who);
    return false;
  }
  std::unique_ptr<char[]> text;
  size_t n = 0;
  bool have = fileexists(flo) && leaguereadfile(flo, &text, &n);
  if (have && flownames(text.get(), n, path)) return true;
  char line[1100];
  int w = snprintf(line, sizeof line, "%s^%s\n", have && n > 0 && text[n - 1] != '\n' ? "\n" : "",
                   path);
  FileHandle f(osopenappend(flo, LEAGUE_FILE_MODE, &why));
  bool ok = f.ok() && w > 0 && static_cast<size_t>(w) < sizeof line &&
            oswrite(f.h, line, static_cast<size_t>(w)) == w && ossync(f.h);
  if (!ok) leaguelog("Flow file %s cannot be written (%s)", flo, f.ok() ? "write failed" : why);
  return ok;
}

namespace {

bool endswithcase(const char* name, const char* ext) {
  // The name, or the name with the mailer's .N added for a second file of
  // the same name.
  const char* dot = nullptr;
  for (const char* p = name; *p; p++)
    if (*p == '.') {
      size_t len = strlen(ext);
      bool same = true;
      for (size_t i = 0; i < len && same; i++) {
        char x = p[i], y = ext[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        same = x == y;
      }
      if (same && (p[len] == 0 || p[len] == '.')) dot = p;
    }
  return dot != nullptr;
}

struct Listing {
  const char* ext;
  std::vector<std::string> names;
};

bool listone(const char* name, void* ctx) {
  Listing* l = static_cast<Listing*>(ctx);
  if (endswithcase(name, l->ext)) l->names.push_back(name);
  return true;
}

}  // namespace

std::vector<std::string> listbox(const char* dir, const char* ext) {
  Listing l{ext, {}};
  oslistdir(dir, listone, &l, nullptr);
  std::sort(l.names.begin(), l.names.end());
  // Regular files only: a link or a directory of that name is no file the
  // mailer received.
  std::vector<std::string> files;
  for (const std::string& name : l.names) {
    PathInfo info;
    std::string path = std::string(dir) + "/" + name;
    if (osstat(path.c_str(), &info, nullptr) && info.kind == PATH_FILE) files.push_back(name);
  }
  return files;
}

void latefiles(const char* dir, const char* prefix, const char* ext, const FtnAddr& to) {
  char who[40];
  formatftn(to, who, sizeof who);
  for (const std::string& name : listbox(dir, ext)) {
    if (name.rfind(prefix, 0) != 0) continue;
    std::string path = std::string(dir) + "/" + name;
    PathInfo info;
    if (!osstat(path.c_str(), &info, nullptr) || clocksecs() - info.mtime < MAILER_LATE_SECS)
      continue;
    xrun.stuck++;
    leaguelog(
        "%s has waited %ld minutes for the mailer: has its configuration a node line for "
        "%s (binkd.conf), and is it running?",
        path.c_str(), static_cast<long>((clocksecs() - info.mtime) / 60), who);
  }
}

bool sendfile(const FtnAddr& to, const char* bytes, size_t n, const char* name) {
  char path[1200], tmp[1200];
  snprintf(path, sizeof path, "%s/%s", xrun.spool, name);
  snprintf(tmp, sizeof tmp, "%s/%s.TMP", xrun.spool, name);
  if (!leaguereplace(path, tmp, bytes, n)) {
    leaguelog("%s cannot be written", path);
    return false;
  }
  return attach(to, path);
}

bool checksigned(const char* bytes, size_t* n, const uint8_t* pk, Failure* err) {
  size_t body = 0;
  switch (leaguesigned(bytes, *n, pk, &body)) {
    case SIGNED_GOOD:
      *n = body;
      return true;
    case SIGNED_NONE:
      return err->say("not signed (no sig line ends it)");
    case SIGNED_BAD:
      return err->say("forged or altered (its signature is not its maker's key's)");
    case SIGNED_UNCHECKED:
      return err->say("its signature cannot be checked: %s", ossignproblem());
  }
  return false;
}

bool readsigned(const char* path, const uint8_t* pk, std::unique_ptr<char[]>* bytes, size_t* n,
                Failure* err, size_t max) {
  if (!leaguereadfile(path, bytes, n, max))
    return err->say("cannot be read, or larger than a league file may be");
  return checksigned(bytes->get(), n, pk, err);
}

namespace {

// How deep includes go (a file that includes itself is read this many
// times at most), how many files are read in all, and how large one may be.
constexpr int MAILER_INCLUDE_DEPTH = 8;
constexpr size_t MAILER_CONF_FILES = 64;
constexpr size_t MAILER_CONF_MAX = 64 * 1024 * 1024;

// One file of the configuration and the files it includes and names as
// lists of links, into *conf (list: the file is such a list); false
// (said) when path cannot be read. *files counts the files read.
bool readconffile(const std::string& path, int depth, size_t* files, MailerConf* conf,
                  bool list = false) {
  char shown[1100];
  foreignname(path.c_str(), shown, sizeof shown);
  if (*files >= MAILER_CONF_FILES) {
    if (*files == MAILER_CONF_FILES)
      say("%s, included in the mailer's configuration, is not read: more than %u files are "
          "included; the node lines of the rest are not known",
          shown, static_cast<unsigned>(MAILER_CONF_FILES));
    ++*files;
    return false;
  }
  ++*files;
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  if (!leaguereadfile(path.c_str(), &bytes, &n, MAILER_CONF_MAX)) {
    PathInfo info{};
    bool there = osstat(path.c_str(), &info, nullptr) && info.kind != PATH_MISSING;
    const char* why = !there ? "it does not exist"
                      : info.size > static_cast<long>(MAILER_CONF_MAX)
                          ? "larger than 64 MB"
                          : "not a file this system may read";
    if (depth == 0)
      say("%s: league_mailer_config %s cannot be read (%s): give the mailer's configuration "
          "file, or leave the setting out",
          SETTINGS_FILE, shown, why);
    else
      say("%s, included in the mailer's configuration, cannot be read (%s): its node lines "
          "are not known",
          shown, why);
    return false;
  }
  MailerConf one;
  if (list) {
    readlinklist(bytes.get(), n, xrun.self, &one);
  } else {
    readmailerconf(bytes.get(), n, xrun.self, &one);
  }
  conf->nodes.insert(conf->nodes.end(), one.nodes.begin(), one.nodes.end());
  if (depth + 1 >= MAILER_INCLUDE_DEPTH) return true;
  // A relative path is the including file's neighbour.
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  for (const std::string& inc : one.includes)
    readconffile(inc[0] == '/' ? inc : dir + inc, depth + 1, files, conf);
  for (const std::string& l : one.lists)
    readconffile(l[0] == '/' ? l : dir + l, depth + 1, files, conf, true);
  return true;
}

}  // namespace

bool checklinks() {
  if (!settings.league_mailer_config[0]) return true;
  MailerConf conf;
  size_t files = 0;
  if (!readconffile(settings.league_mailer_config, 0, &files, &conf)) return false;
  std::vector<FtnAddr> links;
  if (sameftn(xrun.self, xrun.hub))
    for (const LeagueMember& m : xrun.members) links.push_back(m.addr);
  else
    links.push_back(xrun.hub);
  for (const FtnAddr& a : links) {
    if (haslink(conf, a)) continue;
    char who[40];
    formatftn(a, who, sizeof who);
    xrun.stuck++;
    say("%s has no node line for %s: add `node %s HOST PASSWORD` (its host and the session "
        "password agreed with its sysop) and restart the mailer; until then nothing of the "
        "league goes to it or comes from it",
        settings.league_mailer_config, who, who);
  }
  return true;
}
