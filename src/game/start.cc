// The door's entry: every subsystem put in its start state, the hot keys
// installed, the node directory, MINDLOT.CFG, the host session (drop file,
// NODE.DAB, the user name file) and the random seed, then the game.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game.h"
#include "host/host.h"
#include "node/node.h"
#include "session/dropfile.h"
#include "session/log.h"
#include "session/settings.h"
#include "session/sysdrop.h"
#include "term/input.h"
#include "term/output.h"

Game game;

void newgame() {
  static_cast<GameRound&>(game) = GameRound{};
  RecentList& r = game.recent;
  textclose(r.out);
  r.lock.close();
  r.user_number = 0;
  r.user_name[0] = 0;
  r.count = 0;
}

void gamereset() {
  newgame();
  game.cfg = QuizConfig{};
  memset(game.game_line, 0, sizeof game.game_line);
  game.connect_fd = -1;
}

namespace {

// A start-up failure: the message to the caller as it always was, and to
// the log and standard error with the full path of file and the working
// directory, so a sysop whose host keeps only the exit code learns where.
void failstart(const char* file, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void failstart(const char* file, const char* fmt, ...) {
  char text[1400];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  printplain("%s", text);
  logstartfailure(file, text);
}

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
bool checknode(const char* path) {
  if (session.node_num == 0 || session.node_num > session.node_count) {
    failstart(path, "Node number %u in %s is not between 1 and the node count %u\r\n",
              session.node_num, path, session.node_count);
    return false;
  }
  return true;
}

// A host without NODE.DAB has no node list and no node messages: the hot
// keys say so in one line instead.
void nonodes() {
  emitchar('\n');
  putcoded("\x01nThis host does not share node information.\r\n");
}

const HotKey kNoNodeKeys[] = {
    {KEY_CTRL_P, nonodes, true},
    {KEY_CTRL_CARET, nonodes, true},
    {KEY_CTRL_U, nonodes, true},
};

// A DOOR32.SYS or DOOR.SYS read into the session. Comm type 2 with a
// connected stream socket puts the console on that socket; a handle that is
// no socket (-1 from a host that runs the door on standard input and
// output) leaves it on them; any other socket is refused.
bool loadsysdrop() {
  SysDrop d;
  Failure err;
  if (!readsysdrop(session.drop_kind, session.drop_path, &d, &err)) {
    failstart(session.drop_path, "%s", err.text);
    return false;
  }
  if (session.drop_kind == DROP_DOOR32 && d.comm_type == COMM_SERIAL) {
    failstart(session.drop_path,
              "Drop file %s line 1: comm type 1 is a serial port; Mindlot talks to the caller on "
              "standard input and output (comm type 0) or on a telnet socket (comm type 2)\r\n",
              session.drop_path);
    return false;
  }
  applysysdrop(session.drop_kind, d);
  if (paycredits() && !session.node_dir[0]) {
    failstart(session.drop_path,
              "Node directory of %s is too long to leave MODUSER.DAT in: at most %d characters\r\n",
              session.drop_path, static_cast<int>(sizeof session.node_dir - 1));
    return false;
  }
  // Any socket but the caller's connection would leave the door waiting
  // for keys that never come, or ending in silence. A host that has the
  // door connect to it names no handle of its own.
  static const char* const kNotTheCaller[] = {
      nullptr, nullptr, "a datagram socket, not a connection",
      "a listening socket, not a connection", "a socket connected to nobody"};
  uint8_t kind = SOCKET_NONE;
  if (session.comm_handle >= 0 && game.connect_fd < 0) kind = ossocketkind(session.comm_handle);
  if (kind >= SOCKET_DATAGRAM && kind <= SOCKET_UNCONNECTED) {
    failstart(session.drop_path,
              "Drop file %s line 2: handle %ld is %s; comm type 2 needs the caller's telnet "
              "connection\r\n",
              session.drop_path, static_cast<long>(session.comm_handle), kNotTheCaller[kind]);
    return false;
  }
  if (kind == SOCKET_NONE) session.comm_handle = -1;
  if (game.connect_fd < 0 && session.comm_handle >= 0) consocket(session.comm_handle);
  sethotkeys(kNoNodeKeys, static_cast<int>(sizeof kNoNodeKeys / sizeof kNoNodeKeys[0]));
  return true;
}

// Letter case aside, whether the last component of path is name.
bool isnamed(const char* path, const char* name) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (osissep(*p)) base = p + 1;
  size_t n = strlen(name);
  if (strlen(base) != n) return false;
  // ASCII letters, as DOS names have them: toupper would read the
  // locale's table, a page of the start touched for nothing else.
  for (size_t i = 0; i < n; i++) {
    char c = base[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != name[i]) return false;
  }
  return true;
}

// Puts the first n characters of dir into node_dir with its final
// backslash; false, after the message, when they do not fit.
bool setnodedir(const char* dir, size_t n) {
  // Cutting a longer directory would make the door open another node's
  // files, so it is refused.
  bool sep = n > 0 && osissep(dir[n - 1]);
  if (n + (sep ? 0 : 1) > sizeof session.node_dir - 1) {
    // Only its start is echoed, so the message fits the output's buffer
    // however long the argument.
    constexpr size_t kShown = 64;
    failstart(
        nullptr,
        "Node directory %.*s%s is too long: at most %d characters with its final backslash\r\n",
        static_cast<int>(n < kShown ? n : kShown), dir, n > kShown ? "..." : "",
        static_cast<int>(sizeof session.node_dir - 1));
    return false;
  }
  memcpy(session.node_dir, dir, n);
  if (!sep) session.node_dir[n++] = '\\';
  session.node_dir[n] = 0;
  return true;
}

// Which drop file the door starts from. A node directory is read as it
// always was when it holds XTRN.DAT, or holds none of the drop files (the
// XTRN.DAT reader then says what is missing); else its DOOR32.SYS or
// DOOR.SYS is read: the kinds are looked for in DROP_FORMATS's order. A
// file is read by its name. False after the message.
bool choosedrop(const char* arg) {
  bool pattern = strpbrk(arg, "*?") != nullptr;
  // A drop file's own name is the file even when the host failed to write
  // it, so the message names the path the host gave.
  const DropFormat* named = nullptr;
  for (const DropFormat& f : DROP_FORMATS)
    if (isnamed(arg, f.file)) named = &f;
  if (!pattern && (named || osfind(arg, nullptr))) {
    if (strlen(arg) >= sizeof session.drop_path) {
      failstart(nullptr, "Drop file %.64s...: the path is too long, at most %d characters\r\n", arg,
                static_cast<int>(sizeof session.drop_path - 1));
      return false;
    }
    joincut(session.drop_path, sizeof session.drop_path, arg, "");
    size_t dir = 0;  // the length of the directory part, with its separator
    for (size_t i = 0; arg[i]; i++)
      if (osissep(arg[i])) dir = i + 1;
    if (!named) {
      failstart(arg, "%s is not a drop file Mindlot reads: DOOR32.SYS, DOOR.SYS or XTRN.DAT\r\n",
                arg);
      return false;
    }
    session.drop_kind = named->kind;
    if (named->node_files) return dir ? setnodedir(arg, dir) : setnodedir(".", 1);
    // These hosts need the node directory only for MODUSER.DAT, when the
    // settings ask for credits; one too long for it stays empty until then.
    if (!dir)
      setnodedir(".", 1);
    else if (dir < sizeof session.node_dir)
      setnodedir(arg, dir);
    return true;
  }
  if (!setnodedir(arg, strlen(arg))) return false;
  for (const DropFormat& f : DROP_FORMATS) {
    joincut(session.drop_path, sizeof session.drop_path, session.node_dir, f.file);
    if (osfind(session.drop_path, nullptr)) {
      session.drop_kind = f.kind;
      return true;
    }
  }
  // None of them: the first kind is the one the message names.
  session.drop_kind = DROP_FORMATS[0].kind;
  joincut(session.drop_path, sizeof session.drop_path, session.node_dir, DROP_FORMATS[0].file);
  session.drop_sought = true;
  return true;
}

// The message of a node directory that holds none of the drop files: the
// file it looked for first, and all three it looked for.
void nodropfile() {
  ShownPath file(session.drop_path), where(session.node_dir);
  PathInfo info{};
  const char* why = nullptr;
  if (osstat(where.text, &info, &why))
    why = info.kind == PATH_DIR       ? "holds none of XTRN.DAT, DOOR32.SYS and DOOR.SYS"
          : info.kind == PATH_MISSING ? "no such directory, so no XTRN.DAT, DOOR32.SYS or DOOR.SYS"
                                      : "not a directory, so no XTRN.DAT, DOOR32.SYS or DOOR.SYS";
  failstart(session.drop_path, "Can't open %s\n%s: %s\n", file.text, where.text, why);
}

}  // namespace

bool paycredits() {
  return settings.credits == CREDITS_YES || (settings.credits == CREDITS_AUTO && hasnodefile());
}

void installhotkeys() {
  sethotkeys(kHotKeys, static_cast<int>(sizeof kHotKeys / sizeof kHotKeys[0]));
}

void doorreset() {
  osonexit(nullptr);
  logreset();
  settingsreset();
  sessionreset();
  outreset();
  keyreset();
  nodereset();
  gamereset();
  leaguereset();
  installhotkeys();
}

bool loadsession() {
  // A caller's socket must be the console before the console is set up.
  if (!hasnodefile() && !loadsysdrop()) return false;
  // The connection --connect made is the console on a host of any kind.
  if (game.connect_fd >= 0) conrawsocket(game.connect_fd);
  consetup(onbreak);
  if (!dropformat(session.drop_kind).screen_length) {
    // DOOR32.SYS has no screen length: the caller's screen is known where
    // it is this process's own terminal or the caller's telnet client
    // reports it on the socket. Elsewhere (a pipe, a --connect connection,
    // a silent client) the setting gives it, or an ANSI terminal is asked
    // (ROWS_WAIT_MS at most, so a terminal that does not answer costs the
    // start no more); 24 lines without an answer.
    int rows = osrows();
    if (rows <= 1 || rows > 127) {
      rows = 24;
      if (settings.screen_lines) {
        rows = settings.screen_lines;
      } else if (session.term_flags & TERM_ANSI) {
        int asked = askrows(ROWS_WAIT_MS);
        if (asked > 1) rows = asked < 127 ? asked : 127;
      }
    }
    session.rows = static_cast<int8_t>(rows);
    consetresize(setrows);
  }
  kbd.stall_limit = osstalllimit();
  consetstall(checkstalled);
  session.desqview_version = osdesqview();
  Failure err;
  if (hasnodefile()) {
    const DropFormat& f = dropformat(session.drop_kind);
    if (!session.drop_path[0])
      joincut(session.drop_path, sizeof session.drop_path, session.node_dir, f.file);
    const char* path = session.drop_path;
    if (!readdropfile(f, path, &session, &err)) {
      if (session.drop_sought &&
          (oserror() == DOSERR_FILE_NOT_FOUND || oserror() == DOSERR_PATH_NOT_FOUND))
        nodropfile();
      else
        failstart(path, "%s", err.text);
      return false;
    }
    if (!checknode(path)) return false;
    if (!readcarrier(&err)) {
      char carrier[sizeof session.node_dir + 16];
      snprintf(carrier, sizeof carrier, "%sINTRSBBS.DAT", session.node_dir);
      failstart(carrier, "%s", err.text);
      return false;
    }
  }
  session.start_time = clocksecs();
  termbegin();
  nodereset();  // no node messaged yet, no names kept

  if (!hasnodefile()) return true;
  char node_path[160];
  joincut(node_path, sizeof node_path, session.ctrl_dir, "NODE.DAB");
  session.node_handle = osopen(node_path, OPEN_RDWR | SHARE_DENY_NONE);
  if (session.node_handle < 0) {
    int e = oserror();
    printcoded("\r\n\aError opening %s\r\n", ShownPath(node_path).text);
    saywhy(node_path);
    char why[700];
    snprintf(why, sizeof why, "Error opening %s: %s", ShownPath(node_path).text, oserrortext(e));
    logstartfailure(node_path, why);
    return false;
  }
  return probenames();
}

void gameread(TextFile& f) {
  textgets(f, game.game_line, 81);
}

int32_t gamenumber(TextFile& f) {
  gameread(f);
  return decimal(game.game_line);
}

namespace {

// The message of a question pack that MINDLOT.CFG counts more files of
// than there are, whose last file's name is in game_line.
void packmissing() {
  ShownPath last(game.game_line), que("QUE");
  PathInfo info{};
  const char* why = nullptr;
  bool noque = osstat(que.text, &info, &why) && info.kind != PATH_DIR;
  char cwd[512];
  if (!oscwd(cwd, sizeof cwd)) snprintf(cwd, sizeof cwd, "DIR");
  if (noque)
    failstart(game.game_line,
              "The question pack is missing: MINDLOT.CFG counts %u question files, and %s holds "
              "no QUE directory. The sysop can put the pack back with mindlot setup %s\r\n",
              static_cast<unsigned>(game.cfg.file_count), cwd, cwd);
  else
    failstart(game.game_line,
              "The question pack is short: MINDLOT.CFG counts %u question files, and %s is "
              "missing. The sysop can put the pack back with mindlot setup %s\r\n",
              static_cast<unsigned>(game.cfg.file_count), last.text, cwd);
}

}  // namespace

int readrelated(unsigned n, uint16_t* files, int max) {
  char path[32], line[81];
  quepath(path, sizeof path, n);
  TextFile f;
  if (!textopen(f, path)) return 0;
  for (int i = 0; i < 7; i++)
    if (!textgets(f, line, sizeof line)) return 0;
  size_t len = strlen(QUE_RELATED);
  if (strncmp(line, QUE_RELATED, len) != 0 || (line[len] != ' ' && line[len] != '\n')) return 0;
  int count = 0;
  // Each run of digits is one number; anything else between them is passed
  // over. A number past the last file a pack may hold is no file.
  for (Scan c = scantext(line + len); !c.done() && count < max;) {
    int64_t v;
    uint64_t past;
    if (c.number(1, QUE_DRAWABLE, &v)) {
      if (v != n) files[count++] = static_cast<uint16_t>(v);
    } else if (c.digits(&past) == 0) {
      c.p++;
    }
  }
  return count;
}

bool readconfig() {
  TextFile f;
  int h = osopen("MINDLOT.CFG", OPEN_READ | SHARE_DENY_NONE);
  if (h < 0) {
    int e = oserror();
    putcoded("Error opening MINDLOT.CFG\r\n");
    saywhy("MINDLOT.CFG");
    char why[120];
    snprintf(why, sizeof why, "Error opening MINDLOT.CFG: %s", oserrortext(e));
    logstartfailure("MINDLOT.CFG", why);
    return false;
  }
  if (!textattach(f, h, false)) {
    osclose(h);
    putcoded("fdopen error with MINDLOT.CFG\r\n");
    logstartfailure("MINDLOT.CFG", "fdopen error with MINDLOT.CFG");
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
    failstart("MINDLOT.CFG", "MINDLOT.CFG: %s is 0; it must be 1 or more\r\n", bad);
    return false;
  }
  // The pack that the count names, found now rather than at the question
  // that needs a missing file: its last file is looked for, one look that
  // a pack short of its count, or one moved away, fails.
  namefile(game.cfg.file_count);
  if (!osfind(game.game_line, nullptr)) {
    packmissing();
    return false;
  }
  return true;
}

namespace {

const char kHelp[] =
    "Usage: mindlot [NODE_DIR | DROP_FILE] [--connect HOST:PORT]\n"
    "       mindlot scores [--ansi|--plain|--html] [--out FILE]\n"
    "       mindlot setup DIR [--group NAME]\n"
    "       mindlot league export|import|hub|run|status [--quiet]\n"
    "       mindlot league keys [--new] | resend | remove ADDRESS NAME [DATE TIME]\n"
    "\n"
    "The Mindlot quiz door, started by a bulletin-board host for one caller.\n"
    "Run it with the door's directory (MINDLOT.CFG, QUE/, MINDLOT.INI) as the\n"
    "current directory.\n"
    "\n"
    "  NODE_DIR    the node directory holding the host's drop file: XTRN.DAT,\n"
    "              or DOOR32.SYS or DOOR.SYS (default: $SBBSNODE)\n"
    "  DROP_FILE   the path of a DOOR32.SYS or DOOR.SYS file\n"
    "  --connect HOST:PORT\n"
    "              play over a TCP connection to the host's port (raw bytes, no\n"
    "              telnet) instead of standard input and output\n"
    "  scores      write the score list as a bulletin for the host's menus, with\n"
    "              ANSI colours (--ansi, the default), as plain text (--plain) or\n"
    "              as a web page (--html), to FILE or standard output\n"
    "  setup       make DIR a door directory for a host, or refresh its question\n"
    "              pack after an upgrade (see mindlot setup --help)\n"
    "  league      trade the league's packets and tables through the FTN mailer:\n"
    "              export (this system's games for the hub), import (the hub's\n"
    "              latest table), hub (merge the members' packets and send the\n"
    "              table), run (what this system's settings call for), status\n"
    "              (what waits and what mends it), keys (this system's key pair),\n"
    "              resend (the packets the hub lacks) or remove (a caller, on the\n"
    "              hub); it exits 2 when it refused a file, 3 when something waits\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 after a game or a session limit, 1 on a start-up or file\n"
    "error, 255 when the caller quit. See mindlot(6).\n";

// The usage line of a refused command line.
constexpr const char* kUsage = "Usage: MINDLOT [node_dir] [--connect HOST:PORT]\r\n";

// How long the door waits for the host's port to take its connection.
constexpr uint32_t CONNECT_WAIT_MS = 10000;

// --connect HOST:PORT: the connection made before anything is read, so a
// host that waits for it is not kept waiting by the start-up; false after
// the message.
bool connecthost(const char* arg) {
  const char* colon = strrchr(arg, ':');
  char host[256];
  size_t hlen = colon ? static_cast<size_t>(colon - arg) : 0;
  // [::1]:PORT for an address with colons of its own.
  const char* h = arg;
  if (hlen >= 2 && arg[0] == '[' && arg[hlen - 1] == ']') h++, hlen -= 2;
  bool ok = colon && hlen > 0 && hlen < sizeof host && colon[1];
  // A port from 1 to 65535: the resolver takes the number modulo 65536.
  Scan port = scantext(colon ? colon + 1 : "");
  int64_t number;
  if (ok) ok = port.number(1, 65535, &number, {0, 0, SIGN_NONE}) && port.done();
  if (!ok) {
    failstart(nullptr, "--connect %.100s: expected HOST:PORT, such as 127.0.0.1:2000\r\n", arg);
    return false;
  }
  memcpy(host, h, hlen);
  host[hlen] = 0;
  char why[160];
  game.connect_fd = osconnect(host, colon + 1, CONNECT_WAIT_MS, why, sizeof why);
  if (game.connect_fd < 0) {
    failstart(nullptr, "--connect %.100s: cannot connect: %s\r\n", arg, why);
    return false;
  }
  return true;
}

}  // namespace

void logend(int code) {
  uint8_t how = logstate.ending;
  const char* word = how == END_IDLE          ? "idle"
                     : how == END_TIME        ? "time"
                     : how == END_HANGUP      ? "hang-up"
                     : how == END_INTERRUPTED ? "interrupted"
                     : how == END_LIMIT       ? "limit"
                     : how == END_STALLED     ? "stall"
                     : code == EXIT_QUIT      ? "quit"
                     : code == EXIT_FAILED    ? "error"
                                              : "played";
  char bonus[24] = "-";
  if (game.bonus == BONUS_MISSED)
    snprintf(bonus, sizeof bonus, "missed");
  else if (game.bonus == BONUS_CREDITS)
    snprintf(bonus, sizeof bonus, "%luK", static_cast<unsigned long>(game.bonus_value));
  else if (game.bonus == BONUS_POINTS)
    snprintf(bonus, sizeof bonus, "%lu", static_cast<unsigned long>(game.bonus_value));
  char name[sizeof session.user_name * 4];
  logname(session.user_name, name, sizeof name);
  logline("end user=%u name=\"%s\" how=%s score=%ld questions=%u bonus=%s high=%s",
          static_cast<unsigned>(session.user_number), name, word, static_cast<long>(game.score),
          static_cast<unsigned>(game.asked), bonus, game.high_set ? "yes" : "no");
}

void printhelp(const char* text) {
  size_t n = strlen(text);
  if (oswrite(1, text, n) != static_cast<long>(n)) logline("help text not written");
}

int doormain(int argc, char** argv) {
  doorreset();
  if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printhelp(kHelp);
    return EXIT_DONE;
  }
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    printhelp("mindlot " MINDLOT_VERSION "\n");
    return EXIT_DONE;
  }
  if (argc > 1 && strcmp(argv[1], "scores") == 0) return scorescommand(argc, argv);
  if (argc > 1 && strcmp(argv[1], "setup") == 0) return setupcommand(argc, argv);
  if (argc > 1 && strcmp(argv[1], "league") == 0 && leaguehooks.command)
    return leaguehooks.command(argc, argv);
  const char* dir = nullptr;
  const char* connect = nullptr;
  // An option the door does not know, or a second directory, is refused:
  // taken for the node directory, a misspelt option would have the door
  // look for drop files in a directory of that name.
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (strcmp(a, "--connect") == 0 && (connect || i + 1 == argc)) {
      if (connect)
        failstart(nullptr, "Repeated option --connect\r\n%s", kUsage);
      else
        failstart(nullptr, "No HOST:PORT after --connect\r\n%s", kUsage);
      return EXIT_FAILED;
    }
    if (strcmp(a, "--connect") == 0) {
      connect = argv[++i];
    } else if (a[0] == '-' && a[1]) {
      failstart(nullptr, "Unknown option %.100s\r\n%s", a, kUsage);
      return EXIT_FAILED;
    } else if (dir) {
      failstart(nullptr, "Extra argument %.100s\r\n%s", a, kUsage);
      return EXIT_FAILED;
    } else {
      dir = a;
    }
  }
  if (!dir) dir = getenv("SBBSNODE");
  // The settings first: they say where the log is, which every later
  // failure goes to.
  Failure err;
  if (!loadsettings(SETTINGS_FILE, &err)) {
    failstart(SETTINGS_FILE, "%s\r\n", err.text);
    return EXIT_FAILED;
  }
  kbd.inactive_warn = settings.idle_warn;
  kbd.inactive_limit = settings.idle_end;
  if (connect && !connecthost(connect)) return EXIT_FAILED;
  if (!dir) {
    failstart(nullptr, "Usage: MINDLOT [node_dir]\r\n");
    return EXIT_FAILED;
  }
  if (!choosedrop(dir)) return EXIT_FAILED;

  if (!readconfig()) return EXIT_FAILED;
  // Found now, not when the game ends and its score cannot be kept.
  if (!checkdoordir() || !checksettingfiles()) return EXIT_FAILED;
  if (!loadsession()) return EXIT_FAILED;
  // Again with the host's directories, which the drop file has named.
  if (!checksettingfiles()) return EXIT_FAILED;
  // The host's own cap on the time in the door, below the drop file's.
  if (settings.time_limit > 0 && session.time_left > settings.time_limit * 60u)
    session.time_left = static_cast<uint16_t>(settings.time_limit * 60u);
  char name[sizeof session.user_name * 4];
  logname(session.user_name, name, sizeof name);
  logline("start user=%u name=\"%s\" drop=%s", static_cast<unsigned>(session.user_number), name,
          dropformat(session.drop_kind).file);
  osonexit(logend);
  // The seed comes from the time, and from what tells apart two doors that
  // start in the same second: their nodes, their processes and the finer
  // clock. The time alone gave every node that started in one second the
  // same game.
  uint32_t seed = randmix(0, static_cast<uint32_t>(clocksecs()));
  seed = randmix(seed, session.node_num);
  seed = randmix(seed, osprocessid());
  randseed(randmix(seed, clocknanos()));
  return playgame();
}
