// The door's log for the sysop: one line per event, appended to the file
// that `log` in MINDLOT.INI names (nothing when it names none), each line
// in one write so that the lines of nodes writing at once never mix:
//   YYYY-MM-DD HH:MM:SS node N EVENT
// N is the node number, "-" while it is not known yet. The events:
//   start user=U name="NAME" drop=KIND                  a game begins
//   end user=U name="NAME" how=HOW score=S questions=Q bonus=B high=yes|no
//                                                       it ends; HOW is
//       played, quit, idle, time, hang-up, interrupted, limit (the day's
//       games were had), stall (no output taken for the host's limit) or
//       error; B is - (none offered), missed, NK (N K
//       credits paid) or N (points on the score)
//   failed message="TEXT" file="PATH" cwd="DIR"        a start-up failure
//   TEXT                                                anything else the
//                                                       door notes
// Names are written in UTF-8 (the door's are code page 437) with " and backslash
// escaped; a control byte anywhere becomes '?', so no caller can forge a
// line. Nothing secret is ever written: no password, no drop-file line
// beyond the name, number, node and kind above.
#pragma once

#include <cstddef>
#include <cstdint>

// How the door ended, for the last line of a game.
enum : uint8_t {
  END_UNKNOWN = 0,  // from the exit code: played, quit or error
  END_IDLE,
  END_TIME,
  END_HANGUP,
  END_INTERRUPTED,
  END_LIMIT,
  END_STALLED,  // the caller took no output for the host's stall limit
};

struct LogState {
  uint8_t ending;     // END_*: set where the door decides to end
  bool failed;        // a line could not be written (said once on standard error)
  bool failure_said;  // a start-up failure has been logged already
};

extern LogState logstate;

// --- log.cc -----------------------------------------------------------------

// Puts the log's state back to its start values.
void logreset();
// Appends one line of text (the time and node are put in front) to the log;
// nothing when no log is set. The text is cut at 900 bytes.
void logline(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Records why the door is about to end, for the game's last log line.
void logending(uint8_t how);
// name (code page 437) as the log quotes it, into out: UTF-8, " and backslash
// escaped, control bytes as '?'.
void logname(const char* name, char* out, size_t size);
// A start-up failure: message (the caller's text, any control codes and
// line ends in it made plain) with the full path of file (nullptr when no
// file is at fault) and the working directory, to the log and to standard
// error, once per run.
void logstartfailure(const char* file, const char* message);
