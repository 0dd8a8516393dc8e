/*
 * Runs a program on a pseudo-terminal and mirrors its output on a libvterm screen that tests can
 * query. Output is taken in only while a test calls something that reads: readsome() polls the
 * master and passes the bytes to feed(), which logs them in raw, translates them and hands them to
 * the emulator. door() enters at feed() too, with no process needed. runpiped() stands apart, for
 * programs run without a terminal.
 */
#include "kit/pty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

Terminal::Terminal(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

Terminal::~Terminal() {
  // A child that wait() has reaped is not signalled, as its pid may by then belong to another
  // process.
  if (pid > 0 && !reaped_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
  vterm_free(vt_);
}

bool Terminal::start(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::vector<std::string>& env) {
  pid = ptyfork(static_cast<uint16_t>(rows_), static_cast<uint16_t>(cols_), false, &master);
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("TERM", "ansi", 1);
    unsetenv("MINDLOT_UTF8");
    // putenv keeps the pointer it is given, so each string needs a copy that stays allocated until
    // execv.
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // Without O_NONBLOCK, type() could hang on a full input buffer instead of getting EAGAIN.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return true;
}

void Terminal::feed(const char* p, size_t n) {
  raw.append(p, n);
  std::string u = pending_;
  pending_.clear();
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 && !utf8_output)
      u += cp437utf8(c);
    else
      u += static_cast<char>(c);
  }
  std::string out;
  for (size_t i = 0; i < u.size(); i++) {
    // If one read ends in "ab", ESC, "[" and the next begins with "s", "ab" is shown now and the
    // joined sequence is recognised on the next call.
    if (u[i] == '\x1b' && i + 2 >= u.size() &&
        u.compare(i, std::string::npos, "\x1b[", 0, u.size() - i) == 0) {
      pending_ = u.substr(i);  // ESC or ESC [ at the end: wait for the rest
      break;
    }
    if (u.compare(i, 3, "\x1b[s") == 0 || u.compare(i, 3, "\x1b[u") == 0) {
      // The literals are split because "\x1b7" would be read as one longer hex escape. Save and
      // restore cursor go on as ESC 7 and ESC 8.
      out += u[i + 2] == 's' ? "\x1b"
                               "7"
                             : "\x1b"
                               "8";
      i += 2;
      continue;
    }
    out += u[i];
  }
  vterm_input_write(vt_, out.data(), out.size());
}

void Terminal::door(const std::string& bytes) {
  std::string wire;
  for (char c : bytes) {
    // No terminal driver stands between the bytes and the emulator here, so the CR before each LF
    // is added by hand.
    if (c == '\n') wire += '\r';
    wire += c;
  }
  feed(wire.data(), wire.size());
}

std::string Terminal::cursorrow() const {
  int r, c;
  cursor(&r, &c);
  // Cells that are not plain carry {foreground/background} with b for bold and k for blink, -1
  // being the default colour: a bold A in colour 1 gives "A{1/-1b}". Trailing blanks stay, unlike
  // in row().
  std::string s = "cursor at " + std::to_string(c) + ": ";
  for (int i = 0; i < cols_; i++) {
    Cell x = cell(r, i);
    // A blank shows only its background, whatever else the pen had.
    if (x.ch.empty() || x.ch == " ") {
      s += " ";
      if (x.bg != -1) s += "{/" + std::to_string(x.bg) + "}";
      continue;
    }
    s += x.ch;
    if (x.fg != -1 || x.bg != -1 || x.bold || x.blink)
      s += "{" + std::to_string(x.fg) + "/" + std::to_string(x.bg) + (x.bold ? "b" : "") +
           (x.blink ? "k" : "") + "}";
  }
  return s;
}

bool Terminal::readsome(int timeout_ms) {
  if (master < 0) return false;
  struct pollfd p = {master, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[4096];
  ssize_t n = read(master, buf, sizeof buf);
  if (n <= 0) {
    // The program has gone (EIO on the master): nothing more can come, so
    // wait out the time instead of polling again at once.
    if (n == 0 || errno != EAGAIN) {
      struct timespec ts = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
      nanosleep(&ts, nullptr);
    }
    return false;
  }
  feed(buf, static_cast<size_t>(n));
  return true;
}

void Terminal::type(const std::string& bytes) {
  if (master < 0) return;
  size_t put = 0;
  while (put < bytes.size()) {
    ssize_t n = write(master, bytes.data() + put, bytes.size() - put);
    // The program may itself be blocked on output nobody has read; taking some in lets it get back
    // to its input.
    if (n < 0 && errno == EAGAIN) {
      readsome(10);
      continue;
    }
    if (n <= 0) return;
    put += static_cast<size_t>(n);
  }
}

bool Terminal::waitfor(const std::string& t, int timeout_ms) {
  long end = nowms() + timeout_ms;
  for (;;) {
    // The screen is checked before the time, so a timeout of 0 still looks once.
    if (text().find(t) != std::string::npos) return true;
    long left = end - nowms();
    if (left <= 0) return false;
    readsome(static_cast<int>(left < 50 ? left : 50));
  }
}

bool Terminal::waitraw(const std::string& bytes, int timeout_ms) {
  long end = nowms() + timeout_ms;
  for (;;) {
    // Searches the log from its start, so bytes that came before the call match as well, even if
    // the screen no longer shows them.
    if (raw.find(bytes) != std::string::npos) return true;
    long left = end - nowms();
    if (left <= 0) return false;
    readsome(static_cast<int>(left < 50 ? left : 50));
  }
}

void Terminal::pump(int ms) {
  long end = nowms() + ms;
  for (long left = ms; left > 0; left = end - nowms()) readsome(static_cast<int>(left));
}

// Encodes one code point in one to four bytes: U+2500 takes the third branch and gives E2 94 80.
static void appendutf8(std::string& s, uint32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

Terminal::Cell Terminal::cell(int r, int c) const {
  Cell out;
  VTermScreenCell vc;
  VTermPos pos = {r, c};
  if (!vterm_screen_get_cell(screen_, pos, &vc)) return out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; i++) appendutf8(out.ch, vc.chars[i]);
  // An unwritten cell becomes a blank, so text further right in row() keeps its column.
  if (out.ch.empty()) out.ch.push_back(' ');
  // Default and RGB colours leave the Cell's initial value in place.
  if (VTERM_COLOR_IS_INDEXED(&vc.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&vc.fg))
    out.fg = vc.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&vc.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&vc.bg))
    out.bg = vc.bg.indexed.idx;
  out.bold = vc.attrs.bold;
  out.blink = vc.attrs.blink;
  return out;
}

std::string Terminal::row(int r) const {
  std::string s;
  for (int c = 0; c < cols_; c++) s += cell(r, c).ch;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Terminal::text() const {
  std::string s;
  for (int r = 0; r < rows_; r++) {
    if (r) s += '\n';
    s += row(r);
  }
  return s;
}

void Terminal::cursor(int* r, int* c) const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  *r = pos.row;
  *c = pos.col;
}

void Terminal::hangup() {
  if (master >= 0) close(master);
  // With -1 here, readsome() and type() return at once and the destructor does not close the
  // descriptor again.
  master = -1;
}

int Terminal::wait(int timeout_ms) {
  if (reaped_) return status_;
  long end = nowms() + timeout_ms;
  for (;;) {
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      reaped_ = true;
      // Takes in what the program wrote just before it ended, so its last output reaches raw and
      // the screen.
      while (readsome(0)) {
      }
      // Death by a signal is reported as shells do: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (nowms() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      reaped_ = true;
      return -1;
    }
    // Reading while waiting keeps the program from blocking on a full terminal buffer. After
    // hangup() readsome() returns at once, so the short sleep stops this loop from spinning.
    if (!readsome(20)) {
      struct timespec ts = {0, 5000000};
      if (master < 0) nanosleep(&ts, nullptr);
    }
  }
}

int runpiped(const std::vector<std::string>& args, const std::string& dir, std::string* out,
             std::string* err, int timeout_ms) {
  // Files take output of any length with no reader, whereas a full pipe would block the program
  // while this function only waits.
  char o[] = "/tmp/mindlot-out-XXXXXX", e[] = "/tmp/mindlot-err-XXXXXX";
  int fo = mkstemp(o), fe = mkstemp(e);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0), dup2(fo, 1), dup2(fe, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
  }
  int status = 0;
  long end = nowms() + timeout_ms;
  bool done = false;
  while (!(done = waitpid(pid, &status, WNOHANG) == pid) && nowms() < end) {
    struct timespec ts = {0, 10 * 1000000L};
    nanosleep(&ts, nullptr);
  }
  // done stays false after the kill, so a timeout returns -1, yet the output written so far is
  // still handed back.
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  auto slurp = [](int fd) {
    std::string s;
    // The child wrote through the same open file, so the shared offset stands at the end of its
    // output.
    lseek(fd, 0, SEEK_SET);
    char b[4096];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0) s.append(b, static_cast<size_t>(n));
    close(fd);
    return s;
  };
  *out = slurp(fo);
  *err = slurp(fe);
  unlink(o);
  unlink(e);
  return done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
