// Fuzzes the telnet logon of mindlot-host serve: any bytes from a caller
// (names, passwords, terminal answers, telnet commands and window sizes)
// end in a logon or a refusal, never read or write out of bounds, and
// make at most one user. The host tree is made again for every input, with
// one user who has a password and one who has none yet.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hosttool.h"

namespace {

void writefile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tree t = [] {
    char tmpl[] = "/tmp/mindlot-fuzz-XXXXXX";
    Tree tree;
    tree.root = mkdtemp(tmpl);
    tree.nodes = 1;
    std::filesystem::create_directories(tree.root + "/ctrl");
    std::filesystem::create_directories(tree.root + "/data/USER");
    writefile(tree.root + "/ctrl/NODE.DAB", std::string(NODE_RECORD_SIZE, '\0'));
    return tree;
  }();
  static std::string hash = [] {
    std::string h;
    if (!hashpassword("secret", &h)) abort();
    return h;
  }();
  std::string names =
      "Sysop" + std::string(20, '\x03') + "\r\n" + "Guest" + std::string(20, '\x03') + "\r\n";
  writefile(datapath(t, "USER/NAME.DAT"), names);
  writefile(datapath(t, "USER/ACCOUNT.DAT"), "0 90 " + hash + "\r\n0 10\r\n");
  // Each input starts without the wrong passwords of the ones before.
  std::filesystem::remove(datapath(t, "USER/LOGONS.DAT"));
  if (size > 65536) return 0;  // more than the socket holds at once
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
  int buf = 1 << 18;
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  if (size > 0 && write(sv[1], data, size) != static_cast<ssize_t>(size)) abort();
  shutdown(sv[1], SHUT_WR);
  Caller caller;
  uint16_t user = telnetlogon(sv[0], t, 1, &caller);
  close(sv[0]);
  close(sv[1]);
  if (user > 3 || usercount(t) > 3) abort();
  return 0;
}
