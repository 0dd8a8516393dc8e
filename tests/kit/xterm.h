// A caller in a web browser for end-to-end tests: the door's bytes drawn
// by xterm.js, the terminal of web pages (@xterm/headless in a node
// process, tests/xterm/screen.js, installed into the build tree by npm ci
// from the pinned tests/xterm/package-lock.json), and the caller's keys
// typed into xterm.js, which sends them to the door with its own answers
// to the door's questions (a cursor position report) as a web page's
// terminal sends them over its WebSocket. The door is on the other end of
// one descriptor: the master of its pseudo-terminal or the connection it
// made with --connect. The door writes code page 437, shown as a BBS
// terminal shows it.
#pragma once

#include <string>
#include <vector>

struct Xterm {
  struct Screen {
    std::vector<std::string> rows;  // trailing blanks dropped
    int row = -1, col = -1;         // the cursor
    std::string text() const;       // the rows joined by newlines
  };

  Xterm(int rows, int cols = 80);
  ~Xterm();
  Xterm(const Xterm&) = delete;
  Xterm& operator=(const Xterm&) = delete;

  // False when node or the installed xterm.js is missing (why says which).
  bool ok() const { return pid_ > 0; }
  std::string why;

  // The door's end: bytes read from fd are drawn, what xterm.js sends is
  // written to it.
  void attach(int fd) { door_ = fd; }
  // Keys as the caller types them: xterm.js sends them on as they are.
  void type(const std::string& keys);
  // Moves bytes both ways for ms milliseconds.
  void pump(int ms);
  // The screen once everything the door has written so far is drawn.
  Screen screen();
  // Moves bytes until the screen shows text anywhere; false after timeout_ms.
  bool waitfor(const std::string& text, int timeout_ms = 10000);

  std::string raw;      // every byte the door wrote
  bool closed = false;  // the door's end has closed

 private:
  void frame(char type, const std::string& body);
  bool readnode(int timeout_ms);
  void fromdoor(int timeout_ms);
  int pid_ = -1, to_ = -1, from_ = -1, door_ = -1;
  std::string in_;      // bytes from node not yet a whole frame
  std::string screen_;  // the last screen frame
  bool have_screen_ = false;
};
