// mindlot-que, the sysop's tool for question files: build turns readable
// question sources into the numbered files QUE\1.QUE, QUE\2.QUE ... and the
// count in MINDLOT.CFG; check reads a door directory the way the door does
// and names every line the door would show wrongly; import turns a CSV
// question set into a source; list shows what a pack or a source holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"  // QUE_RELATED, the seventh line of a question file

// Exit codes of the tool.
enum : int {
  QUE_OK = 0,
  QUE_FAULTS = 1,  // build: the source has errors; check: the directory has faults
  QUE_USAGE = 2,   // bad arguments, or a file or directory that cannot be read or written
};

// The longest text line the door shows whole: it reads 80 bytes with the
// line feed, and splits anything longer into the next line.
constexpr size_t QUE_LINE_MAX = 79;
// The door draws files 1 to 32768 at most (a random draw is 0 to 32767).
constexpr unsigned QUE_FILES_MAX = 32768;
// The widest answer the door shows whole: each follows " <n> " on a line of
// 80 columns, and one that reaches the last column wraps the cursor.
constexpr size_t QUE_ANSWER_MAX = 74;

// The settings written for a new MINDLOT.CFG besides the file count.
constexpr long QUE_DEFAULT_POINTS = 10;
constexpr long QUE_DEFAULT_BONUS = 64;
constexpr long QUE_DEFAULT_SHOW_FILE = 1;

// --- source.cc --------------------------------------------------------------

// One question as read from a source, its texts in code page 437.
struct SourceQuestion {
  int line;  // of the Q line
  std::string text;
  std::vector<std::string> answers;
  int right = 0;         // 1 to 4; 0 while none is marked
  int marked = 0;        // answers marked right
  std::string category;  // from the last "C " line before it; empty when none
  // Its "K " lines: questions that share a key give each other away, and no
  // game asks two of them.
  std::vector<std::string> keys;
  std::string reviewed;  // its "R " line: the month YYYY-MM its answer was last checked
};

// A source file read, or a CSV file imported; errors are counted and
// reported on standard error as NAME:LINE: message.
struct Source {
  std::string name;
  std::vector<SourceQuestion> questions;
  int errors = 0;

  void error(int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
};

// Reads a question source into *src, reporting its errors; false (after
// the message) only when the file cannot be read.
bool readsource(const std::string& path, Source* src);
// s without the spaces and tabs at its end.
std::string cuttrail(std::string s);
// A question's or an answer's UTF-8 text, trailing blanks dropped, as the
// door's code page 437 bytes; an error at line when it cannot be shown on
// one line of the door (what names the text in the message).
std::string quetext(Source& src, int line, const std::string& utf8, const char* what);
// The source text of one question, texts in UTF-8, right from 1 to 4.
std::string sourcequestion(const std::string& question, const std::string answers[4], int right);
// A question's id: a hash of its code page 437 text, and its eight-digit
// hexadecimal form.
uint32_t queid(const std::string& cp437);
std::string queidtext(uint32_t id);

// --- build.cc ---------------------------------------------------------------

// Builds the pack in dir from the sources, in their order, without the
// questions whose ids are in excludes.
int quebuild(const std::vector<std::string>& sources, const std::string& dir,
             const std::vector<std::string>& excludes);
// Writes bytes to path through a temporary file renamed into place; false
// after the message.
bool replacefile(const std::string& path, const std::string& bytes);

// --- check.cc ---------------------------------------------------------------

// The share of the pack in percent that one category may hold by default.
constexpr unsigned QUE_SHARE_MAX = 15;

// Checks each path: a door directory the way the door reads it, and then
// its questions for quality; every source among the paths is read and the
// sources' questions checked for quality together, category shares
// included. quality false leaves the quality checks out. share_max is the
// percentage of the questions one category may hold.
// review_before (YYYY-MM, or empty) lists, as faults, the sources' questions
// last checked before that month.
int quecheck(const std::vector<std::string>& paths, bool quality = true,
             unsigned share_max = QUE_SHARE_MAX, const std::string& review_before = "");
// Whether text is a month YYYY-MM.
bool quemonth(const std::string& text);

// --- quality.cc -------------------------------------------------------------

// Two questions with the same right answer whose words (small words left
// out) overlap by at least this percentage are near-duplicates.
constexpr unsigned QUE_NEAR_OVERLAP = 50;
// Words found in more questions than this, or than a hundredth of them,
// belong to a pattern and are left out of that comparison.
constexpr size_t QUE_PATTERN_USES = 5;
// A right answer that differs from the average length of its distractors
// by a factor of two and at least this many characters gives itself away.
constexpr double QUE_LENGTH_GAP = 12;

// One question as the quality checks see it, from a pack or a source.
struct QueItem {
  std::string place;  // FILE:LINE of the question, for the findings
  std::string text;   // code page 437
  std::string answers[4];
  int right = 1;         // 1 to 4
  std::string category;  // empty when none is named
  // Questions that share a key are known to be related (the sources' keys,
  // or a pack's related lines); they are not listed as candidate pairs.
  std::vector<std::string> keys;
};

// Appends a finding "PLACE: message" for each question asked twice
// (exactly, in the same words, or with the same right answer in mostly the
// same words or with all the words of one in the other), each pair of answers of a question that
// read the same, each right answer much longer or shorter than the others or alone in its form
// (two parts among one-part distractors), each answer wider than the door shows it, one word
// spelt two ways in a question's answers, and each category holding more than share_max percent
// of the questions (when there are two categories or more).
void quequality(const std::vector<QueItem>& items, unsigned share_max,
                std::vector<std::string>* findings);
// Appends a note "PLACE: ..." for each pair of questions that share no key
// and may give each other away: the same year and a telling word in both, or
// one's right answer in the other's text. A pair that does gets a key.
void querelated(const std::vector<QueItem>& items, std::vector<std::string>* notes);
// The pairs of questions the last quequality compared word by word: a few
// per question, never all pairs (the tests hold it to that).
size_t quequalitypairs();

// --- import.cc --------------------------------------------------------------

// Writes the questions of a CSV file as a source to out (standard output
// when out is empty); nothing is written when a row is bad.
int queimport(const std::string& csv, const std::string& out);

// --- list.cc ----------------------------------------------------------------

// Lists a pack (path is a door directory) or a source file.
int quelist(const std::string& path);

// --- common.cc --------------------------------------------------------------

// The numbers the door reads from MINDLOT.CFG, one a line.
constexpr int QUE_CFG_VALUES = 5;
// "mindlot-que: " and the message on standard error.
void quefail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Code page 437 text in UTF-8, for the sysop's terminal.
std::string queutf8(const std::string& cp437);
// The host path of a DOS path below dir, with the spelling found on disk.
std::string quepath(const std::string& dir, const char* dosname);
// The whole of a file, read through the door's own open, so that a FIFO or a
// device named as a source is refused rather than waited on. False with
// *found false when there is no such file; false with *found true and a
// message when it cannot be read.
bool queread(const std::string& path, std::string* text, bool* found);
// Reads dir's MINDLOT.CFG the door's way, through its open: a number a
// line, a missing line repeating the one before. *path is the file's;
// false after the message when it cannot be opened.
bool readcfg(const std::string& dir, std::string* path, int32_t values[QUE_CFG_VALUES]);
