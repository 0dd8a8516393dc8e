// mindlot-host serve: telnet callers play the door, one node each.
//
// The server process listens, and it and ACCEPTORS - 1 acceptor processes
// of its own take the connections from the one listening socket side by
// side. An acceptor takes a free node for the caller first (a locked change
// of the node's record from waiting to at-logon, skipping nodes whose visit
// lock a process still holds; see VisitLock), so a caller who finds every
// node busy is told so at once and disconnected; it sends the greeting and
// the name prompt, and hands the connection to a process of its own. That
// process asks for the caller's name and password (password.cc) and
// terminal: a new name chooses a password and becomes a new user only once
// all of it is answered, as does a user's first password; a sysop's
// account without one is not given to anyone; a password is checked only
// after a wait that the wrong ones already on record set, and three wrong
// ones end the call.
// Then it marks the node as
// running the door for that user, writes the drop file and starts the door
// on a pseudo-terminal with the caller's screen size, then relays both ways
// until either side ends. A connection that drops hangs the door up: the
// pseudo-terminal's master is closed, the door sees its input hang up and
// ends (the drop file sets a nonzero port, so it tests the carrier). Then
// the credits the door left are paid and the node is freed. Should a
// connection's process die without freeing its node, the server frees it,
// and a server that starts frees every node whose visit lock nobody holds.
//
// No caller can hold a node. The whole logon, from the connect to the
// door, has one deadline (--logon), however the bytes come, and the name
// a shorter one of its own (--name-time); one address has at most
// --address-logons logons in progress at once (LogonSlot), the callers
// past it turned away before a node is taken. The address is the peer's,
// or the one a trusted proxy's PROXY line names (--proxy); a tunnel's
// (--tunnel) stands for every caller through it and is not counted. The socket is
// non-blocking from the start: what the caller has not yet taken waits in
// a bounded buffer, and a caller who takes no output for --stall seconds
// is let go and the door hung up. The listening socket's backlog takes a
// burst of callers, and every connection waiting is accepted at once.
//
// The telnet protocol goes through libtelnet. The server offers WILL ECHO
// (the door and the logon prompt echo, not the client), WILL and DO
// SUPPRESS-GO-AHEAD (character at a time), WILL and DO BINARY (the door's
// code page 437 bytes pass unchanged) and DO NAWS (the caller's window
// size gives the drop file's screen length). IAC sequences never reach the
// door, IAC bytes in its output are doubled, and an Enter sent as CR NUL or
// CR LF reaches the door as one CR. TCP keep-alive notices a link that died
// silently.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "hosttool.h"
#include "platform/platform.h"

namespace {

const char kHelp[] =
    "Usage: mindlot-host serve DIR [options]\n"
    "\n"
    "A telnet server for the host tree in DIR: each caller gets a free node,\n"
    "gives a name and password (a new name chooses one and becomes a new user)\n"
    "and plays the door. Connect with: telnet 127.0.0.1 2323. Stop the server\n"
    "with Ctrl-C. Telnet sends passwords unencrypted: bind to an address other\n"
    "machines reach only on a network you trust.\n"
    "\n"
    "  --port P      TCP port (default 2323; 0 picks a free one)\n"
    "  --bind ADDR   address to listen on (default 127.0.0.1)\n"
    "  --utf8        send the door's code page 437 characters as UTF-8, for\n"
    "                callers on UTF-8 terminals (default: code page 437)\n"
    "  --time MIN    minutes a caller may stay (default 60)\n"
    "  --logon SEC   seconds a caller has for the whole logon (default 120)\n"
    "  --stall SEC   a caller who takes no output for SEC seconds is dropped\n"
    "                and the node freed (default 60)\n"
    "  --door PATH   the door program (default: mindlot beside this program)\n"
    "  --drop KIND   the drop file to write: xtrn (the default), door32 or doorsys\n"
    "  --socket      hand the door the caller's socket, named in DOOR32.SYS (comm\n"
    "                type 2), in place of a pseudo-terminal\n"
    "  --name-time SEC\n"
    "                seconds from the connect for a name to be given (default 30)\n"
    "  --address-logons N\n"
    "                logons in progress at once from one address; callers past\n"
    "                it are turned away (default 3; 0: no limit)\n"
    "  --lock MIN    minutes an account stays locked after its last wrong password\n"
    "                (default 60); it locks at 10 from more than one address\n"
    "  --proxy ADDR[,ADDR...]\n"
    "                connections from these addresses come from a proxy that sends\n"
    "                a PROXY line (version 1) naming the caller's address first\n"
    "  --tunnel ADDR[,ADDR...]\n"
    "                connections from these addresses come through a tunnel that\n"
    "                hides the caller (an SSH tunnel's 127.0.0.1): not counted or\n"
    "                locked out as one address\n";

constexpr uint16_t TELNET_RATE = 38400;
constexpr int PASSWORD_TRIES = 3;  // wrong passwords a connection may give
const char kAccountLocked[] =
    "This account is locked after too many wrong passwords; please call again later.\r\n";
const char kPeerLocked[] =
    "Too many wrong passwords have come from your address; please call again later.\r\n";
constexpr size_t LOGON_OUT_MAX = 65536;  // what the logon may have waiting for a slow caller
constexpr size_t NAME_TYPED_MAX = 40;    // a name as typed, before its blanks are collapsed
// Processes taking connections side by side: on a loaded machine each
// waits its turn for a processor now and then, and with eight a crowd of
// 255 callers at once saw the prompt within 30 ms (four: up to 100 ms).
constexpr int ACCEPTORS = 8;
// The defaults of --name-time and --address-logons: seconds from the
// connect to a name given, and logons in progress from one address.
constexpr long NAME_SECS = 30, ADDRESS_LOGONS = 3, ADDRESS_LOGONS_MAX = 255;
// How long a proxy's PROXY line may take to come after its connect.
constexpr long PROXY_LINE_MS = 2000;

struct ServeOptions {
  Tree tree;
  std::string door;
  bool utf8 = false;
  long minutes = 60;
  long logon_secs = 120;          // the whole logon, from the connect to the door
  long stall_secs = 60;           // output a caller takes none of for this long drops the call
  long password_delay_ms = 1000;  // the wait before a password is checked, after one wrong one
  uint8_t drop = 0;               // --drop
  bool socket = false;            // --socket
  long lock_secs = ACCOUNT_LOCK_MINUTES * 60;  // --lock: an account's wrong passwords count so long
  long name_secs = NAME_SECS;                  // --name-time: the name's own deadline
  long address_logons = ADDRESS_LOGONS;        // --address-logons: 0 for no limit
  std::vector<std::string> proxies;            // --proxy: addresses that send a PROXY line
  std::vector<std::string> tunnels;            // --tunnel: addresses every caller shares
  uint32_t salt = 0;                           // keys the address hash of LogonSlot
};

// One caller's connection, in its own process. The socket is non-blocking:
// bytes for the caller wait in out, and every wait of the logon ends at
// one deadline.
struct Conn {
  int fd = -1;
  telnet_t* tn = nullptr;
  std::string keys;             // decoded input not yet used
  std::string out;              // telnet bytes for the caller not yet sent
  std::string* sink = nullptr;  // where libtelnet's bytes go: out, or the relay's buffer
  bool last_cr = false;
  // The socket goes to the door after the logon: it is read a byte at a
  // time, so the keys typed after the last answer stay queued for the door.
  bool exact = false;
  bool gone = false;  // the connection dropped or the server stops
  // The caller started a compressed stream, which the server never offers:
  // what the parser inflates after it could be megabytes a read, so none
  // of it is taken and the connection is dropped.
  bool compressed = false;
  long deadline = 0;  // nowms() by which the logon must be done
  // The signal mask while waiting: the stop signals are held back at any
  // other time, so one that comes just before a wait still ends it.
  sigset_t waiting;
  int rows = 24, cols = 80;
  std::string peer = "local";  // the caller's address, for the counts of wrong passwords
  bool tunnel = false;         // that is a tunnel's address, every caller's through it
  bool greeted = false;        // the greeting and the first name prompt are said
  long started = 0;            // nowms() at the connect
  bool name_late = false;      // the logon ended as the time to give a name was up
};

volatile sig_atomic_t stop_requested;
int wake_pipe[2] = {-1, -1};

void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  putchar('\n');
  fflush(stdout);
}

void onevent(telnet_t*, telnet_event_t* ev, void* data) {
  Conn& c = *static_cast<Conn*>(data);
  switch (ev->type) {
    case TELNET_EV_COMPRESS:
      if (ev->compress.state != 0) c.compressed = c.gone = true;
      break;
    case TELNET_EV_DATA:
      if (c.compressed) break;
      for (size_t i = 0; i < ev->data.size; i++) {
        char k = ev->data.buffer[i];
        // CR NUL and CR LF are one Enter.
        if (c.last_cr && (k == 0 || k == '\n')) {
          c.last_cr = false;
          continue;
        }
        c.last_cr = k == '\r';
        c.keys += k;
      }
      break;
    case TELNET_EV_SEND:
      c.sink->append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size >= 4) {
        auto b = reinterpret_cast<const unsigned char*>(ev->sub.buffer);
        int cols = b[0] << 8 | b[1], rows = b[2] << 8 | b[3];
        if (cols > 0) c.cols = cols;
        if (rows > 1) c.rows = rows;
      }
      break;
    case TELNET_EV_ERROR:
      c.gone = true;
      break;
    default:
      break;
  }
}

// The address of the socket's peer, "local" for one that has none.
std::string peername(int fd) {
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  char text[INET6_ADDRSTRLEN] = "";
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "local";
  if (ss.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, text, sizeof text);
  else if (ss.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, text, sizeof text);
  return text[0] ? text : "local";
}

// A slot of the logons in progress from one address: a byte of
// ctrl/CALLERS.LCK held, with an open-file-description lock, from the
// accept to the end of the logon, by the connection's process after the
// acceptor hands it over (as VisitLock's). The address's hash, keyed by a
// random number of the server's start so that no caller can pick an
// address that shares another's, names a run of ADDRESS_LOGONS_MAX bytes,
// and the limit's first bytes of it are the slots: when another process
// holds each one, that many logons from the address are in progress. A
// process that dies lets its slot go with it.
struct LogonSlot {
  int h = -1;
  LogonSlot() = default;
  LogonSlot(const LogonSlot&) = delete;
  LogonSlot& operator=(const LogonSlot&) = delete;
  ~LogonSlot() { release(); }
  // 1 when a slot was taken, 0 when all limit are held; -1 (after a
  // message) when the lock file cannot be had, and no limit holds. A
  // limit of 0 is none.
  int take(const Tree& t, const std::string& addr, uint32_t salt, long limit) {
    if (limit <= 0) return -1;
    std::string path = t.root + "/ctrl/CALLERS.LCK";
    FileHandle f(openown(path, OPEN_RDWR | SHARE_DENY_NONE | OPEN_CREATE));
    if (!f.ok()) {
      failf("cannot open %s: %s", path.c_str(), oserrortext(oserror()));
      return -1;
    }
    char key[16];
    snprintf(key, sizeof key, "%08x ", static_cast<unsigned>(salt));
    long run = static_cast<long>(peerhash(key + addr) % 65536) * (ADDRESS_LOGONS_MAX + 1);
    for (long i = 0; i < limit; i++)
      if (oslock(f.h, run + i, 1)) {
        h = f.h;
        f.h = -1;
        return 1;
      }
    return 0;
  }
  void release() {
    if (h >= 0) osclose(h);
    h = -1;
  }
  // Closes this process's descriptor without unlocking, after a fork.
  void handover() { release(); }
};

bool listed(const std::vector<std::string>& list, const std::string& addr) {
  return std::find(list.begin(), list.end(), addr) != list.end();
}

// The caller's address from the line a proxy sends before anything else,
// "PROXY TCP4 CALLER PROXY CPORT PPORT" (or TCP6) and CR LF, which is
// read off the socket; "PROXY UNKNOWN ..." leaves *addr the proxy's.
// False when no such line came within PROXY_LINE_MS.
bool readproxyline(int fd, std::string* addr) {
  const size_t kMax = 107;  // the longest such line
  long end = nowms() + PROXY_LINE_MS;
  std::string line;
  for (;;) {
    char buf[kMax];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (n > 0) {
      line.assign(buf, static_cast<size_t>(n));
      size_t crlf = line.find("\r\n");
      if (crlf != std::string::npos) {
        line.resize(crlf);
        if (recv(fd, buf, crlf + 2, MSG_DONTWAIT) != static_cast<ssize_t>(crlf + 2)) return false;
        break;
      }
      if (line.size() >= kMax) return false;
    }
    long left = end - nowms();
    if (left <= 0) return false;
    if (n > 0) {
      struct timespec ts = {0, 10000000};  // the rest of the line is on its way
      nanosleep(&ts, nullptr);
      continue;
    }
    struct pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
  std::vector<std::string> w;
  for (size_t at = 0; at <= line.size();) {
    size_t sp = std::min(line.find(' ', at), line.size());
    w.push_back(line.substr(at, sp - at));
    at = sp + 1;
  }
  if (w.size() >= 2 && w[0] == "PROXY" && w[1] == "UNKNOWN") return true;
  unsigned char bytes[16];
  int family = w.size() == 6 && w[1] == "TCP4"   ? AF_INET
               : w.size() == 6 && w[1] == "TCP6" ? AF_INET6
                                                 : 0;
  if (w[0] != "PROXY" || family == 0 || inet_pton(family, w[2].c_str(), bytes) != 1) return false;
  *addr = w[2];
  return true;
}

void say(Conn& c, const std::string& text) {
  telnet_send(c.tn, text.data(), text.size());
  if (c.out.size() > LOGON_OUT_MAX) c.gone = true;  // a caller who reads nothing
}

// Moves bytes both ways until there are keys (when want_keys) or nothing
// is left to send, waiting at most until end. False when that did not
// come: end passed, the connection dropped or the server stops (these two
// make the caller gone).
bool pump(Conn& c, bool want_keys, long end) {
  while (!c.gone && (want_keys ? c.keys.empty() : !c.out.empty())) {
    long left = end - nowms();
    if (stop_requested) c.gone = true;
    if (left <= 0 || c.gone) return false;
    short events = static_cast<short>((want_keys ? POLLIN : 0) | (c.out.empty() ? 0 : POLLOUT));
    struct pollfd p = {c.fd, events, 0};
    struct timespec ts = {left / 1000, (left % 1000) * 1000000L};
    if (ppoll(&p, 1, &ts, &c.waiting) <= 0) continue;
    if (p.revents & POLLOUT) {
      ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n > 0)
        c.out.erase(0, static_cast<size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        c.gone = true;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = recv(c.fd, buf, c.exact ? 1 : sizeof buf, 0);
      if (n > 0)
        telnet_recv(c.tn, buf, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        c.gone = true;
    }
  }
  return !c.gone;
}

// The next key at a logon prompt, or -1 when the caller went or the
// logon's time is up.
int getkey(Conn& c) {
  if (!pump(c, true, c.deadline)) return -1;
  unsigned char k = static_cast<unsigned char>(c.keys[0]);
  c.keys.erase(0, 1);
  return k;
}

// Keeps the caller waiting for ms (within the logon's time); what is typed
// meanwhile is thrown away.
void holdoff(Conn& c, long ms) {
  long end = std::min(nowms() + ms, c.deadline);
  while (pump(c, true, end)) c.keys.clear();
  c.keys.clear();
}

// One line typed at a logon prompt, echoed (a secret one as stars); false
// when the caller went.
bool readline(Conn& c, size_t max, bool secret, std::string* line) {
  line->clear();
  for (;;) {
    int k = getkey(c);
    if (k < 0) return false;
    if (k == '\r' || k == '\n') {
      say(c, "\r\n");
      return true;
    }
    if (k == '\b' || k == 0x7F) {
      if (line->empty()) continue;
      line->pop_back();
      say(c, "\b \b");
    } else if (!secret && (k < 0x20 || k > 0x7E) && line->size() < max) {
      // Kept, unseen, for the name's check to refuse: a name must not
      // reach another by a byte the caller cannot see.
      *line += static_cast<char>(k);
    } else if (k >= 0x20 && k < 0x7F && line->size() < max) {
      *line += static_cast<char>(k);
      say(c, std::string(1, secret ? '*' : static_cast<char>(k)));
    }
  }
}

// Who is calling, as far as the logon has got.
struct Logon {
  std::string name;
  uint16_t user = 0;  // 0 for a new user, made once the logon completes
  std::string hash;   // the hash of a password chosen now, else empty
};

// A new password, typed twice; false when the caller went or gave up.
bool choosepassword(Conn& c, Logon* l) {
  for (int tries = 0; tries < 3; tries++) {
    std::string pw, again;
    char prompt[80];
    snprintf(prompt, sizeof prompt, "Choose a password (%zu to %zu characters): ", PASSWORD_MIN,
             PASSWORD_MAX);
    say(c, prompt);
    if (!readline(c, PASSWORD_MAX, true, &pw)) return false;
    if (!validpassword(pw)) {
      say(c, "That is not a password this host takes.\r\n");
      continue;
    }
    say(c, "The same password again: ");
    if (!readline(c, PASSWORD_MAX, true, &again)) return false;
    if (again != pw) {
      say(c, "The two were not the same.\r\n");
      continue;
    }
    return hashpassword(pw, &l->hash);
  }
  return false;
}

// Who the caller is to the counts of wrong passwords.
Guesser guesser(const Conn& c, const ServeOptions& s) {
  Guesser g;
  g.addr = c.peer;
  g.tunnel = c.tunnel;
  g.lock_secs = s.lock_secs;
  return g;
}

// The wrong passwords that set the wait before the caller's guess: the
// address's and, from more than one address, the user's; -1 once the
// caller has been told that the account or the address is locked out, or
// that the account cannot be read.
long failuresonrecord(Conn& c, const ServeOptions& s, const Logon& l) {
  Account now;
  if (!getaccount(s.tree, l.user, &now)) {
    say(c, "Sorry, the user file cannot be had just now.\r\n");
    return -1;
  }
  long long secs = static_cast<long long>(time(nullptr));
  if (accountlocked(now, secs, s.lock_secs)) {
    say(c, kAccountLocked);
    return -1;
  }
  long peer = c.tunnel ? 0 : peerfailures(s.tree, c.peer);
  if (peer >= PEER_LOCKOUT) {
    say(c, kPeerLocked);
    return -1;
  }
  return guessweight(now, peer, secs, s.lock_secs);
}

// The password of a user who has one: true once it is given. Each answer
// waits first, as long as the wrong passwords already on record say (none:
// not at all). Then the guess is taken: the locks looked at and the guess
// counted as wrong in one step (takeguess), so guesses on other
// connections at the same instant cannot all be checked; and only then is
// the password checked, a right one taking its count back. The wait is the
// same for a right and a wrong password, so its length tells nothing; a
// caller who hangs up during it goes before the password is checked and
// learns nothing; and a right password with no wrong ones before it is
// answered at once. A wrong one is on the disk before its answer is shown,
// and three end the call.
bool askpassword(Conn& c, const ServeOptions& s, int node, Logon* l) {
  Guesser g = guesser(c, s);
  for (int tries = 1; tries <= PASSWORD_TRIES; tries++) {
    say(c, "Password: ");
    std::string pw;
    if (!readline(c, PASSWORD_MAX, true, &pw)) return false;
    long before = failuresonrecord(c, s, *l);
    if (before < 0) return false;
    long wait_ms = answerdelayms(s.password_delay_ms, before);
    if (wait_ms > 0) {
      holdoff(c, wait_ms);
      if (c.gone || nowms() >= c.deadline) return false;
    }
    Account after;
    long peer_failures = 0;
    long long now = static_cast<long long>(time(nullptr));
    GuessVerdict verdict = takeguess(s.tree, l->user, g, now, &after, &peer_failures);
    if (verdict != GUESS_CHECK) {
      // Guesses on other connections locked the account or the address
      // meanwhile, or the count cannot be kept: this one is not checked.
      say(c, verdict == GUESS_ACCOUNT_LOCKED ? kAccountLocked
             : verdict == GUESS_PEER_LOCKED  ? kPeerLocked
                                             : "Sorry, the user file cannot be had just now.\r\n");
      logf("node %d: a password for %s (user #%u) from %s was not checked: %s", node,
           l->name.c_str(), l->user, c.peer.c_str(),
           verdict == GUESS_ACCOUNT_LOCKED ? "the account is locked"
           : verdict == GUESS_PEER_LOCKED  ? "the address is locked out"
                                           : "the count of wrong passwords cannot be kept");
      return false;
    }
    if (checkpassword(pw, after.hash)) {
      rightguess(s.tree, l->user, g);
      return true;
    }
    long account_failures = after.failures;
    if (c.tunnel)
      logf(
          "node %d: a wrong password for %s (user #%u) from %s, a tunnel (%ld in a row for the "
          "user)",
          node, l->name.c_str(), l->user, c.peer.c_str(), account_failures);
    else
      logf(
          "node %d: a wrong password for %s (user #%u) from %s (%ld in a row for the user, %ld "
          "from the address)",
          node, l->name.c_str(), l->user, c.peer.c_str(), account_failures, peer_failures);
    bool account_locked = accountlocked(after, now, s.lock_secs);
    if (account_locked)
      logf(
          "node %d: %s (user #%u) is locked out after %ld wrong passwords from more than one "
          "address, for %ld minutes after the last; mindlot-host unlock lifts it sooner",
          node, l->name.c_str(), l->user, account_failures, s.lock_secs / 60);
    if (peer_failures >= PEER_LOCKOUT)
      logf(
          "node %d: %s is locked out for %ld minutes after %ld wrong passwords; mindlot-host "
          "unlock lifts it sooner",
          node, c.peer.c_str(), PEER_FORGET_SECS / 60, peer_failures);
    say(c, "Wrong password.\r\n");
    const char* end = account_locked                  ? kAccountLocked
                      : peer_failures >= PEER_LOCKOUT ? kPeerLocked
                                                      : nullptr;
    if (end) {
      say(c, end);
      return false;
    }
  }
  say(c, "Too many wrong passwords.\r\n");
  return false;
}

// Makes the logon the caller has completed take effect: a new user is
// created now, a first password kept. The user's number, or 0 after the
// caller has been told why not.
uint16_t completelogon(Conn& c, const ServeOptions& s, Logon& l, bool* created) {
  *created = false;
  if (l.user == 0) {
    Account fresh;
    fresh.hash = l.hash;
    l.user = adduser(s.tree, l.name, fresh, created);
    if (l.user == 0) {
      say(c, "Sorry, the user file cannot be had just now.\r\n");
      return 0;
    }
    if (!*created) {
      say(c, "Sorry, someone else has just taken that name.\r\n");
      return 0;
    }
    return l.user;  // with its password
  }
  if (l.hash.empty()) return l.user;
  // Kept only while the user still has none: two first logons at once
  // must not both choose.
  bool set = changeaccount(s.tree, l.user, [&](Account& a) {
    if (!a.hash.empty()) return false;
    a.hash = l.hash;
    return true;
  });
  if (!set) {
    say(c, "Sorry, the password could not be kept just now.\r\n");
    return 0;
  }
  return l.user;
}

// The greeting and the first name prompt, sent at once as far as the
// socket takes them. The server says them before it forks the connection's
// process, so a caller in a crowd sees the prompt without waiting for that
// process to be given a processor; the checks before the name is taken
// (the node's last credits, the address's lockout) follow in that process.
void greet(Conn& c, const ServeOptions& s, int node) {
  char hello[120];
  snprintf(hello, sizeof hello, "\r\nMindlot host, node %d of %d.\r\n\r\nYour name: ", node,
           s.tree.nodes);
  say(c, hello);
  c.greeted = true;
  ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) c.out.erase(0, static_cast<size_t>(n));
}

// The logon: the caller's user number and terminal, 0 when the caller went
// or may not log on.
uint16_t logon(Conn& c, const ServeOptions& s, int node, Caller* caller) {
  if (!c.greeted) greet(c, s, node);
  long peer_failures = c.tunnel ? 0 : peerfailures(s.tree, c.peer);
  if (peer_failures >= PEER_LOCKOUT) {
    say(c, std::string("\r\n") + kPeerLocked);
    logf("node %d: %s is locked out (%ld wrong passwords within %ld minutes); refused", node,
         c.peer.c_str(), peer_failures, PEER_FORGET_SECS / 60);
    return 0;
  }
  Logon l;
  // The name has a shorter deadline of its own: a caller who gives none
  // holds the node, and a slot of the address's logons, only that long.
  long logon_end = c.deadline;
  c.deadline = std::min(logon_end, c.started + s.name_secs * 1000);
  for (int tries = 0;; tries++) {
    if (tries == 5) return 0;
    if (tries > 0) say(c, "\r\nYour name: ");
    std::string typed;
    if (!readline(c, NAME_TYPED_MAX, false, &typed)) {
      c.name_late = c.deadline < logon_end && nowms() >= c.deadline;
      return 0;
    }
    const char* why = nullptr;
    if (normalname(typed, &l.name, &why)) break;
    if (!typed.empty()) say(c, std::string(why) + "\r\n");
  }
  c.deadline = logon_end;
  l.user = finduser(s.tree, l.name);
  if (l.user != 0) l.name = usernamefor(s.tree, l.user);  // as it was first given
  Account a;
  bool whole = false;
  if (l.user != 0 && !getaccount(s.tree, l.user, &a, &whole)) {
    say(c, "Sorry, the user file cannot be had just now.\r\n");
    return 0;
  }
  // A user of NAME.DAT without an account record: the account file is
  // damaged, and a first logon would give the account to whoever typed
  // the name.
  if (l.user != 0 && !whole) {
    say(c, "Sorry, your account cannot be had; the sysop has been told.\r\n");
    std::string why;
    damagedaccount(s.tree, l.user, l.name, &why);
    logf("node %d: %s; a caller from %s was refused", node, why.c_str(), c.peer.c_str());
    return 0;
  }
  if (l.user == 0) {
    if (usercount(s.tree) >= MAX_USERS) {
      say(c, "Sorry, this host has as many users as it can hold; no new user can join.\r\n");
      logf("node %d: a new caller was turned away: the user file is full", node);
      return 0;
    }
    say(c, "A new user.\r\n");
    if (!choosepassword(c, &l)) return 0;
  } else if (!a.hash.empty()) {
    if (accountlocked(a, static_cast<long long>(time(nullptr)), s.lock_secs)) {
      say(c, kAccountLocked);
      logf("node %d: %s (user #%u) is locked out; a caller from %s was refused", node,
           l.name.c_str(), l.user, c.peer.c_str());
      return 0;
    }
    if (!askpassword(c, s, node, &l)) return 0;
  } else if (a.level >= SYSOP_LEVEL) {
    // A sysop's account is never given to whoever calls first.
    say(c,
        "This account has no password yet; the sysop gives it one with mindlot-host "
        "passwd.\r\n");
    return 0;
  } else {
    say(c, "This is your first logon here.\r\n");
    if (!choosepassword(c, &l)) return 0;
  }
  say(c, "\r\nTerminal: (A)NSI colour, (M)onochrome ANSI or (N)o ANSI? [A] ");
  char ansi = 0;
  while (!ansi) {
    int k = getkey(c);
    if (k < 0) return 0;
    char up = static_cast<char>(k & ~0x20);
    if (k == '\r' || up == 'A' || up == 'Y')
      ansi = 'Y';
    else if (up == 'M')
      ansi = 'M';
    else if (up == 'N')
      ansi = 'N';
    else
      continue;
    say(c, std::string(1, k == '\r' ? 'A' : up) + "\r\n");
  }
  bool created;
  if (completelogon(c, s, l, &created) == 0) return 0;
  *caller = callerfor(s.tree, l.user);
  caller->ansi = ansi;
  char line[120];
  snprintf(line, sizeof line,
           created ? "Welcome, %s! You are new user #%u.\r\n" : "Welcome back, %s (user #%u).\r\n",
           caller->name.c_str(), l.user);
  say(c, line);
  return l.user;
}

// The relay's ends on the caller's side: telnet on the socket.
bool fromtelnet(void* ctx, const char* p, size_t n, std::string* keys, std::string* out) {
  Conn& c = *static_cast<Conn*>(ctx);
  c.sink = out;
  telnet_recv(c.tn, p, n);
  c.sink = &c.out;
  keys->append(c.keys);
  c.keys.clear();
  return !c.gone;
}

void totelnet(void* ctx, const char* p, size_t n, std::string* out) {
  Conn& c = *static_cast<Conn*>(ctx);
  c.sink = out;
  telnet_send(c.tn, p, n);
  c.sink = &c.out;
}

void onstop(int) {
  stop_requested = 1;
  relay_stop = 1;
}

// Lets the caller who logged on play the door on the node: the hand-off
// from the host to the door, and back. Returns the door's exit code; sets
// c.gone when the caller went first and *stalled when they were dropped
// for taking no output.
int handoff(Conn& c, const ServeOptions& s, int node, bool* stalled) {
  *stalled = false;
  if (s.socket) {
    // The door speaks to the caller itself: what the logon still has for
    // the caller goes first, and the connection's telnet state stays here.
    // The logon read nothing past its last key but for the NUL or LF that
    // may complete an Enter, which would reach the door as a key of its own.
    pump(c, false, nowms() + 5000);
    char next;
    if (c.last_cr && recv(c.fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1 &&
        (next == 0 || next == '\n'))
      recv(c.fd, &next, 1, MSG_DONTWAIT);
    int code = runonsocket(s.tree, node, s.door, s.utf8, c.fd, s.stall_secs);
    // A door hung up ends as after a game; the socket tells which it was.
    // A door that met the stall limit says so with its exit code: the
    // caller takes nothing, so nothing more is sent.
    struct pollfd p = {c.fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) c.gone = true;
    if (code == STALL_EXIT) *stalled = c.gone = true;
    return code;
  }
  RelayEnds ends = {c.fd, c.fd,   fromtelnet, totelnet,
                    &c,   c.keys, c.out,      static_cast<int>(s.stall_secs * 1000),
                    false};
  c.keys.clear();
  c.out.clear();
  bool dropped = false;
  int code = runrelayed(s.tree, node, s.door, s.utf8, c.rows, c.cols, ends, &dropped);
  c.out.swap(ends.pending);
  c.gone |= dropped;
  *stalled = ends.stalled;
  return code;
}

// Ends the connection: what is left for the caller gets a short while to go.
void hangup(Conn& c, long wait_ms) {
  pump(c, false, nowms() + wait_ms);
  shutdown(c.fd, SHUT_WR);
  telnet_free(c.tn);
  close(c.fd);
}

// Starts the telnet side of a new connection: the socket non-blocking, the
// options offered, the logon's deadline set.
void openconn(Conn& c, int fd, const ServeOptions& s) {
  sigprocmask(SIG_SETMASK, nullptr, &c.waiting);
  sigdelset(&c.waiting, SIGTERM);
  sigdelset(&c.waiting, SIGHUP);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  c.fd = fd;
  c.peer = peername(fd);
  c.exact = s.socket;
  c.sink = &c.out;
  c.started = nowms();
  c.deadline = c.started + s.logon_secs * 1000;
  c.tn = telnet_init(kTelnetOptions, onevent, 0, &c);
  telnet_negotiate(c.tn, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(c.tn, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(c.tn, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(c.tn, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(c.tn, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(c.tn, TELNET_DO, TELNET_TELOPT_NAWS);
}

// One caller, from the logon to the end of the door, on the connection c
// that the server has opened and greeted. Exits 0 once the node has been
// freed.
int callersession(int fd, const ServeOptions& s, int node, VisitLock& lock, LogonSlot& slot,
                  Conn& c) {
  signal(SIGCHLD, SIG_DFL);
  signal(SIGINT, SIG_IGN);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onstop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  sigprocmask(SIG_BLOCK, &stops, nullptr);  // let through only while waiting

  int on = 1, idle = 60, interval = 10, count = 6;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  const long kByeMs = 2000;  // the last words' time to reach a caller

  std::string note;
  bool settled = settlecredits(s.tree, node, &note);
  if (!note.empty()) logf("%s", note.c_str());
  if (!settled) {
    say(c, "\r\nSorry, this node cannot take a call just now. Please call again later.\r\n");
    releasenode(s.tree, node);
    lock.release();
    hangup(c, kByeMs);
    return 0;
  }
  Caller caller;
  uint16_t user = logon(c, s, node, &caller);
  slot.release();  // the logon is over, however it went
  if (user == 0) {
    releasenode(s.tree, node);
    lock.release();
    bool late = nowms() >= c.deadline;
    logf("node %d: the caller left at the logon prompt (%s%s)", node, c.peer.c_str(),
         c.name_late ? "; the time to give a name was up"
         : late      ? "; the time to log on was up"
                     : "");
    if (late) {
      c.gone = false;
      say(c, "\r\nThe time to log on is up.\r\n");
    }
    hangup(c, c.gone ? 0 : kByeMs);
    return 0;
  }
  caller.rows = c.rows;
  caller.time_secs = s.minutes * 60;
  caller.drop = s.drop;
  if (s.socket) caller.socket = fd;
  if (!beginvisit(s.tree, node, caller, TELNET_RATE)) {
    say(c, "Sorry, the door cannot be started just now.\r\n");
    releasenode(s.tree, node);
    lock.release();
    hangup(c, kByeMs);
    return 0;
  }
  logf("node %d: %s (user #%u) plays", node, caller.name.c_str(), user);
  bool stalled = false;
  int code = handoff(c, s, node, &stalled);
  std::string paid = endvisit(s.tree, node, caller);
  lock.release();
  std::string why = stalled
                        ? " (took no output for " + std::to_string(s.stall_secs) + " s; dropped)"
                    : c.gone ? " (connection dropped)"
                             : "";
  // A dropped caller's door was hung up: its exit code then tells only how
  // it took that, not how the game went.
  char ended[96];
  if (c.gone || stalled)
    snprintf(ended, sizeof ended, "the door was hung up (exit code %d)", code);
  else
    snprintf(ended, sizeof ended, "the door ended with exit code %d (%s)", code, exitmeaning(code));
  logf("node %d: %s left%s; %s. %s", node, caller.name.c_str(), why.c_str(), ended, paid.c_str());
  if (!c.gone)
    say(c, (caller.ansi == 'N' ? "\r\n" : "\x1b[0m\r\n") + paid + "\r\nThanks for calling!\r\n");
  hangup(c, c.gone ? 0 : kByeMs);
  return 0;
}

}  // namespace

uint16_t telnetlogon(int fd, const Tree& t, int node, Caller* caller) {
  ServeOptions s;
  s.tree = t;
  s.logon_secs = 1;
  s.password_delay_ms = 0;
  Conn c;
  openconn(c, fd, s);
  uint16_t user = logon(c, s, node, caller);
  caller->rows = c.rows;
  pump(c, false, nowms() + 100);
  telnet_free(c.tn);
  return user;
}

namespace {

void onsignal(int sig) {
  if (sig != SIGCHLD) stop_requested = 1;
  int saved = errno;
  ssize_t n = write(wake_pipe[1], "x", 1);
  (void)n;
  errno = saved;
}

// Frees the nodes of connection processes that ended without doing so;
// an acceptor that ended is taken from acceptors.
void reap(const Tree& t, std::map<pid_t, int>& children, std::vector<pid_t>& acceptors) {
  int st;
  pid_t pid;
  while ((pid = waitpid(-1, &st, WNOHANG)) > 0) {
    auto other = std::find(acceptors.begin(), acceptors.end(), pid);
    if (other != acceptors.end()) {
      acceptors.erase(other);
      if (!stop_requested) logf("an acceptor process ended; the others take the callers");
      continue;
    }
    auto it = children.find(pid);
    if (it == children.end()) continue;
    // A node whose lock is held again has a new caller by now.
    if ((!WIFEXITED(st) || WEXITSTATUS(st) != 0) && !visitalive(t, it->second)) {
      releasenode(t, it->second);
      logf("node %d: its connection process failed; the node is free again", it->second);
    }
    children.erase(it);
  }
}

// A list of addresses, ADDR[,ADDR...], each as the server writes it;
// false after the message when one is none.
bool addresslist(const std::string& text, const char* what, std::vector<std::string>* list) {
  for (size_t at = 0; at < text.size();) {
    size_t comma = std::min(text.find(',', at), text.size());
    std::string one = text.substr(at, comma - at);
    unsigned char bytes[16];
    char back[INET6_ADDRSTRLEN];
    int family = one.find(':') == std::string::npos ? AF_INET : AF_INET6;
    if (inet_pton(family, one.c_str(), bytes) != 1 ||
        !inet_ntop(family, bytes, back, sizeof back)) {
      failf("%s: \"%s\" is not an IP address", what, one.c_str());
      return false;
    }
    list->push_back(back);
    at = comma + 1;
  }
  return true;
}

int listenon(const std::string& addr, long port, unsigned* bound) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in sin;
  memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof sin;
  if (inet_pton(AF_INET, addr.c_str(), &sin.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
    close(fd);
    return -1;
  }
  *bound = ntohs(sin.sin_port);
  return fd;
}

// The callers an acceptor turned away from one address since it last
// logged one.
struct TurnedAway {
  long logged_ms = 0;
  long since = 0;
};
constexpr long TURNED_AWAY_LOG_MS = 10000;  // one line per address this often at most

// Whether the caller turned away from addr is to be logged: at most one
// line per address every TURNED_AWAY_LOG_MS, telling how many went
// unlogged before it in *more, so that an address that connects again and
// again as fast as it is turned away cannot fill the log (or stop the
// server behind a log it writes faster than it is read).
bool turnedaway(std::map<std::string, TurnedAway>& turned, const std::string& addr, long* more) {
  if (turned.size() > 4096) turned.clear();  // a bound on what a crowd of addresses can make
  TurnedAway& t = turned[addr];
  long now = nowms();
  if (t.logged_ms != 0 && now - t.logged_ms < TURNED_AWAY_LOG_MS) {
    t.since++;
    return false;
  }
  *more = t.since;
  t = TurnedAway{now, 0};
  return true;
}

// One acceptor: takes the callers that come, each to a node and a process
// of its own, until a stop signal; then hangs up its connections' doors
// and frees their nodes. The server runs ACCEPTORS of them on the one
// listening socket, so that a crowd of callers at once is taken on that
// many processors: a connection's claim of a node, its greeting and its
// fork cost the accepting process a few tenths of a millisecond, which one
// process alone made the 255th caller of a crowd wait 255 times. The first acceptor
// (the server's own process) also stops the others, given in others, and
// waits for them.
void acceptcalls(int lfd, const ServeOptions& s, std::vector<pid_t> others) {
  std::map<pid_t, int> children;
  std::map<std::string, TurnedAway> turned;
  while (!stop_requested) {
    struct pollfd p[2] = {{lfd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) break;
    char drain[64];
    while (read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
    reap(s.tree, children, others);
    if (stop_requested || !(p[0].revents & POLLIN)) continue;
    // Everyone who is waiting is taken at once: a burst of callers fills
    // the backlog between two polls.
    for (;;) {
      int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      std::string peer = peername(fd);
      if (listed(s.proxies, peer) && !readproxyline(fd, &peer)) {
        logf("a connection from the proxy %s sent no PROXY line; refused", peer.c_str());
        close(fd);
        continue;
      }
      // A caller's logons at once are limited before a node is taken, so
      // the ones past the limit never hold one.
      bool tunnel = listed(s.tunnels, peer);
      LogonSlot slot;
      if (!tunnel && slot.take(s.tree, peer, s.salt, s.address_logons) == 0) {
        const char full[] =
            "\r\nToo many logons from your address are in progress. Please call again "
            "later.\r\n";
        send(fd, full, sizeof full - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        long more = 0;
        if (turnedaway(turned, peer, &more))
          logf(
              "a caller from %s was turned away: %ld logons from that address are in "
              "progress%s",
              peer.c_str(), s.address_logons,
              more ? (" (and " + std::to_string(more) + " more since its last such line)").c_str()
                   : "");
        continue;
      }
      VisitLock lock;
      int node = claimnode(s.tree, 0, &lock);
      if (node == 0) {
        const char busy[] = "\r\nAll nodes are busy. Please call again later.\r\n";
        send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        logf("a caller from %s found every node busy", peer.c_str());
        continue;
      }
      Conn c;
      openconn(c, fd, s);
      c.peer = peer;
      c.tunnel = tunnel;
      greet(c, s, node);
      pid_t pid = fork();
      if (pid == 0) {
        close(lfd);
        close(wake_pipe[0]);
        close(wake_pipe[1]);
        _exit(callersession(fd, s, node, lock, slot, c));
      }
      telnet_free(c.tn);
      lock.handover();
      slot.handover();
      close(fd);
      if (pid < 0) {
        releasenode(s.tree, node);
        continue;
      }
      children[pid] = node;
    }
  }

  // Each connection process hangs its door up and frees its node; the
  // other acceptors stop theirs meanwhile.
  for (pid_t pid : others) kill(pid, SIGTERM);
  for (const auto& ch : children) kill(ch.first, SIGTERM);
  long end = nowms() + 30000;  // each door gets 10 seconds to end, then the signals
  while (!children.empty() && nowms() < end) {
    reap(s.tree, children, others);
    struct timespec ts = {0, 50000000};
    nanosleep(&ts, nullptr);
  }
  for (const auto& ch : children) {
    kill(ch.first, SIGKILL);
    waitpid(ch.first, nullptr, 0);
    releasenode(s.tree, ch.second);
  }
  for (pid_t pid : others) waitpid(pid, nullptr, 0);
}

}  // namespace

int cmdserve(int argc, char** argv) {
  Args a = parseargs(argc, argv, {"utf8", "socket"});
  if (a.help) {
    fputs(kHelp, stdout);
    return HOST_OK;
  }
  ServeOptions s;
  long port = 2323;
  if (!a.ok || a.words.size() != 1 ||
      !numberarg(option(a, "port", "2323"), "--port", 0, 65535, &port) ||
      !numberarg(option(a, "time", "60"), "--time", 1, 1092, &s.minutes) ||
      !numberarg(option(a, "logon", "120"), "--logon", 1, 3600, &s.logon_secs) ||
      !numberarg(option(a, "stall", "60"), "--stall", 1, 3600, &s.stall_secs) ||
      !numberarg(option(a, "name-time", "30"), "--name-time", 1, 3600, &s.name_secs) ||
      !numberarg(option(a, "address-logons", "3"), "--address-logons", 0, ADDRESS_LOGONS_MAX,
                 &s.address_logons) ||
      !numberarg(option(a, "lock", "60"), "--lock", 1, 525600, &s.lock_secs) ||
      !addresslist(option(a, "proxy", ""), "--proxy", &s.proxies) ||
      !addresslist(option(a, "tunnel", ""), "--tunnel", &s.tunnels)) {
    fputs(kHelp, stderr);
    return HOST_USAGE;
  }
  s.lock_secs *= 60;
  s.utf8 = hasoption(a, "utf8");
  s.socket = hasoption(a, "socket");
  if (getrandom(&s.salt, sizeof s.salt, 0) != static_cast<ssize_t>(sizeof s.salt))
    s.salt = static_cast<uint32_t>(nowms());
  if (!dropkindarg(option(a, "drop", "xtrn"), &s.drop)) return HOST_USAGE;
  if (!opentree(a.words[0], &s.tree)) return HOST_FAILED;
  s.door = doorbinary(option(a, "door", ""));
  if (s.door.empty()) return HOST_FAILED;
  std::string addr = option(a, "bind", "127.0.0.1");
  unsigned bound = 0;
  int lfd = listenon(addr, port, &bound);
  if (lfd < 0) {
    failf("cannot listen on %s:%ld: %s", addr.c_str(), port, strerror(errno));
    return HOST_FAILED;
  }
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return HOST_FAILED;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onsignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::vector<int> freed;
  freeorphans(s.tree, &freed);
  for (int n : freed) logf("node %d: freed; the connection that had it no longer exists", n);
  logf("Serving %s on %s:%u with %d node%s%s; stop with Ctrl-C.", s.tree.root.c_str(), addr.c_str(),
       bound, s.tree.nodes, s.tree.nodes == 1 ? "" : "s", s.utf8 ? " (UTF-8)" : "");

  // The other acceptors, each with a wake pipe of its own made before the
  // stop signals may reach it.
  std::vector<pid_t> acceptors;
  sigset_t held, before;
  sigemptyset(&held);
  for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
  pid_t server = getpid();
  for (int i = 1; i < ACCEPTORS; i++) {
    sigprocmask(SIG_BLOCK, &held, &before);
    pid_t pid = fork();
    if (pid == 0) {
      close(wake_pipe[0]);
      close(wake_pipe[1]);
      if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) _exit(HOST_FAILED);
      // A server that is killed takes its acceptors with it, so nothing
      // listens on once it is gone; their connections, as its own, play on.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != server) _exit(HOST_OK);
      sigprocmask(SIG_SETMASK, &before, nullptr);
      acceptcalls(lfd, s, {});
      _exit(HOST_OK);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid > 0) acceptors.push_back(pid);
  }
  acceptcalls(lfd, s, acceptors);
  logf("Server stopped.");
  return HOST_OK;
}
