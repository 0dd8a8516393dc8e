// The game from the title screen to the closing pause: the daily limit on
// games, the title box, the instructions, ten questions drawn from the
// question files, the total, the bonus question (within its daily limit)
// with its credits for the host in MODUSER.DAT, the high score and the
// score list.
#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "host/host.h"
#include "node/node.h"
#include "session/log.h"
#include "session/settings.h"
#include "term/input.h"
#include "term/output.h"

void quepath(char* out, size_t size, unsigned n) {
  joinnumber(out, size, "QUE\\", n, ".QUE");
}

void namefile(unsigned n) {
  quepath(game.game_line, sizeof game.game_line, n);
}

namespace {

constexpr int kBoxInner = 77;  // columns between the two frame bars

// The logo, a picture of two blocks of twelve pixel rows. Each screen line
// shows two pixel rows: a cell whose upper and lower pixels are both lit is
// a full block, one lit pixel is an upper or lower half block. The cells of
// a screen are about twice as tall as wide, so the pixels come out square.
constexpr int kLogoPixelRows = 12;
constexpr const char* kLogo[2][kLogoPixelRows] = {
    {
        "####        ####   ########   ####      ####   ##########    ",
        "#####      #####   ########   #####     ####   ###########   ",
        "######    ######     ####     ######    ####   ####    ##### ",
        "#######  #######     ####     #######   ####   ####     #####",
        "#### ###### ####     ####     #### ###  ####   ####      ####",
        "####  ####  ####     ####     ####  ### ####   ####      ####",
        "####   ##   ####     ####     ####   #######   ####      ####",
        "####        ####     ####     ####    ######   ####      ####",
        "####        ####     ####     ####     #####   ####     #####",
        "####        ####     ####     ####      ####   ####    ##### ",
        "####        ####   ########   ####      ####   ###########   ",
        "####        ####   ########   ####      ####   ##########    ",
    },
    {
        "####              ########      ##############",
        "####            ############    ##############",
        "####           #####    #####        ####     ",
        "####           ####      ####        ####     ",
        "####           ####      ####        ####     ",
        "####           ####      ####        ####     ",
        "####           ####      ####        ####     ",
        "####           ####      ####        ####     ",
        "####           ####      ####        ####     ",
        "####           #####    #####        ####     ",
        "############    ############         ####     ",
        "############      ########           ####     ",
    },
};

// A frame edge of the title box: left corner, 77 bars, right corner.
void boxedge(char left, char right, const char* end) {
  static const char kCodes[] = "\0014\001h\001c";
  char line[sizeof kCodes + kBoxInner + 8];
  size_t n = sizeof kCodes - 1;
  memcpy(line, kCodes, n);
  line[n++] = left;
  memset(line + n, 0xC4, kBoxInner);
  n += kBoxInner;
  line[n++] = right;
  size_t k = strnlen(end, sizeof line - n - 1);
  memcpy(line + n, end, k);
  line[n + k] = 0;
  putcoded(line);
}

// A line inside the title box: the codes, then 77 columns of text. Put
// together by hand: the title is most of what the door does before its
// first byte, and formatting it cost more than the rest of the start.
void boxrow(const char* codes, const char* inner) {
  static const char kLeft[] = "\0014\001h\001c\xB3", kRight[] = "\001c\xB3\r\n";
  char line[sizeof kLeft + 16 + kBoxInner + sizeof kRight];
  size_t n = 0;
  auto add = [&](const char* s, size_t most) {
    size_t k = strnlen(s, most);
    memcpy(line + n, s, k);
    n += k;
  };
  add(kLeft, sizeof kLeft);
  add(codes, 16);
  add(inner, kBoxInner);
  add(kRight, sizeof kRight);
  line[n] = 0;
  putcoded(line);
}

// The six screen lines of one logo block, centred in the box, made when
// the door is built: drawn at each start, they cost more than the rest of
// the title.
struct LogoBlock {
  char line[kLogoPixelRows / 2][kBoxInner + 1];
};

consteval LogoBlock logoblock(const char* const rows[kLogoPixelRows]) {
  auto length = [](const char* s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
  };
  LogoBlock b{};
  size_t width = length(rows[0]);
  size_t pad = width < kBoxInner ? (kBoxInner - width) / 2 : 0;
  for (int r = 0; r < kLogoPixelRows; r += 2) {
    char* line = b.line[r / 2];
    for (int x = 0; x < kBoxInner; x++) line[x] = ' ';
    line[kBoxInner] = 0;
    size_t upper_len = length(rows[r]), lower_len = length(rows[r + 1]);
    for (size_t x = 0; x < width && pad + x < kBoxInner; x++) {
      bool upper = x < upper_len && rows[r][x] == '#';
      bool lower = x < lower_len && rows[r + 1][x] == '#';
      line[pad + x] = upper && lower ? '\xDB' : upper ? '\xDF' : lower ? '\xDC' : ' ';
    }
  }
  return b;
}

constexpr LogoBlock kLogoBlocks[2] = {logoblock(kLogo[0]), logoblock(kLogo[1])};

void showlogo(const LogoBlock& b) {
  for (const char* line : b.line) boxrow("\001r", line);
}

void showtitle() {
  static const char kBlank[] =
      "                                                                             ";
  static_assert(sizeof kBlank == kBoxInner + 1);
  clearscreen();
  boxedge('\xDA', '\xBF', "\r\n");
  boxrow("", kBlank);
  boxrow("", kBlank);
  showlogo(kLogoBlocks[0]);
  boxrow("", kBlank);
  showlogo(kLogoBlocks[1]);
  boxrow("", kBlank);
  boxrow("\001w", "                                VERSION 1.00                                 ");
  boxrow("", kBlank);
  boxedge('\xC0', '\xD9', "\r\n\r\n");
}

void showinstructions() {
  clearscreen();
  printcoded("\r\n\0014\001h\001w%28sMINDLOT INSTRUCTIONS%28s\r\n\r\n\001n", "", "");
  printcoded("\001h\001y Mindlot will ask you %u questions.  Each question is assigned a point\r\n",
             static_cast<unsigned>(QUESTIONS_PER_GAME));
  printcoded(" value between 1 and %u.  If you get the question correct you will receive\r\n",
             static_cast<unsigned>(game.cfg.max_points));
  putcoded(" that point value or lose that point value if you answer the question\r\n");
  printcoded(" incorrectly.  Answering all %u questions correctly will allow you to answer\r\n",
             static_cast<unsigned>(QUESTIONS_PER_GAME));
  if (paycredits())
    printcoded(" a bonus question which will add 1K to %luK credits to your account, if you\r\n",
               static_cast<unsigned long>(game.cfg.max_bonus));
  else
    printcoded(" a bonus question which will add 1 to %lu points to your score, if you\r\n",
               static_cast<unsigned long>(game.cfg.max_bonus));
  putcoded(" answer it correctly of course!!\r\n\r\n");
  waitenter();
}

bool istaken(unsigned n) {
  return (game.taken_map[n / 8] >> (n % 8)) & 1;
}

void take(unsigned n) {
  if (istaken(n)) return;
  game.taken_map[n / 8] = static_cast<uint8_t>(game.taken_map[n / 8] | (1u << (n % 8)));
  game.taken++;
}

// Takes file n and the files it names as related out of the game's draws.
void takewith(unsigned n) {
  take(n);
  uint16_t related[40];
  int count = readrelated(n, related, 40);
  for (int i = 0; i < count; i++)
    if (related[i] <= game.cfg.file_count && related[i] <= QUE_DRAWABLE) take(related[i]);
}

// The files a draw can reach.
unsigned drawable() {
  return game.cfg.file_count < QUE_DRAWABLE ? game.cfg.file_count : QUE_DRAWABLE;
}

// Draws a question file that this game may ask. A file it has asked, or one
// of the caller's recent ones, is drawn again, so a game without such a
// draw makes exactly the draws it always made. A pool smaller than a game
// allows repeats, as does one that every file of has been taken (ten files
// and the bonus). After a few draws that all meet taken files, one more draw
// picks among the files left, so a pool that is nearly all taken never
// keeps the game drawing. The files that the one drawn names as related
// (its seventh line) are taken with it, so the game asks none of them.
unsigned drawfile() {
  constexpr int kRedraws = 16;
  unsigned pool = drawable();
  unsigned n = static_cast<unsigned>(randdraw()) % game.cfg.file_count + 1;
  if (pool < QUESTIONS_PER_GAME || game.taken >= pool) return n;
  for (int i = 0; i < kRedraws && istaken(n); i++)
    n = static_cast<unsigned>(randdraw()) % game.cfg.file_count + 1;
  if (istaken(n)) {
    unsigned left = static_cast<unsigned>(randdraw()) % (pool - game.taken);
    for (n = 1; istaken(n) || left-- > 0; n++) {
    }
  }
  takewith(n);
  return n;
}

// With `recent` set: takes the caller's recent files out of the draws, as
// many of them as leave a whole fresh game (ten and the bonus) in the pool,
// and keeps the list's lock for keeprecent. When the pool keeps out fewer
// than `recent` asks for, the log says so, and so does a sysop's screen.
void userecent() {
  if (settings.recent == 0) return;
  if (!recentopen(game.recent, session.user_number, session.user_name)) {
    logline("recent questions not read: RECENT\\%u.DAT (DOS error %d)",
            static_cast<unsigned>(session.user_number), oserror());
    return;
  }
  unsigned pool = drawable();
  unsigned fit = pool > QUESTIONS_PER_GAME + 1u ? pool - QUESTIONS_PER_GAME - 1u : 0;
  unsigned use = settings.recent < fit ? settings.recent : fit;
  if (use < settings.recent) {
    logline("recent = %u: a pack of %u questions keeps out %u",
            static_cast<unsigned>(settings.recent), pool, use);
    if (issysop())
      printcoded(
          "\001n\001cRecent questions: \001h\001r%u \001n\001cof the \001h\001r%u "
          "\001n\001cthat MINDLOT.INI keeps out fit a pack of %u.\r\n",
          use, static_cast<unsigned>(settings.recent), pool);
  }
  for (uint16_t i = game.recent.count > use ? static_cast<uint16_t>(game.recent.count - use) : 0;
       i < game.recent.count; i++)
    if (game.recent.file[i] <= pool) take(game.recent.file[i]);
}

void notkept() {
  logline("recent questions not written: RECENT\\%u.DAT (DOS error %d)",
          static_cast<unsigned>(session.user_number), oserror());
}

// Puts files at the end of the caller's recent list. A list that cannot be
// kept costs the caller nothing: the game goes on.
void keeprecent(const uint16_t* files, uint16_t n) {
  if (settings.recent == 0) return;
  if ((game.recent.lock.ok() || recentopen(game.recent, session.user_number, session.user_name)) &&
      recentsave(game.recent, files, n, settings.recent))
    return;
  notkept();
}

// keeprecent in two steps (recentwrite and recentdone): true when the
// list is written aside and endrecent is to put it in place.
bool beginrecent(const uint16_t* files, uint16_t n) {
  if (settings.recent == 0) return false;
  if ((game.recent.lock.ok() || recentopen(game.recent, session.user_number, session.user_name)) &&
      recentwrite(game.recent, files, n, settings.recent))
    return true;
  notkept();
  return false;
}

void endrecent() {
  if (!recentdone(game.recent)) notkept();
}

// Shows the question file named in game_line: the question and its four
// answers. False after the message when the file cannot be read.
bool showquestion(int16_t* right) {
  TextFile f;
  if (!textopen(f, game.game_line)) {
    printcoded("Error opening %s\r\n", ShownPath(game.game_line).text);
    saywhy(game.game_line);
    return false;
  }
  *right = static_cast<int16_t>(gamenumber(f));
  gameread(f);
  printcoded("\001h\001y\r\n%s\r\n", game.game_line);
  for (int i = 1; i <= 4; i++) {
    gameread(f);
    printcoded(" \001h\001r<\001w%d\001r> \001n\001g%s", i, game.game_line);
  }
  return true;
}

// Shows what is waiting for the caller, then takes an answer: 1 to 4, or -1
// when the caller quits.
int16_t askanswer() {
  syncnode();
  putcoded("\r\n\001h\001w1\001c, \001w2\001c, \001w3\001c, \001w4\001c, or \001wQ\001cuit: \001w");
  return asknum(4);
}

// Writes the credits for the host into MODUSER.DAT, whose path is in
// game_line. False after the message; no partial number is left behind.
// The number goes into MODUSER.TMP first (made anew, never through what
// stands in its place), which is flushed to the disk and then renamed over
// MODUSER.DAT, so a host that looks at any moment, or after the door is
// killed, finds the whole number or none.
bool writecredits(int32_t credits) {
  char tmp[sizeof game.game_line];
  size_t len = strlen(game.game_line);
  if (len < 4 || len >= sizeof tmp) return false;
  memcpy(tmp, game.game_line, len - 3);
  memcpy(tmp + len - 3, "TMP", 4);
  // Only this node's door writes in the node directory while it runs, so
  // the node is the temporary file's lock.
  // Where the file is put in place is where it is opened for write: a
  // MODUSER.DAT that cannot be replaced gets the open's message.
  TextFile f;
  if (!begindoorfile(f, tmp)) {
    printcoded("Error opening %s for write\r\n", ShownPath(game.game_line).text);
    saywhy(tmp);
    return false;
  }
  textprintf(f, "%ld", static_cast<long>(credits));
  bool flushed;
  if (enddoorfile(f, tmp, game.game_line, &flushed)) return true;
  int e = oserror();
  printcoded(flushed ? "Error opening %s for write\r\n" : "Error writing %s\r\n",
             ShownPath(game.game_line).text);
  saywhy(game.game_line, e);
  return false;
}

// The bonus question. Returns the exit code when the game ends here, or -1
// when it goes on to the high score.
int playbonus() {
  // The daily challenge's bonus is the league's, value and question.
  int32_t drawn;
  uint16_t file;
  bool daily = leaguequestion(BONUS_DRAW, &drawn, &file);
  uint32_t bonus = daily ? static_cast<uint32_t>(drawn)
                         : static_cast<uint32_t>(randdraw()) % game.cfg.max_bonus + 1;
  waitenter();
  clearscreen();
  char name[sizeof session.user_name];
  printcoded(
      "\001n\001c\r\n%s you got all \001h\001r%u \001n\001cquestions correct!  This bonus question "
      "will\r\n",
      foreignname(session.user_name, name, sizeof name), static_cast<unsigned>(QUESTIONS_PER_GAME));
  // A host that takes no credits gets the bonus as points on the score,
  // which the high score then counts.
  if (paycredits())
    printcoded(
        "add \001h\001r%ldK \001n\001ccredits to your account if you answer it correctly!!\r\n",
        static_cast<long>(bonus));
  else
    printcoded("add \001h\001r%ld \001n\001cpoint%s to your score if you answer it correctly!!\r\n",
               static_cast<long>(bonus), bonus == 1 ? "" : "s");
  if (!daily) file = static_cast<uint16_t>(drawfile());
  keeprecent(&file, 1);
  namefile(file);
  int16_t right;
  if (!showquestion(&right)) return EXIT_FAILED;
  game.bonus = BONUS_MISSED;
  game.bonus_value = bonus;
  int16_t answer = askanswer();
  if (answer < 0) return EXIT_QUIT;
  if (answer != right) {
    putcoded("\r\n");
    return -1;
  }
  if (!paycredits()) {
    game.bonus = BONUS_POINTS;
    game.score += static_cast<int32_t>(bonus);
    clearscreen();
    printcoded(
        "\001n\001c\r\nDamn you're good, \001h\001r%ld \001n\001cpoint%s added for a score "
        "of \001h\001r%ld\001n\001c!\r\n\r\n",
        static_cast<long>(bonus), bonus == 1 ? "" : "s", static_cast<long>(game.score));
    return -1;
  }
  snprintf(game.game_line, sizeof game.game_line, "%sMODUSER.DAT", session.node_dir);
  if (!writecredits(static_cast<int32_t>(bonus * 1024))) return EXIT_FAILED;
  game.bonus = BONUS_CREDITS;
  clearscreen();
  printcoded(
      "\001n\001c\r\nDamn you're good, \001h\001r%ldK \001n\001ccredits added to your "
      "account!\r\n\r\n",
      static_cast<long>(bonus));
  return -1;
}

// Puts the score on record when it beats the high score, shows the record
// and pauses.
int showhighscore() {
  DateTime now;
  clockdate(&now);
  HighScore rec;
  if (!keephighscore(session.user_name, game.score, now, &rec, &game.high_set)) {
    printcoded("Error writing to file -> MINDLOT.DAT\r\n");
    return EXIT_FAILED;
  }
  // A new record that the score list does not carry (there is none, or
  // this game is not on it) still changes the bulletins.
  bool listed = false;
  foldforeign(rec.name);  // the holder's name is another caller's
  printcoded("\001h\001mMindlot Expert \001g: \001w%s", rec.name);
  char date[sizeof rec.date + 2];
  showndate(rec.date, date, sizeof date);
  printcoded("\001h\001mDate/Time Created \001g: \001w%s", date);
  printcoded("\001h\001mHighscore         \001g: \001w%ld\r\n\r\n", static_cast<long>(rec.score));
  if (settings.score_list > 0) {
    ScoreEntry e{};
    e.score = game.score;
    e.year = static_cast<uint16_t>(now.year);
    e.month = static_cast<uint8_t>(now.month);
    e.day = static_cast<uint8_t>(now.day);
    e.hour = static_cast<uint8_t>(now.hour);
    e.minute = static_cast<uint8_t>(now.minute);
    e.node = session.node_num;
    snprintf(e.name, sizeof e.name, "%s", session.user_name);
    bool monthly = settings.score_reset == SCORE_RESET_MONTHLY;
    ScoreList list;
    int at = keepscore(e, settings.score_list, monthly, &list);
    if (at == SCORE_ERROR) {
      printcoded("Error writing to file -> SCORES.DAT\r\n");
      return EXIT_FAILED;
    }
    listed = at != SCORE_NOT_LISTED;
    showscores(list, settings.score_list, monthly, at);
    putcoded("\r\n");
  }
  if (game.high_set && !listed) updatebulletins();
  leaguerecord(game.score);
  if (settings.league[0]) {
    showleague(true);
    putcoded("\r\n");
  }
  waitenter();
  return EXIT_DONE;
}

// The daily limits. A sysop is never limited. Returns DAILY_COUNTED when
// the caller may go on, or DAILY_REFUSED or DAILY_ERROR after the message.
int countforday(DailyKind kind, uint16_t limit) {
  if (limit == 0 || issysop()) return DAILY_COUNTED;
  DateTime now;
  clockdate(&now);
  uint16_t used = 0;
  int r = countdaily(kind, limit, session.user_number, session.user_name, now, &used);
  if (r == DAILY_ERROR) {
    printcoded("Error writing to file -> DAILY.DAB\r\n");
    return r;
  }
  if (r == DAILY_REFUSED) {
    char wait[40];
    untilmidnight(now, wait, sizeof wait);
    // Each fits on one line of 80 columns, whatever the numbers.
    if (kind == DAILY_GAMES)
      printcoded(
          "\001n\001c\r\nYou have played your \001h\001r%u \001n\001cgame%s today; next game at "
          "midnight, in %s.\r\n",
          static_cast<unsigned>(limit), limit == 1 ? "" : "s", wait);
    else
      printcoded(
          "\001n\001cNo bonus question: you have had your \001h\001r%u \001n\001ctoday; the next "
          "one after midnight.\r\n\r\n",
          static_cast<unsigned>(limit));
  }
  return r;
}

}  // namespace

int playgame() {
  int day = countforday(DAILY_GAMES, settings.games_per_day);
  if (day == DAILY_REFUSED) logending(END_LIMIT);
  if (day != DAILY_COUNTED) return day == DAILY_REFUSED ? EXIT_DONE : EXIT_FAILED;
  showtitle();
  leaguebegin();
  newgame();
  // The ten questions are drawn under the title, each point value before
  // its file, and go on the caller's recent list before the first is
  // shown, so a door killed in the middle of the game has them listed all
  // the same. The list is written while the title shows and reaches the
  // disk while the caller reads it; the key that ends the instructions'
  // prompt puts it in place.
  userecent();
  int32_t values[QUESTIONS_PER_GAME];
  uint16_t files[QUESTIONS_PER_GAME];
  for (int i = 0; i < QUESTIONS_PER_GAME; i++) {
    // The daily challenge's questions are the league's, drawn apart.
    if (leaguequestion(i, &values[i], &files[i])) continue;
    values[i] = static_cast<int32_t>(static_cast<unsigned>(randdraw()) % game.cfg.max_points) + 1;
    files[i] = static_cast<uint16_t>(drawfile());
  }
  bool listing = beginrecent(files, QUESTIONS_PER_GAME);
  if (askno("Will you be needing instructions") == 0) showinstructions();
  if (listing) endrecent();
  while (game.asked < QUESTIONS_PER_GAME) {
    int32_t value = values[game.asked];
    namefile(files[game.asked]);
    clearscreen();
    if (issysop() && game.cfg.show_file == 1)
      printcoded("\001n\001cQuestion File  \001h\001g: \001r%s\r\n", game.game_line);
    printcoded("\001n\001cQuestion Value \001h\001g: \001r%ld\r\n", static_cast<long>(value));
    printcoded("\001n\001cCurrent Score  \001h\001g: \001r%ld\r\n", static_cast<long>(game.score));
    int16_t right;
    if (!showquestion(&right)) return EXIT_FAILED;
    int16_t answer = askanswer();
    if (answer < 0) return EXIT_QUIT;
    if (answer == right) {
      game.correct++;
      game.score += value;
    } else {
      game.score -= value;
    }
    game.asked++;
  }
  clearscreen();
  printcoded("\001n\001c\r\nTotal Score \001h\001g: \001r%ld\r\n\r\n",
             static_cast<long>(game.score));
  if (game.correct == QUESTIONS_PER_GAME) {
    int day = countforday(DAILY_BONUSES, settings.bonus_per_day);
    if (day == DAILY_ERROR) return EXIT_FAILED;
    if (day == DAILY_COUNTED) {
      int code = playbonus();
      if (code >= 0) return code;
    }
  }
  return showhighscore();
}
