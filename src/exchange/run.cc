// `mindlot league`: what one run of the exchange knows, its log, the
// settings it needs, the pack's checksum and the command itself.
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

Exchange xrun;

void sayline(const char* text) {
  char line[700];
  snprintf(line, sizeof line, "%s\n", text);
  osreport(1, line);
}

void exchangereset() {
  xrun = Exchange{};
  xrun.busy_wait = BUSY_WAIT_COMMAND;
}

namespace {

// One line to LEAGUE.LOG, and to standard output unless quiet.
void logline(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
void logline(const char* fmt, va_list ap) {
  char text[512];
  vsnprintf(text, sizeof text, fmt, ap);
  DateTime now;
  clockdate(&now);
  char line[600];
  int n = snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d %s\n", now.year, now.month,
                   now.day, now.hour, now.minute, now.second, text);
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  FileHandle f(osopenappend(LEAGUE_LOG_FILE, LEAGUE_FILE_MODE, nullptr));
  if (f.ok()) oswrite(f.h, line, len);
  if (!xrun.quiet) sayline(text);
}

}  // namespace

void leaguelog(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  logline(fmt, ap);
  va_end(ap);
}

void refused(const char* fmt, ...) {
  xrun.refused++;
  va_list ap;
  va_start(ap, fmt);
  logline(fmt, ap);
  va_end(ap);
}

bool writeleague(const char* path, const char* tmp, const LeagueBuf& b) {
  if (b.failed && oscrcproblem()[0]) leaguelog("%s", oscrcproblem());
  return !b.failed && leaguereplace(path, tmp, b.bytes.get(), b.len);
}

// Moves a refused file from the mailer's inbound to BAD/, under a name
// that says where it came from; copied when the two are on different file
// systems.
void keepaside(const char* path, const char* box, const char* name) {
  char to[1024];
  snprintf(to, sizeof to, "%s/%s-%s", LEAGUE_BAD_DIR, box, name);
  for (int i = 1; fileexists(to) && i < 1000; i++)
    snprintf(to, sizeof to, "%s/%s-%s.%d", LEAGUE_BAD_DIR, box, name, i);
  if (osrename(path, to)) return;
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  char tmp[1040];
  snprintf(tmp, sizeof tmp, "%s.TMP", to);
  if (leaguereadfile(path, &bytes, &n) && leaguereplace(to, tmp, bytes.get(), n)) osremove(path);
}

void leaguedirs() {
  leaguemkdir(LEAGUE_DIR);
  leaguemkdir("LEAGUE/OUT");
  leaguemkdir(LEAGUE_BAD_DIR);
  leaguemkdir(LEAGUE_SENT_DIR);
}

// The CRC-32 of MINDLOT.CFG and every question file in order, each
// preceded by its number: the same on two systems exactly when their
// packs ask the same questions with the same settings.
bool packcrc(uint32_t* crc) {
  if (!readconfig()) return false;
  uint32_t c = 0;
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  if (!leaguereadfile("MINDLOT.CFG", &bytes, &n)) return false;
  if (!leaguecrc(&c, bytes.get(), n)) {
    leaguelog("%s: no pack checksum", oscrcproblem());
    return false;
  }
  for (unsigned i = 1; i <= game.cfg.file_count; i++) {
    char path[32];
    snprintf(path, sizeof path, "QUE/%u.QUE", i);
    if (!leaguereadfile(path, &bytes, &n)) {
      leaguelog("Question file %s cannot be read: no pack checksum", path);
      return false;
    }
    char num[16];
    int w = snprintf(num, sizeof num, "%u\n", i);
    if (!leaguecrc(&c, num, static_cast<size_t>(w)) || !leaguecrc(&c, bytes.get(), n)) {
      leaguelog("%s: no pack checksum", oscrcproblem());
      return false;
    }
  }
  *crc = c;
  return true;
}

void sayv(const char* fmt, va_list ap) {
  char text[600];
  vsnprintf(text, sizeof text, fmt, ap);
  if (xrun.indoor)
    leaguelog("%s", text);
  else
    sayline(text);
}

void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  sayv(fmt, ap);
  va_end(ap);
}

bool needed(const char* value, const char* key) {
  if (value[0]) return true;
  say("%s: %s must be set for the league", SETTINGS_FILE, key);
  return false;
}

bool address(const char* text, FtnAddr* a) {
  return parseftn(text, strlen(text), a);
}

namespace {

// league_members into xrun.members; false (said) when one has no key.
bool readmembers() {
  xrun.members.clear();
  bool ok = true;
  for (const char* p = settings.league_members; *p;) {
    const char* e = p + strcspn(p, ",");
    // The address, and the key after blanks (a settings value holds no CR).
    Scan entry{p, e}, a;
    LeagueMember m{};
    if (entry.word(&a) && parseftn(a.p, a.size(), &m.addr) && !sameftn(m.addr, xrun.self)) {
      entry.trim();
      m.haskey = parsekey(entry.p, entry.size(), m.pk, sizeof m.pk);
      if (!m.haskey) {
        char who[40];
        formatftn(m.addr, who, sizeof who);
        say("%s: league_members gives no key for %s: add the key that `mindlot league keys` "
            "shows on %s after its address",
            SETTINGS_FILE, who, who);
        ok = false;
      }
      xrun.members.push_back(m);
    }
    p = *e ? e + 1 : e;
  }
  return ok;
}

// A directory of the mailer's that must be there, and writable: the
// league removes the files it takes from the inbound and puts its flow
// files in the outbound. False (said) when not: an inbound it could read
// but not empty would have it take the same packet at every run.
bool mailerdir(const char* path, const char* key) {
  PathInfo info;
  const char* why = "";
  if (!osstat(path, &info, &why) || info.kind != PATH_DIR) {
    say("%s: %s %s is not a directory (%s): give the mailer's directory (binkd.conf's %s)",
        SETTINGS_FILE, key, path, info.kind == PATH_MISSING ? "it does not exist" : why,
        strcmp(key, "league_inbound") == 0 ? "inbound" : "domain line");
    return false;
  }
  if (!osdirwritable(path, &why)) {
    say("%s: %s %s cannot be written (%s): the league makes and removes its files there; give "
        "the user the doors run as write to it (as root: chmod g+ws %s, with that user in its "
        "group)",
        SETTINGS_FILE, key, path, why, path);
    return false;
  }
  return true;
}

}  // namespace

bool loadsecret() {
  std::unique_ptr<char[]> bytes;
  size_t n = 0;
  PathInfo info;
  if (!osstat(LEAGUE_KEY_FILE, &info, nullptr) || info.kind == PATH_MISSING) {
    say("%s is missing: make this system's key pair with `mindlot league keys`", LEAGUE_KEY_FILE);
    return false;
  }
  if (info.mode & 077) {
    say("%s may be read by others (mode %03o): chmod 600 %s", LEAGUE_KEY_FILE,
        static_cast<unsigned>(info.mode & 0777), LEAGUE_KEY_FILE);
    return false;
  }
  if (!leaguereadfile(LEAGUE_KEY_FILE, &bytes, &n) || n < 2 * SIGN_SECRET_SIZE ||
      !parsekey(bytes.get(), 2 * SIGN_SECRET_SIZE, xrun.sk, sizeof xrun.sk)) {
    say("%s cannot be read as a secret key: make a new pair with `mindlot league keys --new`",
        LEAGUE_KEY_FILE);
    return false;
  }
  return true;
}

bool startrun(bool hubside) {
  if (!settings.league[0]) {
    say("The league is off: league in %s is not set", SETTINGS_FILE);
    return false;
  }
  // Every mistake at once, so the first run names them all.
  bool ok = needed(settings.league_address, "league_address");
  ok = needed(settings.league_hub, "league_hub") && ok;
  ok = needed(settings.league_bbs, "league_bbs") && ok;
  ok = needed(settings.league_inbound, "league_inbound") && ok;
  ok = needed(settings.league_outbound, "league_outbound") && ok;
  if (!ok) return false;
  address(settings.league_address, &xrun.self);
  address(settings.league_hub, &xrun.hub);
  bool ishub = sameftn(xrun.self, xrun.hub);
  if (hubside && !ishub) {
    say("%s: this system (league_address) is not the hub (league_hub)", SETTINGS_FILE);
    return false;
  }
  if (ishub) ok = needed(settings.league_members, "league_members") && ok;
  if (!ishub) ok = needed(settings.league_hub_key, "league_hub_key") && ok;
  if (!ishub && settings.league_hub_key[0])
    parsekey(settings.league_hub_key, 64, xrun.hubpk, sizeof xrun.hubpk);
  // The mailer's directories are the mailer's to make: one that is not
  // there is a mistyped setting, never made here.
  ok = mailerdir(settings.league_inbound, "league_inbound") && ok;
  ok = mailerdir(settings.league_outbound, "league_outbound") && ok;
  if (ishub) ok = readmembers() && ok;
  if (!oscwd(xrun.cwd, sizeof xrun.cwd)) return false;
  leaguedirs();
  ok = loadsecret() && ok;
  if (!ok) return false;
  int w = settings.league_spool[0]
              ? snprintf(xrun.spool, sizeof xrun.spool, "%s", settings.league_spool)
              : snprintf(xrun.spool, sizeof xrun.spool, "%s/LEAGUE/OUT", xrun.cwd);
  const char* why = "the path is too long";
  if (w < 0 || static_cast<size_t>(w) >= sizeof xrun.spool || !leaguemkdir(xrun.spool, &why)) {
    say("The league's spool %s cannot be made (%s)", xrun.spool, why);
    return false;
  }
  return true;
}

void leagueaftergame() {
  // Only when no run holds the league, and without waiting for a busy
  // mailer; the caller is waiting.
  FileHandle runlock(osopen(LEAGUE_RUN_LOCK, OPEN_READ | OPEN_CREATE | OPEN_OWN | SHARE_DENY_ALL));
  if (!runlock.ok()) return;
  exchangereset();
  xrun.quiet = true;
  xrun.indoor = true;
  xrun.busy_wait = 0;
  if (startrun(false) && !sameftn(xrun.self, xrun.hub)) exportgames();
}

namespace {

constexpr const char* kUsage =
    "Usage: MINDLOT league export|import|hub|run|status [--quiet]\n"
    "       MINDLOT league keys [--new]\n"
    "       MINDLOT league resend\n"
    "       MINDLOT league remove ADDRESS NAME [YYYY-MM-DD HH:MM]\n";

// The run's end: its exit code, and one line on standard error (also
// under --quiet) when something was refused, left out or waits.
int finish(int code) {
  if (code != EXIT_DONE) return code;
  if (xrun.refused == 0 && xrun.stuck == 0 && xrun.leftout == 0) return EXIT_DONE;
  // Games left out: the first system's, why the most of them were, and
  // how many more of other systems; the log has every one.
  char left[200] = "";
  if (xrun.leftout) {
    uint32_t more = xrun.leftout - xrun.leftfirst;
    int w = snprintf(left, sizeof left, "%lu game%s of %s left out (%s)",
                     static_cast<unsigned long>(xrun.leftfirst), xrun.leftfirst == 1 ? "" : "s",
                     xrun.leftwho, xrun.leftwhy);
    if (more && w > 0 && static_cast<size_t>(w) < sizeof left)
      snprintf(left + w, sizeof left - static_cast<size_t>(w), ", %lu more of other systems",
               static_cast<unsigned long>(more));
    size_t n = strlen(left);
    snprintf(left + n, sizeof left - n, "; ");
  }
  char line[400];
  snprintf(line, sizeof line,
           "mindlot league: %s%lu file%s refused (kept in %s), %lu waiting: see `mindlot league "
           "status` and %s\n",
           left, static_cast<unsigned long>(xrun.refused), xrun.refused == 1 ? "" : "s",
           LEAGUE_BAD_DIR, static_cast<unsigned long>(xrun.stuck), LEAGUE_LOG_FILE);
  osreport(2, line);
  return xrun.refused || xrun.leftout ? EXIT_REFUSED : EXIT_STUCK;
}

}  // namespace

int leaguecommand(int argc, char** argv) {
  exchangereset();
  const char* what = argc > 2 ? argv[2] : "";
  bool quiet = false;
  int words = 0;
  const char* word[4] = {nullptr, nullptr, nullptr, nullptr};
  bool fresh = false;
  for (int i = 3; i < argc; i++) {
    if (strcmp(argv[i], "--quiet") == 0)
      quiet = true;
    else if (strcmp(argv[i], "--new") == 0)
      fresh = true;
    else if (words < 4)
      word[words++] = argv[i];
    else
      words = 5;
  }
  bool plain = strcmp(what, "export") == 0 || strcmp(what, "import") == 0 ||
               strcmp(what, "hub") == 0 || strcmp(what, "run") == 0 ||
               strcmp(what, "status") == 0 || strcmp(what, "resend") == 0;
  bool keys = strcmp(what, "keys") == 0, remove = strcmp(what, "remove") == 0;
  if (!(plain || keys || remove) || (plain && (words || fresh)) || (keys && words) ||
      (remove && ((words != 2 && words != 4) || fresh))) {
    osreport(1, kUsage);
    return EXIT_FAILED;
  }
  Failure err;
  if (!loadsettings(SETTINGS_FILE, &err)) {
    sayline(err.text);
    return EXIT_FAILED;
  }
  xrun.quiet = quiet;
  if (keys) return keyscommand(fresh);
  bool hub = strcmp(what, "hub") == 0;
  if (!startrun(hub)) return EXIT_FAILED;
  bool ishub = sameftn(xrun.self, xrun.hub);
  if (strcmp(what, "run") == 0) hub = ishub;
  FileHandle lock(
      osopenwait(LEAGUE_RUN_LOCK, OPEN_READ | OPEN_CREATE | OPEN_OWN | SHARE_DENY_ALL, 60000));
  if (!lock.ok()) {
    say("%s is held by another run of the league", LEAGUE_RUN_LOCK);
    return EXIT_FAILED;
  }
  // The mailer's links, named at every run and in the status.
  if (!remove && !checklinks()) return EXIT_FAILED;
  if (strcmp(what, "status") == 0) return finish(statuscommand());
  if (remove) {
    if (!ishub) {
      say("Players and games are removed on the hub");
      return EXIT_FAILED;
    }
    return finish(removecommand(word[0], word[1], word[2], word[3]));
  }
  if (hub) return finish(hubrun());
  if (ishub) {
    say("This system is the hub: its games go with `mindlot league hub`");
    return EXIT_FAILED;
  }
  if (strcmp(what, "resend") == 0) return finish(resendall());
  int code = EXIT_DONE;
  if (strcmp(what, "export") == 0 || strcmp(what, "run") == 0) code = exportgames();
  if (strcmp(what, "import") == 0 || strcmp(what, "run") == 0) {
    int c = importtables();
    if (c != EXIT_DONE) code = c;
  }
  return finish(code);
}
