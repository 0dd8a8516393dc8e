// The door's entry: every subsystem put in its start state, the hot keys
// installed, the node directory, MINDLOT.CFG, the host session (drop file,
// NODE.DAB, the user name file) and the random seed, then the game.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game.h"
#include "host/host.h"
#include "node/node.h"
#include "session/dropfile.h"
#include "session/settings.h"
#include "term/input.h"
#include "term/output.h"

Game game;

void gamereset() {
  memset(&game, 0, sizeof game);
}

namespace {

void nodelist() {
  listnodes(true);
}

// The node-message dialogue asks for keys itself, so it may meet its own
// hot key; it does not nest in itself.
const HotKey kHotKeys[] = {
    {KEY_CTRL_P, sendnodemsg, true},
    {KEY_CTRL_CARET, sendnodemsg, true},
    {KEY_CTRL_U, nodelist, false},
};

// The node number picks the record this door reads and flags in NODE.DAB;
// one outside 1 to the node count would be another node's record or none.
void checknode(const char* path) {
  if (session.node_num == 0 || session.node_num > session.node_count) {
    printplain("Node number %u in %s is not between 1 and the node count %u\r\n", session.node_num,
               path, session.node_count);
    osexit(1);
  }
}

}  // namespace

void installhotkeys() {
  sethotkeys(kHotKeys, static_cast<int>(sizeof kHotKeys / sizeof kHotKeys[0]));
}

void doorreset() {
  settingsreset();
  sessionreset();
  outreset();
  keyreset();
  nodereset();
  gamereset();
  installhotkeys();
}

void loadsession() {
  consetup(onbreak);
  consetstall(checkstalled);
  session.desqview_version = osdesqview();
  char path[128];
  snprintf(path, sizeof path, "%s%s", session.node_dir, XTRN_DAT.file);
  SessionError err;
  if (!readdropfile(XTRN_DAT, path, &session, &err)) {
    printplain("%s", err.text);
    osexit(1);
  }
  checknode(path);
  if (!readcarrier(&err)) {
    printplain("%s", err.text);
    osexit(1);
  }
  session.start_time = clocksecs();

  kbd.wrap_carry[0] = 0;
  setattr(7);
  out.line_count = 0;
  last_msg_node = 0;
  kbd.aborted = 0;

  char node_path[160];
  snprintf(node_path, sizeof node_path, "%sNODE.DAB", session.ctrl_dir);
  session.node_handle = osopen(node_path, OPEN_RDWR | SHARE_DENY_NONE);
  if (session.node_handle < 0) {
    printcoded("\r\n\aError opening %s\r\n", node_path);
    saynotafile(node_path);
    osexit(1);
  }
  probenames();
}

void gameread(TextFile& f) {
  textgets(f, game.game_line, 81);
}

int32_t gamenumber(TextFile& f) {
  gameread(f);
  return decimal(game.game_line);
}

bool readconfig() {
  TextFile f;
  int h = osopen("MINDLOT.CFG", OPEN_READ | SHARE_DENY_NONE);
  if (h < 0) {
    putcoded("Error opening MINDLOT.CFG\r\n");
    saynotafile("MINDLOT.CFG");
    return false;
  }
  if (!textattach(f, h, false)) {
    osclose(h);
    putcoded("fdopen error with MINDLOT.CFG\r\n");
    return false;
  }
  gamenumber(f);  // line 1 is not used
  game.cfg.file_count = static_cast<uint16_t>(gamenumber(f));
  game.cfg.max_points = static_cast<uint16_t>(gamenumber(f));
  game.cfg.max_bonus = static_cast<uint32_t>(gamenumber(f));
  game.cfg.show_file = static_cast<int16_t>(gamenumber(f));
  textclose(f);
  // The three are divisors of the random draws: a 0 (an empty file too)
  // would divide by zero, so the door refuses to start with it.
  const char* bad = game.cfg.file_count == 0   ? "the number of question files (line 2)"
                    : game.cfg.max_points == 0 ? "the highest point value (line 3)"
                    : game.cfg.max_bonus == 0  ? "the highest bonus in K credits (line 4)"
                                               : nullptr;
  if (bad) {
    printplain("MINDLOT.CFG: %s is 0; it must be 1 or more\r\n", bad);
    return false;
  }
  return true;
}

namespace {

const char kHelp[] =
    "Usage: mindlot [NODE_DIR | DROP_FILE]\n"
    "       mindlot scores [--ansi|--plain] [--out FILE]\n"
    "\n"
    "The Mindlot quiz door, started by a bulletin-board host for one caller.\n"
    "Run it with the door's directory (MINDLOT.CFG, QUE/, MINDLOT.INI) as the\n"
    "current directory.\n"
    "\n"
    "  NODE_DIR    the node directory holding the host's drop file: XTRN.DAT,\n"
    "              or DOOR32.SYS or DOOR.SYS (default: $SBBSNODE)\n"
    "  DROP_FILE   the path of a DOOR32.SYS or DOOR.SYS file\n"
    "  scores      write the score list as a bulletin for the host's menus, with\n"
    "              ANSI colours (--ansi, the default) or as plain text (--plain),\n"
    "              to FILE or standard output\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 after a game or a session limit, 1 on a start-up or file\n"
    "error, 255 when the caller quit. See mindlot(6).\n";

}  // namespace

int doormain(int argc, char** argv) {
  doorreset();
  if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printplain("%s", kHelp);
    return EXIT_DONE;
  }
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    printplain("mindlot %s\n", MINDLOT_VERSION);
    return EXIT_DONE;
  }
  if (argc > 1 && strcmp(argv[1], "scores") == 0) return scorescommand(argc, argv);
  const char* dir = argc > 1 ? argv[1] : getenv("SBBSNODE");
  if (!dir) {
    printplain("Usage: MINDLOT [node_dir]\r\n");
    return EXIT_FAILED;
  }
  // Cutting a longer directory would make the door open another node's
  // files, so it is refused.
  size_t n = strlen(dir);
  bool sep = n > 0 && osissep(dir[n - 1]);
  if (n + (sep ? 0 : 1) > sizeof session.node_dir - 1) {
    // Only its start is echoed, so the message fits the output's buffer
    // however long the argument.
    constexpr int kShown = 64;
    printplain(
        "Node directory %.*s%s is too long: at most %d characters with its final backslash\r\n",
        kShown, dir, n > kShown ? "..." : "", static_cast<int>(sizeof session.node_dir - 1));
    return EXIT_FAILED;
  }
  snprintf(session.node_dir, sizeof session.node_dir, "%s%s", dir, sep ? "" : "\\");

  if (!readconfig()) return EXIT_FAILED;
  char err[300];
  if (!loadsettings(SETTINGS_FILE, err, sizeof err)) {
    printplain("%s\r\n", err);
    return EXIT_FAILED;
  }
  loadsession();
  randseed(static_cast<uint32_t>(clocksecs()) & 0xFFFF);
  return playgame();
}
