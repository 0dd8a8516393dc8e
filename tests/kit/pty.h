// A caller's terminal for end-to-end tests: runs a real program on a
// pseudo-terminal, types keys into it, and renders what it writes through
// libvterm, a real terminal emulator, so tests assert what a caller sees:
// characters, colours, the cursor. The door writes code page 437; bytes are
// translated to UTF-8 before libvterm sees them (in its 8-bit mode it would
// take 0x80 to 0x9F as control codes). The cursor save and restore of the
// callers' terminals, ESC [ s and ESC [ u, which this libvterm does not
// know, reach it as ESC 7 and ESC 8.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

struct Terminal {
  struct Cell {
    std::string ch;  // UTF-8
    int fg = -1;     // palette index 0-15, -1 for the default colour
    int bg = -1;
    bool bold = false;
    bool blink = false;
  };

  explicit Terminal(int rows = 24, int cols = 80);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Starts argv[0] (a path) in cwd with extra "NAME=value" environment.
  bool start(const std::vector<std::string>& argv, const std::string& cwd,
             const std::vector<std::string>& env = {});
  void type(const std::string& bytes);
  // Reads output until the screen shows text (or the raw bytes hold it).
  bool waitfor(const std::string& text, int timeout_ms = 10000);
  bool waitraw(const std::string& bytes, int timeout_ms = 10000);
  // Reads output for ms milliseconds.
  void pump(int ms);
  // The screen, rows joined by newlines, trailing blanks dropped.
  std::string text() const;
  std::string row(int r) const;
  Cell cell(int r, int c) const;
  void cursor(int* r, int* c) const;
  // Renders bytes that came by another way (a network connection) as if the
  // program had written them.
  void input(const char* p, size_t n) { feed(p, n); }
  // Renders what the door wrote to a scripted console, as its real console
  // would send it (each line feed as CR LF).
  void door(const std::string& bytes);
  // The cursor's row as the caller sees it: the cursor's column, then each
  // cell's character, with its colours after it where they are not the
  // terminal's defaults (for a blank only its background).
  std::string cursorrow() const;
  // Hangs up: closes the terminal's master side, as a dropped line does.
  void hangup();
  // Waits for the program to end: its exit code, 128 + signal when killed
  // by one, or -1 when it did not end in time (it is then killed).
  int wait(int timeout_ms = 10000);

  std::string raw;           // every byte the program wrote
  bool utf8_output = false;  // the program writes UTF-8 itself
  pid_t pid = -1;
  int master = -1;

 private:
  void feed(const char* p, size_t n);
  bool readsome(int timeout_ms);
  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* screen_;
  int status_ = -1;
  std::string pending_;  // the start of a sequence split between two writes
  bool reaped_ = false;
};

// Runs argv (argv[0] a path) in dir with standard input from /dev/null and
// standard output and error each into a string of its own, as a host that
// keeps its doors' standard error runs them. Returns the exit code, or -1
// when it did not end within timeout_ms (it is then killed).
int runpiped(const std::vector<std::string>& argv, const std::string& dir, std::string* out,
             std::string* err, int timeout_ms = 60000);
