/*
 * Runs xterm.js in a node child process and relays bytes between it and the door. Both pipes carry
 * frames of a type byte, a four-byte length and a body: 'k' keys, 'w' door output and 's' a screen
 * request go to node, 'd' bytes for the door and 's' a screen come back. readnode does the
 * relaying in both directions, and pump and screen loop on it, so the door is read just while one
 * of them runs.
 */
#include "kit/xterm.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

std::string Xterm::Screen::text() const {
  std::string s;
  for (size_t i = 0; i < rows.size(); i++) s += (i ? "\n" : "") + rows[i];
  return s;
}

Xterm::Xterm(int rows, int cols) {
  const std::string node = MINDLOT_NODE, dir = MINDLOT_XTERM_DIR;
  struct stat st;
  if (node.empty()) {
    why = "node is not installed (scripts/deps installs nodejs and npm)";
    return;
  }
  if (stat((dir + "/node_modules/@xterm/headless/package.json").c_str(), &st) != 0) {
    why = "xterm.js is not installed in " + dir + " (the build runs npm ci there; " + dir +
          "/npm.log says why it did not)";
    return;
  }
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other programs the tests start; a stray copy would hide
  // the end of file from the reader.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // The copies on 0 and 1 lose close-on-exec, so they survive execl.
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The script is named relative to this directory. _exit leaves the parent's exit handlers and
    // buffered output alone.
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::string r = std::to_string(rows), c = std::to_string(cols);
    execl(node.c_str(), node.c_str(), "screen.js", r.c_str(), c.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // If the parent kept this end, reading from_ would never report that node had ended.
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
  if (pid_ < 0) why = "fork failed";
}

Xterm::~Xterm() {
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the child, which would otherwise remain a zombie.
    waitpid(pid_, nullptr, 0);
  }
}

namespace {

void writeall(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    // A non-blocking descriptor may be full for now: wait up to 100 ms for room and try again.
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
      struct pollfd q = {fd, POLLOUT, 0};
      poll(&q, 1, 100);
      continue;
    }
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void Xterm::frame(char type, const std::string& body) {
  if (to_ < 0) return;
  std::string f(1, type);
  uint32_t n = static_cast<uint32_t>(body.size());
  // High byte first: a body of 300 bytes has the length 0, 0, 1, 44.
  for (int shift = 24; shift >= 0; shift -= 8) f += static_cast<char>((n >> shift) & 0xFF);
  f += body;
  writeall(to_, f.data(), f.size());
}

void Xterm::type(const std::string& keys) {
  frame('k', keys);
}

// Takes what node has sent within timeout_ms: xterm.js's bytes for the
// door go on to it, a screen is kept. False when nothing came.
bool Xterm::readnode(int timeout_ms) {
  struct pollfd p[2] = {{from_, POLLIN, 0}, {door_, POLLIN, 0}};
  // A closed door is left out, since its hang-up would make each poll return at once.
  int n = poll(p, door_ >= 0 && !closed ? 2 : 1, timeout_ms);
  if (n <= 0) return false;
  if (p[1].revents) fromdoor(0);
  if (!p[0].revents) return true;
  char buf[4096];
  ssize_t got = read(from_, buf, sizeof buf);
  if (got <= 0) {
    close(from_);
    // Node is gone; -1 here ends the loops in pump, screen and waitfor.
    from_ = -1;
    return false;
  }
  in_.append(buf, static_cast<size_t>(got));
  // One read may hold several frames or part of one; what is incomplete stays in in_ for the next
  // call.
  while (in_.size() >= 5) {
    uint32_t len = 0;
    // Without the cast a byte of 0x80 or more could be sign-extended and spoil the length.
    for (int i = 1; i <= 4; i++) len = len << 8 | static_cast<unsigned char>(in_[i]);
    if (in_.size() < 5 + len) break;
    std::string body = in_.substr(5, len);
    char type = in_[0];
    in_.erase(0, 5 + len);
    if (type == 'd' && door_ >= 0 && !closed) writeall(door_, body.data(), body.size());
    if (type == 's') {
      screen_ = body;
      have_screen_ = true;
    }
  }
  return true;
}

// The door's bytes that are there: drawn, code page 437 as UTF-8.
void Xterm::fromdoor(int timeout_ms) {
  struct pollfd p = {door_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buf[4096];
  ssize_t n = read(door_, buf, sizeof buf);
  if (n <= 0) {
    // On Linux a pseudo-terminal master fails with EIO once the other side has closed, so errors
    // other than these two count as closed.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed = true;
    return;
  }
  // raw keeps the code page 437 bytes; just the copy for node is converted. Each byte is one
  // character, so a read cannot split one.
  raw.append(buf, static_cast<size_t>(n));
  std::string u;
  for (ssize_t i = 0; i < n; i++) {
    uint8_t c = static_cast<uint8_t>(buf[i]);
    if (c >= 0x80)
      u += cp437utf8(c);
    else
      u += static_cast<char>(c);
  }
  frame('w', u);
}

void Xterm::pump(int ms) {
  long end = nowms() + ms;
  for (long left = ms; left > 0 && from_ >= 0; left = end - nowms())
    readnode(static_cast<int>(left));
}

Xterm::Screen Xterm::screen() {
  // Cleared before asking, so that the loop waits for a new frame. The request follows the output
  // already sent to node on the same pipe.
  have_screen_ = false;
  frame('s', "");
  long end = nowms() + 5000;
  while (!have_screen_ && from_ >= 0 && nowms() < end) readnode(50);
  Screen s;
  size_t at = 0;
  // Lines are rows until the cursor line: "ab", an empty line and "cursor 1 0" give two rows and
  // the cursor at row 1, column 0.
  while (at <= screen_.size()) {
    size_t nl = screen_.find('\n', at);
    std::string line = screen_.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (line.rfind("cursor ", 0) == 0) {
      sscanf(line.c_str(), "cursor %d %d", &s.row, &s.col);
      break;
    }
    s.rows.push_back(line);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return s;
}

bool Xterm::waitfor(const std::string& text, int timeout_ms) {
  long end = nowms() + timeout_ms;
  for (;;) {
    if (screen().text().find(text) != std::string::npos) return true;
    // Checked after a look at the screen, so even a timeout of 0 gets one look.
    if (nowms() >= end || from_ < 0) return false;
    pump(30);
  }
}
