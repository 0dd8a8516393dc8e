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

void exchangereset() {
  xrun = Exchange{};
  xrun.busy_wait = BUSY_WAIT_COMMAND;
}

void leaguelog(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  DateTime now;
  clockdate(&now);
  char line[600];
  int n = snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d %s\n", now.year, now.month,
                   now.day, now.hour, now.minute, now.second, text);
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  FileHandle f(osopenappend(LEAGUE_LOG_FILE, LEAGUE_FILE_MODE, nullptr));
  if (f.ok()) oswrite(f.h, line, len);
  if (!xrun.quiet) printplain("%s\r\n", text);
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
  snprintf(to, sizeof to, "LEAGUE/BAD/%s-%s", box, name);
  for (int i = 1; fileexists(to) && i < 1000; i++)
    snprintf(to, sizeof to, "LEAGUE/BAD/%s-%s.%d", box, name, i);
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
  leaguemkdir("LEAGUE/BAD");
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

void say(const char* fmt, ...) {
  char text[400];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (xrun.indoor)
    leaguelog("%s", text);
  else
    printplain("%s\r\n", text);
}

bool needed(const char* value, const char* key) {
  if (value[0]) return true;
  say("%s: %s must be set for the league", SETTINGS_FILE, key);
  return false;
}

bool address(const char* text, FtnAddr* a) {
  return parseftn(text, strlen(text), a);
}

bool startrun(bool hubside) {
  if (!settings.league[0]) {
    say("The league is off: league in %s is not set", SETTINGS_FILE);
    return false;
  }
  if (!needed(settings.league_address, "league_address") ||
      !needed(settings.league_hub, "league_hub") || !needed(settings.league_bbs, "league_bbs") ||
      !needed(settings.league_inbound, "league_inbound"))
    return false;
  address(settings.league_address, &xrun.self);
  address(settings.league_hub, &xrun.hub);
  bool ishub = sameftn(xrun.self, xrun.hub);
  if (hubside && !ishub) {
    say("%s: this system (league_address) is not the hub (league_hub)", SETTINGS_FILE);
    return false;
  }
  if (hubside && !needed(settings.league_members, "league_members")) return false;
  if ((hubside || !ishub) && !needed(settings.league_outbound, "league_outbound")) return false;
  xrun.members.clear();
  const char* p = settings.league_members;
  while (*p) {
    size_t len = strcspn(p, ", \t");
    FtnAddr a;
    if (len > 0 && parseftn(p, len, &a) && !sameftn(a, xrun.self)) xrun.members.push_back(a);
    p += len;
    if (*p) p++;
  }
  if (!oscwd(xrun.cwd, sizeof xrun.cwd)) return false;
  leaguedirs();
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

int leaguecommand(int argc, char** argv) {
  exchangereset();
  const char* what = argc > 2 ? argv[2] : "";
  bool quiet = argc > 3 && strcmp(argv[3], "--quiet") == 0;
  bool known = strcmp(what, "export") == 0 || strcmp(what, "import") == 0 ||
               strcmp(what, "hub") == 0 || strcmp(what, "run") == 0;
  if (!known || argc > 4 || (argc == 4 && !quiet)) {
    printplain("Usage: MINDLOT league export|import|hub|run [--quiet]\r\n");
    return EXIT_FAILED;
  }
  char err[300];
  if (!loadsettings(SETTINGS_FILE, err, sizeof err)) {
    printplain("%s\r\n", err);
    return EXIT_FAILED;
  }
  xrun.quiet = quiet;
  bool hub = strcmp(what, "hub") == 0;
  if (!startrun(hub)) return EXIT_FAILED;
  bool ishub = sameftn(xrun.self, xrun.hub);
  if (strcmp(what, "run") == 0) hub = ishub;
  FileHandle lock(
      osopenwait(LEAGUE_RUN_LOCK, OPEN_READ | OPEN_CREATE | OPEN_OWN | SHARE_DENY_ALL, 60000));
  if (!lock.ok()) {
    printplain("%s is held by another run of the league\r\n", LEAGUE_RUN_LOCK);
    return EXIT_FAILED;
  }
  if (hub) {
    if (!needed(settings.league_members, "league_members")) return EXIT_FAILED;
    return hubrun();
  }
  if (ishub) {
    printplain("This system is the hub: its games go with `mindlot league hub`\r\n");
    return EXIT_FAILED;
  }
  int code = EXIT_DONE;
  if (strcmp(what, "export") == 0 || strcmp(what, "run") == 0) code = exportgames();
  if (strcmp(what, "import") == 0 || strcmp(what, "run") == 0) {
    int c = importtables();
    if (c != EXIT_DONE) code = c;
  }
  return code;
}
