// Fuzzes the host's relay between a door on a pseudo-terminal and its
// caller, and the stall buffer in between: after a byte of repeats and a
// byte of choices, the input is the door's output, which a stand-in door
// (a shell script in the door directory) writes that many times over. A
// caller who reads gets the output exactly, however the reads split it
// (a screen clear included: the relay adds nothing); a caller who reads nothing is
// dropped once the stall limit has passed, with no more than the relay's
// buffer left unsent, and what did go out followed by what was left is
// the start of that same output. Each input runs through both of the
// relay's loops, the ring's and the ppoll fallback.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzzkit.h"
#include "hosttool.h"

namespace {

constexpr size_t RELAY_OUT_BOUND = 65536 + 2 * 4096;  // the buffer, and one read's growth

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  unsigned repeats = 1 + in.byte() % 64;
  uint8_t choice = in.byte();
  bool reads = !(choice & 1);
  std::string keys = (choice >> 1) ? in.take(choice >> 1) : std::string();  // take(0) is all
  std::string once = in.take();
  HostTree& tree = fuzztree();
  static bool made = [&] {
    tree.write(
        "door/relaydoor",
        "#!/bin/sh\nn=$(cat relay.n)\nwhile [ $n -gt 0 ]; do cat relay.out; n=$((n-1)); done\n");
    return chmod(tree.path("door/relaydoor").c_str(), 0755) == 0;
  }();
  if (!made) abort();
  tree.write("door/relay.out", once);
  tree.write("door/relay.n", std::to_string(repeats));
  std::string out;
  for (unsigned i = 0; i < repeats; i++) out += once;
  const std::string& want = out;

  Tree t;
  t.root = tree.root;
  t.nodes = tree.nodes;
  for (const char* loop : {"ring", "poll"}) {
    setenv(RELAY_ENV, loop, 1);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
    // A caller who reads has room for all of it; one who does not, little.
    int room = reads ? 1 << 22 : 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    if (!keys.empty() &&
        write(sv[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      abort();
    RelayEnds ends = {sv[0],         sv[0], relaykeysasis, relayoutasis, nullptr, std::string(),
                      std::string(), 50,    false};
    bool gone = false;
    int code = runrelayed(t, 1, tree.path("door/relaydoor"), false, 24, 80, ends, &gone);
    shutdown(sv[0], SHUT_WR);
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(sv[0]);
    close(sv[1]);
    if (code < 0) abort();  // the door could not be started
    if (ends.stalled != gone) abort();
    if (!gone) {
      if (code != 0 || got != want || !ends.pending.empty()) abort();
    } else {
      if (reads || ends.pending.size() > RELAY_OUT_BOUND) abort();
      std::string sent = got + ends.pending;
      if (sent.size() > want.size() || want.compare(0, sent.size(), sent) != 0) abort();
    }
  }
  unsetenv(RELAY_ENV);
  return 0;
}
