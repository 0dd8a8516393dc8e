// mindlot-host play: the door on one node in the current terminal, the way a
// sysop logs on locally. The door runs on a pseudo-terminal of its own that
// the host relays to this one (in raw mode while the door runs), so the
// host sees the door's end whichever way it comes, and a terminal that goes
// away hangs the door up like a dropped line.
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosttool.h"

namespace {

const char kHelp[] =
    "Usage: mindlot-host play DIR [options]\n"
    "\n"
    "Plays the door in this terminal: marks the node in use by the user, writes\n"
    "the drop file, runs the door, pays the credits it awards into the user's\n"
    "account (DIR/data/USER/ACCOUNT.DAT) and frees the node again.\n"
    "\n"
    "  --node N      the node to play on (default 1)\n"
    "  --user NAME   who plays (default: your login name); a new name becomes a\n"
    "                new user\n"
    "  --ansi Y|M|N  colour ANSI, monochrome ANSI or none (default Y)\n"
    "  --rows N      lines of the screen (default: the terminal's)\n"
    "  --level N     security level for this call (90 and up: sysop)\n"
    "  --time MIN    minutes the caller may stay (default 60)\n"
    "  --drop KIND   the drop file to write: xtrn (XTRN.DAT, the default),\n"
    "                door32 (DOOR32.SYS) or doorsys (DOOR.SYS); the door gets\n"
    "                the node directory, or the DOOR32.SYS or DOOR.SYS path\n"
    "  --utf8        send the door's code page 437 characters as UTF-8 (the\n"
    "                default, unless the locale's character set is code page 437)\n"
    "  --cp437       send them as they are, for a terminal made for bulletin\n"
    "                boards\n"
    "  --door PATH   the door program (default: mindlot beside this program)\n";

// A signal to the host ends the relay, which hangs the door up; the host
// then still frees the node.
void onstop(int) {
  relay_stop = 1;
}

void terminalsize(int* rows, int* cols) {
  struct winsize ws;
  *rows = 24;
  *cols = 80;
  if (ioctl(1, TIOCGWINSZ, &ws) != 0) return;
  if (ws.ws_row > 1) *rows = ws.ws_row;
  if (ws.ws_col > 1) *cols = ws.ws_col;
}

// The door in this terminal, put in raw mode for the door's keys and back
// as it was afterwards.
int rundoor(const Tree& t, int node, const std::string& door, bool utf8, int rows, int cols) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onstop;
  sigemptyset(&sa.sa_mask);
  for (int sig : STOP_SIGNALS) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  struct termios saved;
  bool tty = isatty(0) && tcgetattr(0, &saved) == 0;
  if (tty) {
    struct termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);  // keys typed ahead stay for the door
    // The door sees a pseudo-terminal of ours; only this terminal knows
    // whether its Backspace key sends 7Fh or 08h.
    setenv("MINDLOT_ERASE", std::to_string(saved.c_cc[VERASE]).c_str(), 1);
  }
  // A terminal of this machine that takes no output for this long has been
  // left behind (a stopped terminal program, a lost session).
  constexpr int TERMINAL_STALL_MS = 600000;
  RelayEnds ends = {0, 1, relaykeysasis, relayoutasis, nullptr, "", "", TERMINAL_STALL_MS, false};
  bool gone = false;
  int code = runrelayed(t, node, door, utf8, rows, cols, ends, &gone);
  if (tty) tcsetattr(0, TCSANOW, &saved);
  return code;
}

std::string loginname() {
  for (const char* v : {"USER", "LOGNAME"}) {
    const char* s = getenv(v);
    if (s && *s) return std::string(s).substr(0, NAME_MAX_LEN);
  }
  return "Guest";
}

}  // namespace

bool localecp437() {
  for (const char* v : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* s = getenv(v);
    if (!s || !*s) continue;
    // The code set is what follows the dot, up to a modifier:
    // en_US.IBM437@euro.
    const char* dot = strchr(s, '.');
    if (!dot) return false;
    std::string set(dot + 1, strcspn(dot + 1, "@"));
    for (char& c : set) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return set == "CP437" || set == "IBM437" || set == "437";
  }
  return false;
}

int cmdplay(int argc, char** argv) {
  Args a = parseargs(argc, argv, {"utf8", "cp437"});
  if (a.help) {
    fputs(kHelp, stdout);
    return HOST_OK;
  }
  Tree t;
  long node = 1, level = 0, rows = 0, minutes = 60;
  std::string ansi = option(a, "ansi", "Y");
  bool usage =
      !a.ok || a.words.size() != 1 || !numberarg(option(a, "node", "1"), "--node", 1, 255, &node) ||
      !numberarg(option(a, "time", "60"), "--time", 1, 1092, &minutes) ||
      (hasoption(a, "level") && !numberarg(option(a, "level", ""), "--level", 0, 255, &level)) ||
      (hasoption(a, "rows") && !numberarg(option(a, "rows", ""), "--rows", 0, 127, &rows));
  uint8_t drop = 0;
  usage = usage || !dropkindarg(option(a, "drop", "xtrn"), &drop);
  if (!usage && (ansi.size() != 1 || !strchr("YMNymn", ansi[0]))) {
    failf("--ansi takes Y, M or N");
    usage = true;
  }
  if (usage) {
    fputs(kHelp, stderr);
    return HOST_USAGE;
  }
  if (!opentree(a.words[0], &t)) return HOST_FAILED;
  if (node > t.nodes) {
    failf("%s has %d node%s", t.root.c_str(), t.nodes, t.nodes == 1 ? "" : "s");
    return HOST_USAGE;
  }
  std::string door = doorbinary(option(a, "door", ""));
  if (door.empty()) return HOST_FAILED;
  std::string name;
  const char* why;
  if (!normalname(option(a, "user", loginname().c_str()), &name, &why)) {
    failf("--user: %s", why);
    return HOST_USAGE;
  }

  VisitLock lock;  // held to the end, so a server starting meanwhile leaves the node alone
  int n = claimnode(t, static_cast<int>(node), &lock);
  if (n == 0) {
    failf(
        "node %ld is not waiting for a call; see mindlot-host who %s. If no door runs there, "
        "free it with: mindlot-host node %s %ld --status waiting",
        node, t.root.c_str(), t.root.c_str(), node);
    return HOST_FAILED;
  }
  std::string note;
  bool settled = settlecredits(t, n, &note);
  if (!note.empty()) printf("%s\n", note.c_str());
  if (!settled) {
    releasenode(t, n);
    return HOST_FAILED;
  }
  bool created = false;
  uint16_t user = adduser(t, name, Account(), &created);
  if (user == 0) {
    releasenode(t, n);
    return HOST_FAILED;
  }
  if (created) printf("New user %s is user #%u.\n", name.c_str(), user);
  Caller c = callerfor(t, user);
  c.ansi = static_cast<char>(ansi[0] & ~0x20);
  int term_rows, term_cols;
  terminalsize(&term_rows, &term_cols);
  c.rows = hasoption(a, "rows") ? static_cast<int>(rows) : term_rows;
  c.time_secs = minutes * 60;
  if (hasoption(a, "level")) c.level = static_cast<int>(level);
  c.drop = drop;
  // Terminals of today are UTF-8, and one with no locale set (a container,
  // a login without one) is too: code page 437 only when asked for.
  bool utf8 = hasoption(a, "utf8") || !(hasoption(a, "cp437") || localecp437());
  if (!beginvisit(t, n, c, 0)) {
    releasenode(t, n);
    return HOST_FAILED;
  }
  fflush(stdout);
  int code = rundoor(t, n, door, utf8, term_rows, term_cols);
  if (c.ansi != 'N' && isatty(1)) fputs("\x1b[0m", stdout);
  printf("\nMindlot on node %d ended with exit code %d (%s).\n%s\n", n, code, exitmeaning(code),
         endvisit(t, n, c).c_str());
  return code < 0 || code == 127 ? HOST_FAILED : HOST_OK;
}
