// The caller's own connection as the console: a socket that the host hands
// the door (DOOR32.SYS comm type 2 with the descriptor's number), on which
// the door speaks the minimum of the telnet protocol itself. The console of
// console-posix.cc reads and writes the socket in place of standard input
// and output and passes every byte through here; the keys that come out go
// through the same key decoding and hang-up detection as on a terminal.
//
// Read from the caller:
//   IAC IAC                   a data byte 0xFF
//   IAC WILL/WONT/DO/DONT x   a negotiation: answered by the table below
//   IAC SB NAWS w w h h IAC SE
//                             the caller's window size: kept (its rows page
//                             the door's output where the drop file has
//                             none), and each later one passed on
//   IAC SB ... IAC SE         any other subnegotiation (terminal type ...):
//                             consumed whole
//   IAC DO/DONT BINARY        whether the caller takes the door's output as
//                             binary: until it has said DO, a CR goes out
//                             as CR NUL
//   IAC x                     any other command (NOP, AYT, GA, BRK ...):
//                             consumed
//   IAC SB COMPRESS2 ... IAC SE
//                             consumed like any other subnegotiation: the
//                             parser would take the bytes after it as a
//                             compressed stream, which the door never
//                             offered and whose keys could outgrow the
//                             read they came in, so the option's byte is
//                             changed to BINARY's before the parser sees
//                             it. A malformed command can still leave the
//                             parser expecting one where this scan does
//                             not; what it inflates then is dropped, never
//                             taken as keys.
//   CR NUL, CR LF             one Enter: the CR alone, also when the NUL or
//                             LF arrives in a later read
// Everything else is data, taken as the caller's keys.
//
// Written to the caller:
//   IAC WILL ECHO, IAC WILL SGA, IAC DO SGA, IAC WILL BINARY, IAC DO BINARY,
//   IAC DO NAWS               once, when the console starts: the door echoes,
//                             sends a character at a time, sends code page
//                             437 bytes unchanged and asks for the window
//                             size (osrows waits a moment for it). A host
//                             that has already agreed these with the caller
//                             gets no further answer, since both ends keep
//                             the state of each option (the Q method), so
//                             the offers never loop; some clients send their
//                             window size again all the same.
//   IAC WONT x, IAC DONT x    the answer to an option the door does not do
//   IAC IAC                   each 0xFF byte of the door's own output
//                             (telnetencode, as console-posix.cc buffers it)
//   CR NUL                    a CR of the door's output that no LF follows,
//                             while the caller has not agreed to BINARY: a
//                             bare CR is not allowed in the network virtual
//                             terminal's stream (telnetencode again, with
//                             telnetclosecr when the CR is the last byte). A
//                             host that agreed BINARY before it handed the
//                             socket over gets no answer to the door's
//                             offer, and so gets the NULs too, which a
//                             terminal shows as nothing.
//
// The telnet parser and option state are libtelnet's. It serves a caller's
// socket alone, so the door does not link it: the first socket console
// opens it (by its soname, MINDLOT_TELNET_LIB) and its four calls go
// through a table, and a door on a terminal or a pipe never loads it, nor
// the zlib it was built with.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>

// libtelnet.h uses size_t without including the header that defines it.
// clang-format off
#include <cstddef>
#include <libtelnet.h>
// clang-format on

#include "platform/platform.h"

namespace {

// libtelnet's calls, once it is loaded.
struct TelnetCalls {
  bool tried;
  telnet_t* (*init)(const telnet_telopt_t* telopts, telnet_event_handler_t eh, unsigned char flags,
                    void* user_data);
  void (*free)(telnet_t* telnet);
  void (*recv)(telnet_t* telnet, const char* buffer, size_t size);
  void (*negotiate)(telnet_t* telnet, unsigned char cmd, unsigned char opt);
};
TelnetCalls calls;

template <typename F>
bool lookup(void* lib, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(lib, name));
  return *f != nullptr;
}

}  // namespace

bool telnetload() {
  if (calls.tried) return calls.init != nullptr;
  calls.tried = true;
  // A process that links the library (the host tool, the tests) finds it
  // loaded already.
  void* lib = dlopen(MINDLOT_TELNET_LIB, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  if (!lookup(lib, "telnet_init", &calls.init) || !lookup(lib, "telnet_free", &calls.free) ||
      !lookup(lib, "telnet_recv", &calls.recv) ||
      !lookup(lib, "telnet_negotiate", &calls.negotiate)) {
    calls.init = nullptr;
    return false;
  }
  return true;
}

const char* telnetlibname() {
  return MINDLOT_TELNET_LIB;
}

const telnet_telopt_t kTelnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

namespace {

// Data bytes of one telnetrecv, appended in order; a CR NUL or CR LF pair
// leaves its CR alone. Never more than the chunk's own bytes are kept.
void ondata(TelnetFilter& t, const char* p, size_t n) {
  if (t.inflating) return;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    bool after_cr = t.last_cr;
    t.last_cr = c == '\r';
    if (after_cr && (c == 0 || c == '\n')) continue;
    if (t.data_len < t.data_room) t.data[t.data_len++] = c;
  }
}

// Two commands are looked for in the bytes as they come, with IAC IAC a
// data byte, split across reads or not:
//   IAC WONT NAWS   libtelnet keeps a refusal of what it asked for to itself
//                   (a WONT for its DO only changes the option's state, with
//                   no event)
//   IAC SB COMPRESS2
//                   made IAC SB BINARY, a subnegotiation nobody acts on, so
//                   the parser never starts to inflate what follows. An IAC
//                   SB inside a subnegotiation starts a new one there too.
enum : uint8_t { SCAN_DATA, SCAN_IAC, SCAN_WONT, SCAN_SB };
void scancommands(TelnetFilter& t, unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (t.scan == SCAN_WONT && p[i] == TELNET_TELOPT_NAWS) t.naws_refused = true;
    if (t.scan == SCAN_SB && p[i] == TELNET_TELOPT_COMPRESS2) p[i] = TELNET_TELOPT_BINARY;
    if (t.scan == SCAN_IAC && p[i] == TELNET_WONT)
      t.scan = SCAN_WONT;
    else if (t.scan == SCAN_IAC && p[i] == TELNET_SB)
      t.scan = SCAN_SB;
    else
      t.scan = t.scan == SCAN_DATA && p[i] == TELNET_IAC ? SCAN_IAC : SCAN_DATA;
  }
}

void onevent(telnet_t*, telnet_event_t* ev, void* ctx) {
  TelnetFilter& t = *static_cast<TelnetFilter*>(ctx);
  if (ev->type == TELNET_EV_DATA)
    ondata(t, ev->data.buffer, ev->data.size);
  else if (ev->type == TELNET_EV_SEND && t.send)
    t.send(ev->data.buffer, ev->data.size);
  else if (ev->type == TELNET_EV_COMPRESS)
    t.inflated |= t.inflating = ev->compress.state != 0;
  else if ((ev->type == TELNET_EV_DO || ev->type == TELNET_EV_DONT) &&
           ev->neg.telopt == TELNET_TELOPT_BINARY)
    t.binary = ev->type == TELNET_EV_DO;
  else if (ev->type == TELNET_EV_SUBNEGOTIATION && ev->sub.telopt == TELNET_TELOPT_NAWS &&
           ev->sub.size >= 4) {
    auto b = reinterpret_cast<const unsigned char*>(ev->sub.buffer);
    t.cols = static_cast<uint16_t>(b[0] << 8 | b[1]);
    t.rows = static_cast<uint16_t>(b[2] << 8 | b[3]);
    if (t.onrows) t.onrows(t.rows);
  }
}

}  // namespace

uint8_t ossocketkind(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return SOCKET_NONE;
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
    return SOCKET_DATAGRAM;
  len = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening)
    return SOCKET_LISTENING;
  struct sockaddr_storage peer;
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &len) != 0)
    return SOCKET_UNCONNECTED;
  return SOCKET_STREAM;
}

void telnetstart(TelnetFilter& t, void (*send)(const char* p, size_t n)) {
  telnetend(t);
  t.send = send;
  if (!telnetload()) return;
  t.tn = calls.init(kTelnetOptions, onevent, 0, &t);
  if (!t.tn) return;
  calls.negotiate(t.tn, TELNET_WILL, TELNET_TELOPT_ECHO);
  calls.negotiate(t.tn, TELNET_WILL, TELNET_TELOPT_SGA);
  calls.negotiate(t.tn, TELNET_DO, TELNET_TELOPT_SGA);
  calls.negotiate(t.tn, TELNET_WILL, TELNET_TELOPT_BINARY);
  calls.negotiate(t.tn, TELNET_DO, TELNET_TELOPT_BINARY);
  calls.negotiate(t.tn, TELNET_DO, TELNET_TELOPT_NAWS);
}

void telnetend(TelnetFilter& t) {
  if (t.tn) calls.free(t.tn);
  t = TelnetFilter();
}

size_t telnetrecv(TelnetFilter& t, unsigned char* buf, size_t n) {
  size_t kept = 0;
  for (size_t in = 0; in < n;) {
    // A chunk never yields more data than its own bytes, so the data buffer
    // holds it, and the data copied back at kept never reaches input that
    // has not been parsed yet.
    size_t chunk = n - in < sizeof t.data ? n - in : sizeof t.data;
    t.data_len = 0;
    t.data_room = chunk;
    scancommands(t, buf + in, chunk);
    const char* p = reinterpret_cast<const char*>(buf + in);
    if (t.tn)
      calls.recv(t.tn, p, chunk);
    else
      ondata(t, p, chunk);
    memmove(buf + kept, t.data, t.data_len);
    kept += t.data_len;
    in += chunk;
  }
  return kept;
}

size_t telnetencode(TelnetFilter& t, const char* p, size_t n, char* out) {
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    char c = p[i];
    if (t.cr_open && c != '\n' && !t.binary) out[k++] = 0;
    out[k++] = c;
    if (c == '\xff') out[k++] = c;
    t.cr_open = c == '\r';
  }
  return k;
}

size_t telnetclosecr(TelnetFilter& t, char* out) {
  bool open = t.cr_open && !t.binary;
  t.cr_open = false;
  if (open) *out = 0;
  return open ? 1 : 0;
}
