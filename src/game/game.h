// The quiz game: the door's entry and start-up, its settings from
// MINDLOT.CFG, the ten questions, the bonus question, the credit award, the
// high score and the score list shared by all nodes, and the games of the
// day that the daily limits count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "league/league.h"
#include "platform/platform.h"

// The settings of MINDLOT.CFG, read once at start.
struct QuizConfig {
  uint16_t file_count;  // questions come from QUE\1.QUE to QUE\<file_count>.QUE
  uint16_t max_points;  // a question is worth 1 to max_points
  uint32_t max_bonus;   // the bonus is worth 1K to max_bonus K credits
  int16_t show_file;    // 1: a sysop sees each question's file name
};

// The draws reach question files 1 to 32768 at most, however many there are.
constexpr unsigned QUE_DRAWABLE = 32768;
// A question file's optional seventh line: this word and the numbers of the
// files whose questions give this one away (mindlot-que build writes it from
// the keys of the sources). A game that draws the file asks none of them; a
// file without the line is drawn as ever.
constexpr const char* QUE_RELATED = "related";

// The most that `recent` keeps out, and so the longest list.
constexpr uint16_t RECENT_MAX = 32767;

// One user's recent question files, oldest first, with the lock held from
// recentopen to recentsave (or recentwrite to recentdone).
struct RecentList {
  FileHandle lock;
  TextFile out;  // the new list, from recentwrite to recentdone
  uint16_t user_number;
  char user_name[26];
  uint16_t count;
  uint16_t file[RECENT_MAX];
};

// One game's state: what it has drawn, asked and won. newgame() puts it
// back, the caller's recent list (Game::recent) with it.
struct GameRound {
  int32_t score;
  uint16_t correct;  // right answers so far
  uint16_t asked;    // questions asked so far
  // The files this game may not draw: those it has asked and the caller's
  // recent ones; taken is how many are marked.
  uint8_t taken_map[QUE_DRAWABLE / 8 + 1];
  uint16_t taken;
  // What the log's last line tells besides the score.
  uint8_t bonus;         // BONUS_*
  uint32_t bonus_value;  // K credits or points won
  bool high_set;         // the game set the high score
};

// The game's state: one instance for the run, with the round it plays.
struct Game : GameRound {
  QuizConfig cfg;
  // The one line buffer for the game's own text files and the paths built
  // between reads; its contents carry over, which is what a missing line
  // reads as.
  char game_line[256];
  int connect_fd;  // --connect: the host's connection, -1 without
  // The caller's recent files, read at the game's start; its lock is held
  // from the draws until the list is written.
  RecentList recent;
};

// The bonus question's outcome.
enum : uint8_t {
  BONUS_NONE = 0,  // not offered
  BONUS_MISSED,
  BONUS_CREDITS,  // won, paid in credits
  BONUS_POINTS,   // won, added to the score
};

extern Game game;

// Puts the game back to its start values: no round played, no MINDLOT.CFG
// read, no --connect connection.
void gamereset();
// Puts the round back to its start, letting the recent list's lock go.
void newgame();

// Exit codes of the door.
enum : int {
  EXIT_DONE = 0,              // the game was played to its end, or a session limit ended it
  EXIT_FAILED = 1,            // a start-up failure or a file error message ended it
  EXIT_STALLED = STALL_EXIT,  // the caller took no output for the host's stall limit
  EXIT_QUIT = 255,            // the caller quit at an answer prompt
};

// The files the door writes in its directory, each with the lock file that
// nodes take around a change of it and the temporary that replaces it. The
// one list of them: their writers use these names, and `mindlot setup`
// accepts a directory that holds them and leaves them alone.
struct DoorFileNames {
  const char* file;
  const char* lock;
  const char* temp;
};
constexpr DoorFileNames HIGH_SCORE_FILES = {"MINDLOT.DAT", "MINDLOT.LCK", "MINDLOT.TMP"};
constexpr DoorFileNames SCORE_LIST_FILES = {"SCORES.DAT", "SCORES.LCK", "SCORES.TMP"};
constexpr DoorFileNames DAILY_FILES = {"DAILY.DAB", "DAILY.LCK", "DAILY.TMP"};
constexpr const DoorFileNames* DOOR_FILES[] = {&HIGH_SCORE_FILES, &SCORE_LIST_FILES, &DAILY_FILES};
// The door's other files there: the games that wait to be put on the score
// list and those a node has taken aside to put on it (scores.cc), those
// that may set the high score (highscore.cc), and the games of the day as
// earlier versions kept them, read once and removed (daily.cc).
constexpr const char* SCORE_PENDING_FILE = "SCORES.NEW";
constexpr const char* SCORE_TAKEN_FILE = "SCORES.MRG";
constexpr const char* SCORE_DAMAGED_FILE = "SCORES.BAD";
constexpr const char* HIGH_SCORE_BIDS_FILE = "MINDLOT.NEW";
constexpr const char* DAILY_FORMER_FILE = "DAILY.DAT";
constexpr const char* DOOR_OTHER_FILES[] = {SCORE_PENDING_FILE, SCORE_TAKEN_FILE,
                                            SCORE_DAMAGED_FILE, HIGH_SCORE_BIDS_FILE,
                                            DAILY_FORMER_FILE};
// The directory of the callers' recent questions (recent.cc), the door's too.
constexpr const char* RECENT_DIR = "RECENT";
// The directory of the league's files (league.cc), the door's too, and the
// files in it that the door and the exchange (`mindlot league`) share.
constexpr const char* LEAGUE_DIR = "LEAGUE";
constexpr const char* LEAGUE_GAMES_FILE = "LEAGUE/GAMES.DAT";
constexpr const char* LEAGUE_GAMES_LOCK = "LEAGUE/GAMES.LCK";
constexpr const char* LEAGUE_PLAYED_FILE = "LEAGUE/PLAYED.DAT";
constexpr const char* LEAGUE_PLAYED_TMP = "LEAGUE/PLAYED.TMP";
constexpr const char* LEAGUE_STATE_FILE = "LEAGUE/STATE.DAT";
constexpr const char* LEAGUE_STATE_TMP = "LEAGUE/STATE.TMP";
constexpr const char* LEAGUE_TABLE_FILE = "LEAGUE/TABLE.DAT";
constexpr const char* LEAGUE_TABLE_TMP = "LEAGUE/TABLE.TMP";
constexpr const char* LEAGUE_HUB_FILE = "LEAGUE/HUB.DAT";
constexpr const char* LEAGUE_HUB_TMP = "LEAGUE/HUB.TMP";
constexpr const char* LEAGUE_LOG_FILE = "LEAGUE/LEAGUE.LOG";
constexpr const char* LEAGUE_RUN_LOCK = "LEAGUE/LEAGUE.LCK";
constexpr const char* LEAGUE_SENT_DIR = "LEAGUE/SENT";
constexpr const char* LEAGUE_BAD_DIR = "LEAGUE/BAD";
constexpr const char* LEAGUE_KEY_FILE = "LEAGUE/SECRET.KEY";
constexpr const char* LEAGUE_REMOVED_FILE = "LEAGUE/REMOVED.DAT";
constexpr unsigned LEAGUE_DIR_MODE = 0770;
constexpr unsigned LEAGUE_FILE_MODE = 0660;

// --- access.cc --------------------------------------------------------------

// Whether the game may use the current directory and the door's files in
// it that are there (their lock files, the files it reads back, the queues
// it appends to); when not, says which, whose it is, who the door runs as
// and the command that mends it, for the start-up.
bool checkdoordir();
// For setup's message on a file or directory of dir (setup's directory)
// that it could not give its mode or write in: whose path is, its mode,
// who setup runs as and the command that mends it; nothing when path is
// the running user's own.
void sayowner(const char* path, const char* dir);

// --- start.cc ---------------------------------------------------------------

// Puts every subsystem of the door back to its start values and installs
// the door's hot keys (Ctrl-P and Ctrl-^: node message; Ctrl-U: node list).
void doorreset();
void installhotkeys();
// Reads the drop files, opens NODE.DAB, probes USER\NAME.DAT and sets the
// terminal's starting state. False after the message (shown to the caller
// and logged) of what failed; the door then ends with EXIT_FAILED.
bool loadsession();
// True when a won bonus is paid in credits through MODUSER.DAT: on an
// XTRN.DAT host, unless MINDLOT.INI says otherwise. Elsewhere the bonus is
// points on the caller's score.
bool paycredits();
// The game's last log line, which doormain has osexit write: how the door
// ended (the reason logending recorded, else the exit code's) and the
// score, the questions asked, the bonus and whether it set the high score.
void logend(int code);
// The door's entry: start-up, then the game. Returns the exit code.
int doormain(int argc, char** argv);
// Reads the next line of f into game_line by the game's rule: at most 80
// bytes with the line feed; at the end nothing is read and game_line stays.
void gameread(TextFile& f);
// Reads the next line as a signed decimal number.
int32_t gamenumber(TextFile& f);
// Reads the related files that question file n names on its seventh line
// into files (at most max), returning how many; 0 when it names none or
// cannot be read.
int readrelated(unsigned n, uint16_t* files, int max);
// Reads MINDLOT.CFG in the current directory into game.cfg; false (after
// the message) when it cannot be opened or a setting is unusable.
bool readconfig();

// --- quiz.cc ----------------------------------------------------------------

// Title, instructions and the ten questions, then the end of the game.
// Returns the exit code.
int playgame();

// --- highscore.cc -----------------------------------------------------------

// The record of MINDLOT.DAT as the game reads it: the name and date lines
// with their line feeds, and the score.
struct HighScore {
  char name[81];
  char date[81];
  int32_t score;
};

// How long a node waits for the lock of one of the door's files in all,
// how often it looks at its caller meanwhile, and how much longer it waits
// once the caller has hung up.
constexpr uint32_t HIGH_LOCK_WAIT_MS = 10000;
constexpr uint32_t HIGH_LOCK_LOOK_MS = 1000;
constexpr uint32_t HIGH_LOCK_GONE_MS = 1000;
// How often a node whose change the lock's holder may make for it waits
// for the lock to be free and looks again before it queues for it (see
// takedoorlockunless in doorfile.cc).
constexpr int HIGH_LOCK_ROUNDS = 8;

// Puts score on record in MINDLOT.DAT when it beats the record there (or
// when there is none yet), in one step under the lock that all nodes take,
// and reads the record back into *shown. False when the lock could not be
// had or a file could not be opened or written; the record is then as it was.
// Reads MINDLOT.DAT without a lock (it is only ever replaced whole); false
// when there is no record yet or it cannot be read.
bool readhighscore(HighScore* r);
// The record's date as callers read it: its year (counted from 1900 in the
// file) with four digits, the rest as it is.
void showndate(const char* date, char* out, size_t size);
// *set (when given) tells whether this score became the record.
bool keephighscore(const char* name, int32_t score, const DateTime& when, HighScore* shown,
                   bool* set = nullptr);

// --- doorfile.cc ------------------------------------------------------------

// Takes the lock file of one of the door's shared files, waiting while
// another node holds it; a handle to close to release it, or -1.
int takedoorlock(const char* lockfile);
// Takes it only when no other node holds it: -1 with DOSERR_SHARING then.
int trydoorlock(const char* lockfile);
// Waits, as takedoorlock does, until no node holds the lock file, and
// takes nothing: false when the wait failed (the message given). *waited
// (when given) tells whether another node held it.
bool waitdoorlockfree(const char* lockfile, bool* waited = nullptr);
// What takedoorlockunless returns when it has no lock to give.
enum : int { LOCK_FAILED = -1, LOCK_DONE = -2 };
// Takes the lock file (a handle), unless another node that held it has
// made this node's change meanwhile (see doorfile.cc): done(ctx), asked
// after each wait, says 1 when it has, 0 when not, -1 on an error.
int takedoorlockunless(const char* lockfile, int (*done)(void*), void* ctx);
// Appends one line of n bytes (line end included) to a queue file (see
// doorfile.cc), under the queue's shared lock; the queue is made when missing.
bool appendqueued(const char* queue, const char* line, size_t n);
// With the queued file's lock held: empties the queue when nothing is
// being appended and it is still read bytes long; true when it did.
bool emptyqueued(const char* queue, long read);
// Creates the temporary file anew with perms for the new contents (see
// oscreatetemp); a FIFO or the like found in its place gets a note.
bool begindoorfile(TextFile& f, const char* tmpfile, uint16_t perms = MODE_SHARED);
// Begins to flush the new contents to the disk, which goes on while the
// door does other things up to enddoorfile (see osflushbegin).
bool flushdoorfile(TextFile& f);
// Flushes the new contents to the disk (what is left of a flush begun by
// flushdoorfile) and renames them over path; on any failure the temporary
// file is removed and path is as it was (osplacetemp, which *flushed and
// oserror() are of).
bool enddoorfile(TextFile& f, const char* tmpfile, const char* path, bool* flushed = nullptr);
// Gives up the new contents: path stays as it was.
void dropdoorfile(TextFile& f, const char* tmpfile);

// Reads one line without its line end; false at the end of the file.
bool doorreadline(TextFile& f, char* line, size_t size);

// --- recent.cc --------------------------------------------------------------

// RecentList and RECENT_MAX are with the game's state above.

// Takes the user's lock and reads the list (empty when there is none or it
// is another user's). False when the lock or the file could not be had.
bool recentopen(RecentList& r, uint16_t user_number, const char* user_name);
// Adds files to the end of the list, keeps the last keep of them, writes
// it and lets the lock go. False when it could not be written; the list on
// disk is then as it was.
bool recentsave(RecentList& r, const uint16_t* files, uint16_t n, uint16_t keep);
// recentsave in two steps, so that the flush to the disk goes on while the
// caller reads the screen: recentwrite writes the new list aside and
// begins its flush; recentdone ends the flush, puts the list in place and
// lets the lock go. False as recentsave.
bool recentwrite(RecentList& r, const uint16_t* files, uint16_t n, uint16_t keep);
bool recentdone(RecentList& r);

// --- daily.cc ---------------------------------------------------------------

// What the daily limits count.
enum DailyKind : uint8_t {
  DAILY_GAMES = 0,    // games started
  DAILY_BONUSES = 1,  // bonus questions offered
};

// What countdaily found.
enum : int {
  DAILY_ERROR = -1,   // the lock or a file could not be had; nothing counted
  DAILY_REFUSED = 0,  // the caller has had limit today; nothing counted
  DAILY_COUNTED = 1,  // counted; *used is the count with this one
};

// Counts one more of kind for the caller (user number and name) today,
// unless the caller has already had limit of them; *used is the caller's
// count of today. The day is the local date of now: the counts start
// again at midnight.
int countdaily(DailyKind kind, uint16_t limit, uint16_t user_number, const char* user_name,
               const DateTime& now, uint16_t* used);
// The time from now to the next midnight as the refusal says it: "3h 05m",
// "2h", "12m", rounded up to the minute.
void untilmidnight(const DateTime& now, char* text, size_t size);

// --- scores.cc --------------------------------------------------------------

constexpr uint8_t SCORE_LIST_MAX = 99;
// The room for the tag that marks a game in the list's queue, with its end.
constexpr size_t SCORE_TAG_SIZE = 48;

// One game on the score list.
struct ScoreEntry {
  int32_t score;
  uint16_t year;  // four digits
  uint8_t month, day, hour, minute;
  uint8_t node;
  char name[26];
};

// SCORES.DAT as read.
struct ScoreList {
  uint16_t year;  // the month the entries are of, 0 before the first game
  uint8_t month;
  bool has_honour;
  ScoreEntry honour;  // the best game of an earlier month, kept at a monthly reset
  uint8_t count;
  ScoreEntry entries[SCORE_LIST_MAX];  // best first; equal scores in the order played
  // The tag of the last game of the queue taken aside (SCORES.MRG) that the
  // list holds, "" for none; and the bytes of SCORES.NEW whose games a list
  // written by an earlier door holds (it counted them so), 0 for none.
  char merged[SCORE_TAG_SIZE];
  uint32_t merged_bytes;
  // The lines of SCORES.DAT that are none of the list's (damaged, or a
  // last line cut short), which the next write keeps aside first.
  uint16_t damaged;
};

// What keepscore found besides the list.
enum : int {
  SCORE_ERROR = -2,      // the lock or a file could not be had; the list is as it was
  SCORE_NOT_LISTED = -1  // the game did not make the list
};

// Reads SCORES.DAT in the current directory; a missing file is an empty
// list, a line that is not understood is left out. False when the file is
// there and cannot be read.
bool readscores(ScoreList* list);
// Puts the game on the list under its lock, keeping the best keep games,
// after starting the list again when monthly is set and the list is of an
// earlier month than e's date. *shown is the list as written. Returns the
// game's place on it from 0, or SCORE_NOT_LISTED, or SCORE_ERROR.
int keepscore(const ScoreEntry& e, uint8_t keep, bool monthly, ScoreList* shown);
// Writes the list as a table through the output engine, at most keep
// entries; mark is the place of the caller's own new entry, or -1.
void showscores(const ScoreList& list, uint8_t keep, bool monthly, int mark);
// The score table's colours as Ctrl-A codes, for the door's screen, the
// bulletins and the web page alike.
constexpr const char* SCORE_TITLE = "\001h\001m";  // title, column heads, champion
constexpr const char* SCORE_PLACE = "\001h\001g";  // the place number
constexpr const char* SCORE_NAME = "\001w";        // after SCORE_PLACE: the rest of a row
constexpr const char* SCORE_OWN = "\001h\001y";    // the caller's own new entry
constexpr const char* SCORE_COLON = "\001g";       // between the champion's month and name
constexpr const char* SCORE_EMPTY = "\001h\001w";  // "No games on the list yet."

// The English name of month 1 to 12.
const char* monthname(int month);

// --- bulletin.cc ------------------------------------------------------------

// Rewrites every bulletin the settings name from list (nullptr: read it
// now), each aside and renamed into place. The caller holds SCORES_LOCK.
// A bulletin that cannot be written is logged and left as it was; the
// caller's screen and state are as before.
void writebulletins(const ScoreList* list);
// The same after a game that set the high score but did not change the
// list: takes the lock itself.
void updatebulletins();
// mindlot scores [--ansi|--plain|--html] [--out FILE]: the list as a
// bulletin. Returns the exit code.
int scorescommand(int argc, char** argv);

// --- setup.cc ---------------------------------------------------------------

// mindlot setup DIR [--group NAME]: makes DIR a door directory, or
// refreshes one after an upgrade. Returns the exit code.
int setupcommand(int argc, char** argv);

// The name of question file n (from 1), QUE\N.QUE: in out, or in game_line.
void quepath(char* out, size_t size, unsigned n);
void namefile(unsigned n);
// Writes a help text to standard output as it is, lines ending in LF: it is
// the sysop's, never a caller's console.
void printhelp(const char* text);
// Whether the log and each bulletin that MINDLOT.INI names are files the
// door may write: none of the door's own files (the high score, the score
// list, their queues and locks, the questions ...) and nothing in the
// host's directories (the data, NODE.DAB's, the node's; those the drop
// file has named so far); when one is, says which and turns the log off.
bool checksettingfiles();

// --- league.cc --------------------------------------------------------------

struct LeagueTable;

// The league's exchange (src/exchange/) sits above the door: the program's
// start fills these in, and the door calls them when they are there.
struct LeagueHooks {
  int (*command)(int argc, char** argv);  // mindlot league ...: the exit code
  void (*aftergame)();                    // the export after a game (league_after_game)
};
extern LeagueHooks leaguehooks;

// Puts the league's state back to its start values.
void leaguereset();
// At the start of a game: whether it counts for the league, and whether it
// is the caller's daily challenge, with the line that says so.
void leaguebegin();
// The daily draw's check (a LeagueApart): a file whose seventh line names
// one drawn before it is drawn again, as the door's own draw keeps it out;
// the hub judges a challenge game by the same draw.
bool apartfrom(uint16_t file, const uint16_t* drawn, int n);
// In the daily challenge: question i's (0 to 9, 10 the bonus) point value
// and file number; false outside it.
bool leaguequestion(int i, int32_t* value, uint16_t* file);
// Keeps a finished game that counts for the league for the next export,
// and exports at once when the sysop asks for it (league_after_game).
void leaguerecord(int32_t score);
// The league's best games with each one's BBS, the caller's own standing
// when own, and the BBSes' standings, from the latest table.
void showleague(bool own);
// The latest league table (LEAGUE/TABLE.DAT) without its callers' rows;
// false when there is none or it cannot be read.
bool readleaguetable(LeagueTable* t);
// A whole league file into memory, at most max bytes (NUL after them);
// false when it cannot be read or is larger.
bool leaguereadfile(const char* path, std::unique_ptr<char[]>* bytes, size_t* n,
                    size_t max = LEAGUE_FILE_MAX);
// Replaces path with the bytes: written to tmp (created anew, never
// through a link), flushed to the disk and renamed over path.
bool leaguereplace(const char* path, const char* tmp, const char* bytes, size_t n);
// Makes a directory of the league's (or of the mailer's) with
// LEAGUE_DIR_MODE; one that is there is fine. False with *why otherwise.
bool leaguemkdir(const char* path, const char** why = nullptr);
// STATE.DAT: what a member keeps between runs.
struct LeagueState {
  uint32_t next;  // the member's next packet
  uint32_t pack;  // this system's pack checksum
  bool challenge;
  uint32_t resent;  // the table whose gaps the member sent again last (0: none)
  bool tell;        // a table older than the one kept came: the next export
                    // sends a packet even without games, with the table held
};
LeagueState readleaguestate();
bool writeleaguestate(const LeagueState& s);
// Reads a table file; false with the reason.
bool readtablefile(const char* path, LeagueTable* t, Failure* err, const char* keep = nullptr);
