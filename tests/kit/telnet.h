// The telnet side of end-to-end tests: a caller that connects to the host's
// server on 127.0.0.1, speaks the telnet protocol through libtelnet (it
// agrees to the server's echo, go-ahead suppression and binary mode, and
// reports its window size when asked), and renders what it receives on a
// libvterm screen, so tests assert what a caller's terminal shows; and the
// server itself, run on a pseudo-terminal with an ephemeral port; and the
// steps tests take through it: a logon, the answers, a node freed again.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/pty.h"

struct HostTree;
struct telnet_t;
union telnet_event_t;

// Binds the socket to the source address from, when one is given.
bool fromaddress(int fd, const char* from);
// A socket listening on 127.0.0.1 at a port the kernel picks, for a door
// to connect to (--connect): its descriptor, and "127.0.0.1:PORT" in
// *address; -1 on failure.
int listenlocal(std::string* address);
// How often needle occurs in hay.
size_t occurrences(const std::string& hay, const std::string& needle);
// Reads the program's output until its raw bytes hold needle n times.
bool waitcount(Terminal& t, const std::string& needle, size_t n, int timeout_ms = 10000);

struct TelnetCaller {
  explicit TelnetCaller(int rows = 24, int cols = 80, bool naws = true);
  ~TelnetCaller();
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  // From the address from (one of 127/8 that the loopback takes) when
  // given, as callers from elsewhere connect.
  bool connect(int port, const char* from = nullptr);
  // Keys, with IAC doubled as telnet data.
  void type(const std::string& keys);
  // Bytes as they stand: telnet commands of the test's own.
  void sendraw(const std::string& bytes);
  // Reads until the screen shows text (or the data received holds it).
  bool waitfor(const std::string& text, int timeout_ms = 10000);
  // Reads until the data received holds needle n times.
  bool waitcount(const std::string& needle, size_t n, int timeout_ms = 10000);
  // Reads until the server closes the connection.
  bool waitclosed(int timeout_ms = 10000);
  void pump(int ms);
  // Drops the connection.
  void close();

  Terminal screen;  // the caller's screen; screen.raw holds the data received
  std::vector<std::pair<int, int>> heard;  // negotiations received: (WILL/WONT/DO/DONT, option)
  bool closed = false;

 private:
  static void onevent(telnet_t* tn, telnet_event_t* ev, void* self);
  bool readsome(int timeout_ms);
  int fd_ = -1;
  int rows_, cols_;
  telnet_t* tn_ = nullptr;
};

// A caller's first logon at the server's prompts: the name, a password
// chosen and typed again, and the terminal answer. True once all were
// asked for in turn.
bool firstlogon(TelnetCaller& c, const std::string& name, const std::string& password,
                const std::string& terminal);
// A new caller's first logon as name, with the password "secret", up to
// the door's first prompt.
::testing::AssertionResult logon(TelnetCaller& c, const std::string& name,
                                 const std::string& terminal = "a");
// Waits, boundedly, for node n to wait for a call again.
bool nodewaits(const HostTree& tree, int n, int timeout_ms = 20000);

// mindlot-host serve on a host tree, listening on an ephemeral port.
struct HostServer {
  Terminal log{40, 160};  // the server's standard output
  int port = 0;
  bool start(const std::string& host_bin, const std::string& root,
             const std::vector<std::string>& extra = {});
  // Asks the server to stop and waits for it; its exit code.
  int stop();
  ~HostServer();
};

// Types key at the door's question prompts counted from first to last
// (each prompt ends in "uit: "), at each once it has come. A failure names
// the prompt that did not come, with the screen.
::testing::AssertionResult answer(Terminal& t, size_t first, size_t last,
                                  const std::string& key = "1");
::testing::AssertionResult answer(TelnetCaller& c, size_t first, size_t last,
                                  const std::string& key = "1");
