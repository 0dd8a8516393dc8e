// The caller's console, the clock, signals and the program's end on POSIX.
//
// Output. The host relays our standard output to the caller. Bytes are
// collected in one buffer and written in large blocks; the buffer is
// flushed whenever the door is about to wait (conidle, sleepms) or end, so
// every prompt is on the caller's screen before the door waits for the
// answer. Each line feed leaves as CR LF, as from a DOS text stream. When
// MINDLOT_UTF8 is set to 1 in the environment (a caller or sysop on a UTF-8
// terminal), each byte above 0x7F leaves as the UTF-8 form of its code page
// 437 character; everything inside the door stays code page 437. A failed
// write is dropped; EIO or EPIPE on it means the caller is gone.
//
// A caller whose terminal takes no more output (a stalled connection, a
// terminal stopped by flow control) must not hold the door in a write
// forever: standard output is non-blocking from the first flush on, and
// while it cannot drain the flush waits in steps of
// DRAIN_STEP_MS. At each step a hang-up (SIGHUP, a hang-up or error on
// either descriptor) drops the output and marks the connection gone, and
// the check installed with consetstall runs the session's limits, which
// may end the door. A flush inside that check, or on the way out once the
// output has not moved for EXIT_DRAIN_MS, writes what goes at once and
// drops the rest: nobody is reading it.
//
// Input. When standard input is a terminal it is put in raw mode (no echo,
// no line editing, no signals from keys, no output processing) and put back
// as it was on every way out: osexit, exit(), SIGTERM, SIGHUP, SIGQUIT. Both
// changes take effect at once (TCSANOW): keys the caller typed while the
// door started stay queued for it, and keys typed after it ended for
// whatever reads the terminal next. The bytes pass through the key decoder
// (keydecode.h), which makes one key of each escape sequence; while a
// sequence is begun, conidle waits no longer than the decoder's lone-ESC
// time. MINDLOT_ERASE, when set to a byte value (127 or 8), names the byte
// the caller's terminal sends for Backspace; the host that knows it (a
// local terminal's erase character) sets it.
//
// The idle wait. Standard input is read only in conidle: conpoll hands out
// what has been read and asks the system nothing, so a key costs one poll
// and one read however the door looks for it. conidle sleeps in one poll(2)
// on three descriptors and wakes for nothing else:
//   standard input    a key, or a hang-up or error (the connection is gone)
//   the wake pipe     a byte written by the SIGHUP and SIGINT handlers, so
//                     a signal that comes just before the poll still ends it
//   the clock timer   a timerfd on the system clock, armed far ahead with
//                     TFD_TIMER_CANCEL_ON_SET: it turns readable (its read
//                     failing with ECANCELED) when the clock is set, and the
//                     door's deadlines, which are times of that clock, are
//                     then computed again; a clock that only drifts needs
//                     no such notice
// Where there is no such timer (not Linux, or its creation failed), a sleep
// lasts at most CLOCK_LOOK_MS, so a set clock is still noticed within a
// minute.
//
// The connection counts as gone (conlost) once standard input has reached
// end of file, failed to read (EIO after a hang-up of a pseudo-terminal),
// poll reported a hang-up or an error, a write failed with EIO, EPIPE or
// ECONNRESET, or SIGHUP arrived. SIGHUP reaches only a session leader, so it
// is never the only sign the door relies on.
//
// A caller's socket (consocket) takes the place of both standard input and
// output: the same reads, writes and signs of a hang-up, with the telnet
// protocol of console-socket.cc between the socket and the keys, and each
// 0xFF byte of output doubled (telnetencode, which also adds the NULs
// below). Standard input is then left as it is. Until
// the caller agrees to BINARY, a CR of the output that is not followed by
// LF gets a NUL after it (CR NUL), added when the next byte is not LF or
// when the buffer is flushed with the CR last, and always before a
// negotiation of the door's own, so the pair is never split. The screen's
// lines (osrows) are the window size the client reports when the console
// asks for it at start: osrows waits up to NAWS_WAIT_MS for the report,
// not at all once the client refuses, and stops at the caller's first key,
// which stays queued. A size reported later goes to consetresize's hook.
//
// A connection the door made itself (conrawsocket, for a host that listens
// on a port and has the door connect to it) also takes the place of both
// standard input and output, with the same reads, writes and signs of a
// hang-up, but carries the door's bytes as they are, with no telnet: such
// a host relays them to its caller as it relays a door's standard output.
// It reports no window size (osrows 0). osstderr skips standard error when
// it is the same open file as the console's output (the caller's own
// terminal), so a message already shown there is not shown twice.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/timerfd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/keydecode.h"
#include "platform/platform.h"

namespace {

constexpr int DRAIN_STEP_MS = 100;
constexpr uint32_t EXIT_DRAIN_MS = 2000;
constexpr int32_t CLOCK_LOOK_MS = 60000;  // the longest sleep without a clock timer
constexpr long NAWS_WAIT_MS = 100;        // the longest start-up wait for the window size

struct Console {
  size_t out_len;
  unsigned char in[256];
  size_t in_pos, in_len;
  uint32_t in_ms;  // when the bytes in `in` were read
  KeyDecoder keys;
  bool utf8;
  bool exiting;       // on the way out: a stalled flush gives up
  bool checking;      // inside the stall check: flushes do not wait
  bool out_nonblock;  // standard output is non-blocking for a flush
  int out_flags;      // its file status flags before
  void (*stallcheck)(uint32_t stalled_ms);
  bool in_gone;     // standard input ended or failed
  bool out_failed;  // a write failed with EIO or EPIPE
  bool raw;
  struct termios saved;
  int in_fd = 0, out_fd = 1;  // the caller's socket on both with telnet
  bool telnet;
  bool rawsock;            // a socket the door connected to: raw bytes both ways
  TelnetFilter tn;         // with the CR last put out (telnetencode)
  int wake[2] = {-1, -1};  // the wake pipe: read end, write end
  int clock_fd = -1;       // the clock timer, -1 without one
  bool clock_opened;       // clock_fd has been made (or failed) for the waits
  // Last, so that the fields above share a page with the start's other
  // state and a short screen touches only the buffer's first page.
  char out[16384];
};

Console con;
volatile sig_atomic_t got_hangup;
void (*break_handler)();

// From a signal handler: ends the idle wait that is on or about to be.
void wakeidle() {
  if (con.wake[1] >= 0) {
    int e = errno;
    if (write(con.wake[1], "", 1) < 0) {
    }  // a full pipe has woken the wait already
    errno = e;
  }
}

// Arms the clock timer a year ahead, to be cancelled by a setting of the
// clock; without it the sleeps are capped instead.
void armclock() {
#if defined(__linux__)
  if (con.clock_fd < 0) return;
  struct itimerspec its = {};
  clock_gettime(CLOCK_REALTIME, &its.it_value);
  its.it_value.tv_sec += 365L * 24 * 3600;
  if (timerfd_settime(con.clock_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &its, nullptr) !=
      0) {
    close(con.clock_fd);
    con.clock_fd = -1;
  }
#endif
}

void openwakes() {
  con.clock_fd = -1;
  con.clock_opened = false;
  if (pipe2(con.wake, O_CLOEXEC | O_NONBLOCK) != 0) con.wake[0] = con.wake[1] = -1;
}

// The clock timer, made at the first wait: the start's first screen goes
// out without the two calls, and no wait goes without it.
void openclock() {
  con.clock_opened = true;
#if defined(__linux__)
  con.clock_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  armclock();
#endif
}

void restoreterm() {
  if (con.raw) tcsetattr(0, TCSANOW, &con.saved);
  con.raw = false;
  if (con.out_nonblock) fcntl(con.out_fd, F_SETFL, con.out_flags);
  con.out_nonblock = false;
}

uint32_t monotonicms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000));
}

void napms(unsigned ms) {
  struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// One step of waiting for output to drain; false once the caller is gone.
bool drainstep() {
  struct pollfd p[2] = {{con.out_fd, POLLOUT, 0}, {con.in_fd, 0, 0}};
  int r = poll(p, 2, DRAIN_STEP_MS);
  if (got_hangup) return false;
  if (r > 0 && ((p[0].revents | p[1].revents) & (POLLHUP | POLLERR | POLLNVAL))) return false;
  // A terminal stopped by flow control reports room it will not take:
  // without this pause the flush would spin.
  if (r > 0) napms(DRAIN_STEP_MS / 10);
  return true;
}

// The caller's output is made non-blocking at the first flush and stays so
// to the end, put back with the terminal's mode on every way out (and by
// a program that ends inside a flush, in restoreterm): switching it for
// each flush cost three system calls a screen. Standard input may share its
// open file (a terminal); it is only read once poll has found it readable,
// and a read that finds nothing is taken as nothing.
void outnonblocking() {
  static bool looked;
  if (looked) return;
  looked = true;
  int flags = fcntl(con.out_fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK)) return;
  con.out_flags = flags;
  con.out_nonblock = fcntl(con.out_fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Completes the CR NUL pair of a CR last in the buffer; putout always
// leaves room for its NUL.
void closecr() {
  if (!con.telnet) return;
  char nul;
  if (telnetclosecr(con.tn, &nul) && con.out_len < sizeof con.out) con.out[con.out_len++] = nul;
}

void hostflush() {
  closecr();
  if (con.out_len == 0) return;
  outnonblocking();
  size_t put = 0;
  uint32_t stalled_since = 0;
  bool stalled = false;
  while (put < con.out_len) {
    ssize_t r = write(con.out_fd, con.out + put, con.out_len - put);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) {
      uint32_t now = monotonicms();
      if (!stalled) stalled_since = now;
      stalled = true;
      if (con.checking || (con.exiting && now - stalled_since >= EXIT_DRAIN_MS)) break;
      if (!drainstep()) {
        con.out_failed = true;
        break;
      }
      if (con.stallcheck && !con.exiting) {
        // The check may write (and flush) its last words and end the
        // program; the bytes not yet sent move to the buffer's start first
        // so that those flushes see one consistent buffer.
        memmove(con.out, con.out + put, con.out_len - put);
        con.out_len -= put;
        put = 0;
        con.checking = true;
        con.stallcheck(monotonicms() - stalled_since);
        con.checking = false;
      }
      continue;
    }
    if (r <= 0) {
      if (r < 0 && (errno == EIO || errno == EPIPE || errno == ECONNRESET)) con.out_failed = true;
      break;  // a failed write is ignored
    }
    put += static_cast<size_t>(r);
    stalled = false;
  }
  con.out_len = 0;
}

void putout(const char* p, size_t n) {
  if (con.out_len + n >= sizeof con.out) hostflush();
  if (con.out_len + n >= sizeof con.out) return;  // cannot happen: a flush empties the buffer
  memcpy(con.out + con.out_len, p, n);
  con.out_len += n;
}

// Output data as the caller's end takes it: on telnet, 0xFF doubled and,
// without BINARY, each CR followed by LF or NUL. p holds at most one
// character (a UTF-8 one of up to four bytes, or CR LF).
void putdata(const char* p, size_t n) {
  if (!con.telnet) {
    putout(p, n);
    return;
  }
  char enc[2 * 4 + 1];
  if (n > 4) n = 4;
  // Room first, so the flush (which completes a CR left open) comes before
  // the encoding that would otherwise complete it a second time; then the
  // bytes and a NUL for a CR they end with fit.
  if (con.out_len + sizeof enc + 1 >= sizeof con.out) hostflush();
  putout(enc, telnetencode(con.tn, p, n, enc));
}

// The door's bytes as the caller's end takes them. Without telnet, a run
// of bytes that go out as they are (no line feed to turn into CR LF, no
// character to spell in UTF-8) is copied at once, a screen in a few
// copies rather than a call chain per byte.
void hostwrite(const char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (!con.telnet) {
      size_t k = i, most = n - i < sizeof con.out / 4 ? n : i + sizeof con.out / 4;
      if (!con.utf8) {
        const void* lf = memchr(p + i, '\n', most - i);
        k = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : most;
      } else {
        while (k < most && p[k] != '\n' && static_cast<unsigned char>(p[k]) < 0x80) k++;
      }
      if (k > i) {
        putout(p + i, k - i);
        i = k - 1;
        continue;
      }
    }
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '\n') {
      putdata("\r\n", 2);
    } else if (c >= 0x80 && con.utf8) {
      const char* u = cp437utf8(c);
      putdata(u, strlen(u));
    } else {
      putdata(reinterpret_cast<const char*>(&c), 1);
    }
  }
}

// Reads what the caller's input has after poll said it was readable.
void readinput(short revents) {
  if (revents & POLLIN) {
    ssize_t n = read(con.in_fd, con.in, sizeof con.in);
    if (n > 0) {
      con.in_pos = 0;
      con.in_len = static_cast<size_t>(n);
      con.in_ms = monotonicms();
      if (con.telnet) con.in_len = telnetrecv(con.tn, con.in, con.in_len);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      con.in_gone = true;
    }
  } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    con.in_gone = true;
  }
}

bool hostpoll(ConKey* key) {
  for (;;) {
    if (keydecnext(con.keys, key, monotonicms())) return true;
    if (con.in_pos == con.in_len) return false;
    while (con.in_pos < con.in_len && keydecroom(con.keys))
      keydecfeed(con.keys, con.in[con.in_pos++], con.in_ms);
  }
}

void hostidle(int32_t ms) {
  hostflush();
  if (!con.clock_opened) openclock();
  int32_t due = keydecdue(con.keys, monotonicms());
  if (due >= 0 && (ms < 0 || due < ms)) ms = due;
  // Keys decoded or bytes still to decode are there already: no sleep.
  if (con.in_pos < con.in_len || con.keys.key_count > 0) return;
  if (con.clock_fd < 0 && (ms < 0 || ms > CLOCK_LOOK_MS)) ms = CLOCK_LOOK_MS;
  // Once standard input has gone nothing more can come from it; the wait
  // still sleeps, for the signals and the clock.
  struct pollfd p[3] = {{con.in_gone ? -1 : con.in_fd, POLLIN, 0},
                        {con.wake[0], POLLIN, 0},
                        {con.clock_fd, POLLIN, 0}};
  if (poll(p, 3, ms) <= 0) return;
  if (p[1].revents) {
    char drain[64];
    while (read(con.wake[0], drain, sizeof drain) > 0) {
    }
  }
  if (p[2].revents) {
    uint64_t expiries;
    if (read(con.clock_fd, &expiries, sizeof expiries) < 0 && errno == ECANCELED) armclock();
  }
  if (con.in_pos == con.in_len && !con.in_gone) readinput(p[0].revents);
}

bool hostlost() {
  return con.in_gone || con.out_failed || got_hangup;
}

int32_t hostsecs() {
  return static_cast<int32_t>(time(nullptr));
}

uint32_t hostticks() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t t = ts.tv_sec;
  struct tm tm;
  localtime_r(&t, &tm);
  uint64_t ms = (static_cast<uint64_t>(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000 +
                static_cast<uint64_t>(ts.tv_nsec / 1000000);
  // The PC timer ticks 1193180 / 65536 times a second, about 18.2.
  return static_cast<uint32_t>(ms * 1193180 / 65536 / 1000);
}

void hostdate(DateTime* dt) {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  dt->year = tm.tm_year + 1900;
  dt->month = tm.tm_mon + 1;
  dt->day = tm.tm_mday;
  dt->hour = tm.tm_hour;
  dt->minute = tm.tm_min;
  dt->second = tm.tm_sec;
}

void hostsleep(unsigned ms) {
  hostflush();
  struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void hostexit(int code) {
  con.exiting = true;
  hostflush();
  restoreterm();
  exit(code);
}

void onsigint(int) {
  if (break_handler) break_handler();
  wakeidle();
}

void onsighup(int) {
  got_hangup = 1;
  wakeidle();
}

void onfatal(int sig) {
  restoreterm();
  signal(sig, SIG_DFL);
  raise(sig);
}

void hostsetup(void (*onbreak)());

}  // namespace

const PlatformOps kHostPlatform = {hostsetup, hostwrite, hostflush,   hostpoll,
                                   hostidle,  hostlost,  hostsecs,    hostticks,
                                   hostdate,  hostsleep, ossharewait, hostexit};

PlatformOps platform = kHostPlatform;

namespace {
void (*exit_hook)(int code);
}

void osonexit(void (*hook)(int code)) {
  exit_hook = hook;
}

void osexit(int code) {
  if (void (*hook)(int) = exit_hook) {
    exit_hook = nullptr;  // an end inside the hook ends at once
    hook(code);
  }
  platform.conflush();
  platform.exitprog(code);
  abort();  // an exit hook that returns is a bug
}

void osassertfailed(const char* file, int line, const char* what) {
  char text[512];
  int n = snprintf(text, sizeof text, "mindlot: internal error at %s:%d: %s\n", file, line, what);
  // Where standard error is gone, the exit code is all that is left.
  if (n > 0)
    oswrite(2, text,
            static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
  osexit(1);
}

namespace {

// Raw mode when standard input is a terminal, restored on every way out;
// SIGPIPE ignored so a write to a caller who has gone fails instead.
void hostsetup(void (*onbreak)()) {
  openwakes();
  con.utf8 = osutf8();
  const char* e = getenv("MINDLOT_ERASE");
  long erase = e ? strtol(e, nullptr, 10) : 0;
  keydecreset(con.keys, con.utf8, erase > 0 && erase < 256 ? static_cast<uint8_t>(erase) : 0);
  break_handler = onbreak;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
  sa.sa_handler = onsigint;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  // A hang-up interrupts what the door is blocked in, a lock it waits for
  // included, so that every wait ends when the caller has gone.
  sa.sa_handler = onsighup;
  sa.sa_flags = 0;
  sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = onfatal;
  sa.sa_flags = 0;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  if (con.telnet && !telnetload()) {
    // The caller's socket is no terminal: the sysop learns it on standard
    // error, the caller on the socket, as plain text.
    char msg[160];
    int n = snprintf(msg, sizeof msg, "%s cannot be loaded: %s\r\n", telnetlibname(), dlerror());
    if (n > 0) {
      size_t len = static_cast<size_t>(n) < sizeof msg ? static_cast<size_t>(n) : sizeof msg - 1;
      if (write(2, msg, len) < 0 || send(con.out_fd, msg, len, MSG_NOSIGNAL) < 0) {
      }
    }
    _exit(1);
  }
  if (con.telnet)
    telnetstart(con.tn, [](const char* p, size_t n) {
      closecr();
      putout(p, n);
    });
  if (!con.telnet && !con.rawsock && tcgetattr(0, &con.saved) == 0) {
    struct termios t = con.saved;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &t) == 0) {
      con.raw = true;
      atexit(restoreterm);
    }
  }
}

}  // namespace

void consetstall(void (*check)(uint32_t stalled_ms)) {
  con.stallcheck = check;
}

void consetresize(void (*onrows)(int rows)) {
  con.tn.onrows = onrows;
}

uint16_t osdesqview() {
  return 0;
}  // no DOS multitasker under a POSIX host

long nowms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

uint16_t osstalllimit() {
  const char* v = getenv(STALL_ENV);
  if (!v) return 0;
  char* end;
  long secs = strtol(v, &end, 10);
  return *v && !*end && secs >= 1 && secs <= 3600 ? static_cast<uint16_t>(secs) : 0;
}

bool osutf8() {
  const char* u = getenv("MINDLOT_UTF8");
  return u && strcmp(u, "1") == 0;
}

void consocket(int fd) {
  con.in_fd = con.out_fd = fd;
  con.telnet = true;
}

int osrows() {
  if (con.telnet) {
    hostflush();
    long end = nowms() + NAWS_WAIT_MS;
    while (con.tn.rows == 0 && !con.tn.naws_refused && !hostlost() && con.in_pos == con.in_len) {
      long left = end - nowms();
      struct pollfd p = {con.in_fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
      readinput(p.revents);
    }
    return con.tn.rows;
  }
  if (con.rawsock) return 0;  // raw bytes carry no window size
  struct winsize ws;
  if (!isatty(1) || ioctl(1, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_row;
}

void conrawsocket(int fd) {
  con.in_fd = con.out_fd = fd;
  con.rawsock = true;
}

int osconnect(const char* host, const char* port, uint32_t wait_ms, char* err, size_t errsize) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  struct addrinfo* list = nullptr;
  int r = getaddrinfo(host, port, &hints, &list);
  if (r != 0) {
    snprintf(err, errsize, "%s", gai_strerror(r));
    return -1;
  }
  int fd = -1, e = ETIMEDOUT;
  long end = nowms() + static_cast<long>(wait_ms);
  for (struct addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      e = errno;
      continue;
    }
    // A connect that the host's port does not answer ends at the deadline,
    // not at the system's own timeout of minutes.
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      e = errno;
      if (e == EINPROGRESS) {
        struct pollfd p = {fd, POLLOUT, 0};
        long left = end - nowms();
        int n;
        while ((n = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0)) < 0 && errno == EINTR)
          left = end - nowms();
        socklen_t len = sizeof e;
        if (n <= 0)
          e = ETIMEDOUT;
        else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0)
          e = errno;
      }
      if (e != 0) {
        close(fd);
        fd = -1;
      }
    }
  }
  freeaddrinfo(list);
  if (fd < 0) {
    snprintf(err, errsize, "%s", strerror(e));
    return -1;
  }
  // Blocking again, as standard input and output are; each flush is a
  // screen's worth, sent at once rather than held for the next.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void osreport(int stream, const char* text) {
  size_t n = strlen(text);
  while (n > 0) {
    ssize_t w = write(stream == 2 ? 2 : 1, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void osstderr(const char* text) {
  struct stat a, b;
  if (fstat(2, &a) != 0) return;
  if (fstat(con.out_fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return;
  size_t n = strlen(text);
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}
