// This system's key pair for the league's signatures. The secret key stays
// in LEAGUE/SECRET.KEY (128 hexadecimal digits and LF, mode 0600, created
// exclusively, never shown); the public key is the last 32 bytes of the
// secret one, shown for the other side's settings.
#include <cstdio>
#include <cstring>

#include "exchange/exchange.h"
#include "game/game.h"
#include "host/host.h"
#include "league/league.h"
#include "session/settings.h"

namespace {

void showpublic(const uint8_t* sk) {
  char hex[2 * SIGN_PUBLIC_SIZE + 1], line[400], self[40] = "this system";
  formatkey(sk + SIGN_SECRET_SIZE - SIGN_PUBLIC_SIZE, SIGN_PUBLIC_SIZE, hex, sizeof hex);
  FtnAddr a;
  if (settings.league_address[0] &&
      parseftn(settings.league_address, strlen(settings.league_address), &a))
    formatftn(a, self, sizeof self);
  snprintf(line, sizeof line, "The public key of %s: %s", self, hex);
  sayline(line);
  bool ishub = settings.league_address[0] && settings.league_hub[0] &&
               strcmp(settings.league_address, settings.league_hub) == 0;
  if (ishub)
    snprintf(line, sizeof line, "On every member, in %s: league_hub_key = %s", SETTINGS_FILE, hex);
  else
    snprintf(line, sizeof line, "On the hub, in %s: league_members = ..., %s %s", SETTINGS_FILE,
             self, hex);
  sayline(line);
}

}  // namespace

int keyscommand(bool fresh) {
  leaguemkdir(LEAGUE_DIR);
  if (fileexists(LEAGUE_KEY_FILE) && !fresh) {
    if (!loadsecret()) return EXIT_FAILED;
    showpublic(xrun.sk);
    return EXIT_DONE;
  }
  uint8_t pk[SIGN_PUBLIC_SIZE], sk[SIGN_SECRET_SIZE];
  if (!ossignkeys(pk, sk)) {
    sayline(ossignproblem());
    return EXIT_FAILED;
  }
  char text[2 * SIGN_SECRET_SIZE + 2];
  formatkey(sk, sizeof sk, text, sizeof text - 1);
  size_t n = strlen(text);
  text[n++] = '\n';
  // Written aside with the secret's mode from its creation, then renamed
  // over any old key: never a moment with a key that others may read.
  constexpr const char* kTmp = "LEAGUE/SECRET.TMP";
  osremove(kTmp);
  const char* why = "";
  int h = oscreatenew(kTmp, 0600, &why);
  bool ok =
      h >= 0 && osplacetemp(h, oswrite(h, text, n) == static_cast<long>(n), kTmp, LEAGUE_KEY_FILE);
  memset(text, 0, sizeof text);
  memset(sk, 0, sizeof sk);
  if (!ok) {
    char line[300];
    snprintf(line, sizeof line, "%s cannot be written (%s)", LEAGUE_KEY_FILE,
             why[0] ? why : "write failed");
    sayline(line);
    return EXIT_FAILED;
  }
  if (!loadsecret()) return EXIT_FAILED;
  char line[200];
  snprintf(line, sizeof line, "A new key pair: the secret key is in %s (only for this system)",
           LEAGUE_KEY_FILE);
  sayline(line);
  showpublic(xrun.sk);
  return EXIT_DONE;
}
