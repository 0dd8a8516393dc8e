/*
 * Plays the calling side of a telnet session against a server that the tests start themselves.
 * Received bytes go from readsome through libtelnet to onevent, which draws the data on screen and
 * sends out replies; typed keys leave by the same callback. The waiting methods and pump drive
 * readsome, so negotiation is answered just while one of them runs. The logon and answer helpers
 * are built on these waits, and a HostServer has to start before its port can be called.
 */
#include "kit/telnet.h"

#include <arpa/inet.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "kit/hosttree.h"
#include "platform/platform.h"

namespace {

// Each row holds an option, whether this side performs it, and whether the peer may; -1 ends the
// table. libtelnet keeps the pointer, so the tables must outlive each session.
const telnet_telopt_t kWithNaws[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};
// With no NAWS row libtelnet answers DO NAWS with WONT by itself and raises no event, so the
// request does not appear in heard.
const telnet_telopt_t kWithoutNaws[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

size_t occurrences(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
  return n;
}

bool waitcount(Terminal& t, const std::string& needle, size_t n, int timeout_ms) {
  long end = nowms() + timeout_ms;
  // The count runs over all of t.raw, so n is a running total and not a number of new matches.
  while (occurrences(t.raw, needle) < n) {
    if (nowms() >= end) return false;
    t.pump(20);
  }
  return true;
}

TelnetCaller::TelnetCaller(int rows, int cols, bool naws)
    : screen(rows, cols), rows_(rows), cols_(cols) {
  // libtelnet hands this back to onevent as self, so the object must stay at its address; that is
  // why copying is deleted.
  tn_ = telnet_init(naws ? kWithNaws : kWithoutNaws, onevent, 0, this);
}

TelnetCaller::~TelnetCaller() {
  close();
  telnet_free(tn_);
}

void TelnetCaller::onevent(telnet_t* tn, telnet_event_t* ev, void* self) {
  TelnetCaller& c = *static_cast<TelnetCaller*>(self);
  switch (ev->type) {
    case TELNET_EV_DATA:
      c.screen.input(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_SEND:
      // Without a connection the bytes are dropped.
      if (c.fd_ >= 0) {
        size_t put = 0;
        while (put < ev->data.size) {
          // send may take just part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a
          // closed peer into an error, where SIGPIPE would end the test program.
          ssize_t n = send(c.fd_, ev->data.buffer + put, ev->data.size - put, MSG_NOSIGNAL);
          if (n <= 0) break;
          put += static_cast<size_t>(n);
        }
      }
      break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_DO:
    case TELNET_EV_DONT: {
      // Relies on libtelnet numbering these four events consecutively in this order: TELNET_EV_DO
      // minus TELNET_EV_WILL is 2, which picks TELNET_DO.
      static const int kCmd[] = {TELNET_WILL, TELNET_WONT, TELNET_DO, TELNET_DONT};
      c.heard.push_back({kCmd[ev->type - TELNET_EV_WILL], ev->neg.telopt});
      if (ev->type == TELNET_EV_DO && ev->neg.telopt == TELNET_TELOPT_NAWS) {
        // Width, then height, each as 16 bits with the high byte first: 80 by 24 gives 0, 80, 0,
        // 24. libtelnet has already sent WILL when this event arrives, so the report follows the
        // agreement.
        unsigned char size[4] = {
            static_cast<unsigned char>(c.cols_ >> 8), static_cast<unsigned char>(c.cols_),
            static_cast<unsigned char>(c.rows_ >> 8), static_cast<unsigned char>(c.rows_)};
        telnet_begin_sb(tn, TELNET_TELOPT_NAWS);
        // telnet_send doubles a byte of 255, which would otherwise read as IAC inside the
        // subnegotiation.
        telnet_send(tn, reinterpret_cast<const char*>(size), sizeof size);
        telnet_finish_sb(tn);
      }
      break;
    }
    default:
      break;
  }
}

int listenlocal(std::string* address) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in sin;
  // The port stays 0, which makes bind pick a free one; getsockname then writes the chosen port
  // back into sin.
  memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sin;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
      listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *address = "127.0.0.1:" + std::to_string(ntohs(sin.sin_port));
  return fd;
}

bool fromaddress(int fd, const char* from) {
  // With no address given the socket stays unbound and connect chooses the source.
  if (!from) return true;
  struct sockaddr_in sin;
  memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  // Must come before connect. The zero port leaves the source port to the kernel, and text that is
  // not an IPv4 address fails here.
  return inet_pton(AF_INET, from, &sin.sin_addr) == 1 &&
         bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
}

bool TelnetCaller::connect(int port, const char* from) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in sin;
  memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || !fromaddress(fd_, from) ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    // Puts fd_ back to -1, so later reads and sends see no connection.
    close();
    return false;
  }
  return true;
}

void TelnetCaller::type(const std::string& keys) {
  // The encoded bytes come back as TELNET_EV_SEND and are written by onevent.
  telnet_send(tn_, keys.data(), keys.size());
}

void TelnetCaller::sendraw(const std::string& bytes) {
  // Goes around libtelnet, whose record of the options does not learn of commands sent this way.
  if (fd_ >= 0) send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Does one poll and at most one recv. False means a timeout or a lost connection, and closed tells
// which. True may mean that nothing but negotiation arrived, so callers test their own condition
// again.
bool TelnetCaller::readsome(int timeout_ms) {
  if (fd_ < 0 || closed) return false;
  struct pollfd p = {fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[4096];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  // Zero is the server's orderly close, a negative result an error such as a reset; both end the
  // session.
  if (n <= 0) {
    closed = true;
    return false;
  }
  telnet_recv(tn_, buf, static_cast<size_t>(n));
  return true;
}

bool TelnetCaller::waitfor(const std::string& text, int timeout_ms) {
  long end = nowms() + timeout_ms;
  for (;;) {
    // The raw bytes too, as the terminal's waitfor does: text followed at
    // once by a screen clear is gone from the screen by the time it is read.
    if (screen.text().find(text) != std::string::npos || screen.raw.find(text) != std::string::npos)
      return true;
    // The deadline and closed are looked at after the text, so text in the last bytes before a
    // close still counts.
    long left = end - nowms();
    if (left <= 0 || closed) return false;
    readsome(static_cast<int>(left < 50 ? left : 50));
  }
}

bool TelnetCaller::waitcount(const std::string& needle, size_t n, int timeout_ms) {
  long end = nowms() + timeout_ms;
  for (;;) {
    // Counts from the start of the session, so a second wait for the same needle needs a higher n.
    if (occurrences(screen.raw, needle) >= n) return true;
    long left = end - nowms();
    if (left <= 0 || closed) return false;
    readsome(static_cast<int>(left < 50 ? left : 50));
  }
}

bool TelnetCaller::waitclosed(int timeout_ms) {
  long end = nowms() + timeout_ms;
  while (!closed) {
    long left = end - nowms();
    if (left <= 0) return false;
    readsome(static_cast<int>(left < 50 ? left : 50));
  }
  return true;
}

void TelnetCaller::pump(int ms) {
  long end = nowms() + ms;
  // Each read returns as soon as data comes, so the time left is worked out anew.
  for (long left = ms; left > 0 && !closed; left = end - nowms()) readsome(static_cast<int>(left));
}

// Leaves closed alone, which stands for the server's end. Resetting fd_ makes a second call, such
// as the destructor's, do nothing.
void TelnetCaller::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool firstlogon(TelnetCaller& c, const std::string& name, const std::string& password,
                const std::string& terminal) {
  // waitfor searches everything received so far, so the steps depend on each prompt having wording
  // of its own.
  if (!c.waitfor("Your name:")) return false;
  c.type(name + "\r\n");
  if (!c.waitfor("Choose a password")) return false;
  c.type(password + "\r\n");
  if (!c.waitfor("The same password again:")) return false;
  c.type(password + "\r\n");
  if (!c.waitfor("Terminal:")) return false;
  // Sent as given, with no line end added, unlike the answers before it.
  c.type(terminal);
  return true;
}

::testing::AssertionResult logon(TelnetCaller& c, const std::string& name,
                                 const std::string& terminal) {
  if (!firstlogon(c, name, "secret", terminal) ||
      !c.waitfor("Will you be needing instructions (y/N) ?"))
    return ::testing::AssertionFailure() << c.screen.text();
  return ::testing::AssertionSuccess();
}

bool nodewaits(const HostTree& tree, int n, int timeout_ms) {
  // Counts sleeps of 20 ms and not the clock; a timeout of 0 returns false without a look.
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (tree.node(n).status == STATUS_WAITING) return true;
    struct timespec ts = {0, 20000000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

bool HostServer::start(const std::string& host_bin, const std::string& root,
                       const std::vector<std::string>& extra) {
  // Port 0 lets the kernel choose, so the real port has to be read from the server's log below.
  std::vector<std::string> argv = {host_bin, "serve", root, "--port", "0"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The address is searched for once, right after this wait, so it must be in the log by the time
  // this text is.
  if (!log.start(argv, root) || !log.waitfor("; stop with Ctrl-C.")) return false;
  size_t at = log.raw.find("127.0.0.1:");
  if (at == std::string::npos) return false;
  port = atoi(log.raw.c_str() + at + 10);
  return port > 0;
}

int HostServer::stop() {
  // Also keeps kill from getting -1 or 0, which would signal a whole set of processes.
  if (log.pid <= 0) return -1;
  kill(log.pid, SIGTERM);
  int code = log.wait(30000);
  log.pid = -1;  // reaped: nothing more to stop
  return code;
}

HostServer::~HostServer() {
  stop();
}

::testing::AssertionResult answer(Terminal& t, size_t first, size_t last, const std::string& key) {
  for (size_t i = first; i <= last; i++) {
    // Prompts are counted over the whole run: first 3 and last 4 wait for the third and then the
    // fourth. The key goes out after its own prompt, so it cannot answer an earlier one.
    if (!waitcount(t, "uit: ", i))
      return ::testing::AssertionFailure() << "question " << i << "\n" << t.text();
    t.type(key);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult answer(TelnetCaller& c, size_t first, size_t last,
                                  const std::string& key) {
  // A last below first types nothing and succeeds.
  for (size_t i = first; i <= last; i++) {
    if (!c.waitcount("uit: ", i))
      return ::testing::AssertionFailure() << "question " << i << "\n" << c.screen.text();
    c.type(key);
  }
  return ::testing::AssertionSuccess();
}
