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
// Input. When standard input is a terminal it is put in raw mode (no echo,
// no line editing, no signals from keys, no output processing) and put back
// as it was on every way out: osexit, exit(), SIGTERM, SIGHUP, SIGQUIT. Keys
// are read without blocking; conidle waits for standard input to become
// readable with poll(2), so a waiting door uses no processor time.
//
// The connection counts as gone (conlost) once standard input has reached
// end of file, failed to read (EIO after a hang-up of a pseudo-terminal),
// poll reported a hang-up or an error, a write failed with EIO or EPIPE, or
// SIGHUP arrived. SIGHUP reaches only a session leader, so it is never the
// only sign the door relies on.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

struct Console {
  char out[16384];
  size_t out_len;
  unsigned char in[256];
  size_t in_pos, in_len;
  bool utf8;
  bool in_gone;     // standard input ended or failed
  bool out_failed;  // a write failed with EIO or EPIPE
  bool raw;
  struct termios saved;
};

Console con;
volatile sig_atomic_t got_hangup;
void (*break_handler)();

void restoreterm() {
  if (con.raw) tcsetattr(0, TCSAFLUSH, &con.saved);
  con.raw = false;
}

void hostflush() {
  size_t put = 0;
  while (put < con.out_len) {
    ssize_t r = write(1, con.out + put, con.out_len - put);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) {
      struct pollfd p = {1, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    if (r <= 0) {
      if (r < 0 && (errno == EIO || errno == EPIPE)) con.out_failed = true;
      break;  // a failed write is ignored
    }
    put += static_cast<size_t>(r);
  }
  con.out_len = 0;
}

void putout(const char* p, size_t n) {
  if (con.out_len + n > sizeof con.out) hostflush();
  memcpy(con.out + con.out_len, p, n);
  con.out_len += n;
}

void hostwrite(const char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '\n') {
      putout("\r\n", 2);
    } else if (c >= 0x80 && con.utf8) {
      const char* u = cp437utf8(c);
      putout(u, strlen(u));
    } else {
      putout(reinterpret_cast<const char*>(&c), 1);
    }
  }
}

void fillinput(int timeout_ms) {
  if (con.in_gone || con.in_pos < con.in_len) return;
  struct pollfd p = {0, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  if (r <= 0) return;
  if (p.revents & POLLIN) {
    ssize_t n = read(0, con.in, sizeof con.in);
    if (n > 0) {
      con.in_pos = 0;
      con.in_len = static_cast<size_t>(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      con.in_gone = true;
    }
  } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    con.in_gone = true;
  }
}

bool hostpoll(ConKey* key) {
  fillinput(0);
  if (con.in_pos == con.in_len) return false;
  key->ascii = con.in[con.in_pos++];
  key->scan = 0;
  return true;
}

void hostidle(unsigned ms) {
  hostflush();
  if (con.in_gone) {
    // Nothing more can come; sleep so the wait does not spin.
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
    return;
  }
  fillinput(static_cast<int>(ms));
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
  hostflush();
  restoreterm();
  exit(code);
}

void onsigint(int) {
  if (break_handler) break_handler();
}

void onsighup(int) {
  got_hangup = 1;
}

void onfatal(int sig) {
  restoreterm();
  signal(sig, SIG_DFL);
  raise(sig);
}

void hostsetup(void (*onbreak)());

}  // namespace

const PlatformOps kHostPlatform = {hostsetup, hostwrite, hostflush, hostpoll,  hostidle, hostlost,
                                   hostsecs,  hostticks, hostdate,  hostsleep, hostexit};

PlatformOps platform = kHostPlatform;

void osexit(int code) {
  platform.conflush();
  platform.exitprog(code);
  abort();  // an exit hook that returns is a bug
}

namespace {

// Raw mode when standard input is a terminal, restored on every way out;
// SIGPIPE ignored so a write to a caller who has gone fails instead.
void hostsetup(void (*onbreak)()) {
  const char* u = getenv("MINDLOT_UTF8");
  con.utf8 = u && strcmp(u, "1") == 0;
  break_handler = onbreak;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
  sa.sa_handler = onsigint;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = onsighup;
  sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = onfatal;
  sa.sa_flags = 0;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  if (isatty(0) && tcgetattr(0, &con.saved) == 0) {
    struct termios t = con.saved;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSAFLUSH, &t) == 0) {
      con.raw = true;
      atexit(restoreterm);
    }
  }
}

}  // namespace

uint16_t osdesqview() {
  return 0;
}  // no DOS multitasker under a POSIX host
