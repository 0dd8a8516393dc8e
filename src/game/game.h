// The quiz game: the door's entry and start-up, its settings from
// MINDLOT.CFG, the ten questions, the bonus question, the credit award and
// the high score shared by all nodes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The settings of MINDLOT.CFG, read once at start.
struct QuizConfig {
  uint16_t file_count;  // questions come from QUE\1.QUE to QUE\<file_count>.QUE
  uint16_t max_points;  // a question is worth 1 to max_points
  uint32_t max_bonus;   // the bonus is worth 1K to max_bonus K credits
  int16_t show_file;    // 1: a sysop sees each question's file name
};

// The game's state: one instance for the run.
struct Game {
  QuizConfig cfg;
  // The one line buffer for the game's own text files and the paths built
  // between reads; its contents carry over, which is what a missing line
  // reads as.
  char game_line[256];
  int32_t score;
  uint16_t correct;  // right answers so far
  uint16_t asked;    // questions asked so far
};

extern Game game;

// Puts the game back to its start values.
void gamereset();

// Exit codes of the door.
enum : int {
  EXIT_DONE = 0,    // the game was played to its end, or a session limit ended it
  EXIT_FAILED = 1,  // a start-up failure or a file error message ended it
  EXIT_QUIT = 255,  // the caller quit at an answer prompt
};

// --- start.cc ---------------------------------------------------------------

// Puts every subsystem of the door back to its start values and installs
// the door's hot keys (Ctrl-P and Ctrl-^: node message; Ctrl-U: node list).
void doorreset();
void installhotkeys();
// Reads the drop files, opens NODE.DAB, probes USER\NAME.DAT and sets the
// terminal's starting state. Ends the program with exit code 1 on failure.
void loadsession();
// The door's entry: start-up, then the game. Returns the exit code.
int doormain(int argc, char** argv);
// Reads the next line of f into game_line by the game's rule: at most 80
// bytes with the line feed; at the end nothing is read and game_line stays.
void gameread(TextFile& f);
// Reads the next line as a signed decimal number.
int32_t gamenumber(TextFile& f);
// Reads MINDLOT.CFG in the current directory into game.cfg; false (after
// the message) when it cannot be opened or a setting is unusable.
bool readconfig();

// --- play.cc ----------------------------------------------------------------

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

// Attempts at the high-score lock, and the wait between two of them.
constexpr int HIGH_LOCK_TRIES = 200;
constexpr unsigned HIGH_LOCK_WAIT_MS = 50;

// Puts score on record in MINDLOT.DAT when it beats the record there (or
// when there is none yet), in one step under the lock that all nodes take,
// and reads the record back into *shown. False when the lock could not be
// had or a file could not be opened or written; the record is then as it was.
bool keephighscore(const char* name, int32_t score, const DateTime& when, HighScore* shown);
