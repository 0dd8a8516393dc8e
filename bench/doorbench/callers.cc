// Telnet callers: 255 at once to serve, and a key through the relay.
#include "kit.h"

namespace doorbench {

// --- telnet callers -------------------------------------------------------------

// A caller that speaks just enough telnet: it agrees to what the server
// offers, refuses what it asks for except the window size, and answers the
// logon's prompts from a table.
struct Caller {
  int fd = -1;
  std::string data;  // the data received, telnet commands taken out
  std::string name;
  double started = 0, first_byte = -1, name_prompt = -1;
  size_t answered = 0;  // data already matched against the prompts
  bool in = false, closed = false;
  int state = 0;  // telnet parser: 0 data, 1 IAC, 2 option, 3 subnegotiation, 4 IAC in it
  unsigned char cmd = 0;

  void send(const std::string& s) {
    if (fd >= 0 && ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) < 0) {
    }
  }
  void feed(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      unsigned char c = p[i];
      switch (state) {
        case 0:
          if (c == 255)
            state = 1;
          else
            data += static_cast<char>(c);
          break;
        case 1:
          if (c >= 251 && c <= 254) {
            cmd = c;
            state = 2;
          } else if (c == 250) {
            state = 3;
          } else {
            if (c == 255) data += static_cast<char>(c);
            state = 0;
          }
          break;
        case 2: {
          std::string r = "\xff";
          if (cmd == 251) r += '\xfd';                     // WILL: DO
          if (cmd == 252) r += '\xfe';                     // WONT: DONT
          if (cmd == 253) r += c == 31 ? '\xfb' : '\xfc';  // DO: WILL for NAWS only
          if (cmd == 254) r += '\xfc';
          r += static_cast<char>(c);
          if (cmd == 253 && c == 31) r += std::string("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9);
          send(r);
          state = 0;
          break;
        }
        case 3:
          if (c == 255) state = 4;
          break;
        case 4:
          state = c == 240 ? 0 : 3;
          break;
      }
    }
  }
  // Answers the prompts that have shown since the last look.
  void answer() {
    static const std::pair<const char*, const char*> kPrompts[] = {
        {"name:", nullptr},           {"Choose a password", "bench pass 1\r"},
        {"again:", "bench pass 1\r"}, {"Password:", "bench pass 1\r"},
        {"Terminal:", "a"},           {"any key", "a"},
        {kFirstPrompt, nullptr},
    };
    for (;;) {
      size_t best = std::string::npos;
      size_t which = 0;
      for (size_t i = 0; i < sizeof kPrompts / sizeof kPrompts[0]; i++) {
        size_t at = data.find(kPrompts[i].first, answered);
        if (at < best) {
          best = at;
          which = i;
        }
      }
      if (best == std::string::npos) return;
      answered = best + strlen(kPrompts[which].first);
      if (which == 0 && name_prompt < 0) name_prompt = nowms();
      if (strcmp(kPrompts[which].first, kFirstPrompt) == 0) {
        in = true;
        return;
      }
      send(kPrompts[which].second ? kPrompts[which].second : name + "\r");
    }
  }
};

void callers(int n) {
  char tmpl[] = "/tmp/mindlot-serve-XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string tree = root + "/host";
  std::string cmd = host_bin + " init " + tree + " --nodes 255 >/dev/null 2>&1 </dev/null";
  if (system(cmd.c_str()) != 0) {
    rows.push_back({"255 telnet callers at once to serve", "init failed", "-", ""});
    return;
  }
  {
    HostServer server;
    // The callers come from one address here, where a host's come from
    // 255: the limit of logons at once from one address is lifted.
    if (!server.start(host_bin, tree, {"--address-logons", "0"})) {
      rows.push_back({"255 telnet callers at once to serve", "serve did not start", "-", ""});
    } else {
      std::vector<Caller> cs(static_cast<size_t>(n));
      struct sockaddr_in sin;
      memset(&sin, 0, sizeof sin);
      sin.sin_family = AF_INET;
      sin.sin_port = htons(static_cast<uint16_t>(server.port));
      sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      for (int i = 0; i < n; i++) {
        Caller& c = cs[static_cast<size_t>(i)];
        char nm[32];
        snprintf(nm, sizeof nm, "Bench%03d", i + 1);
        c.name = nm;
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        c.started = nowms();
        if (connect(c.fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 &&
            errno != EINPROGRESS) {
          close(c.fd);
          c.fd = -1;
        }
      }
      double end = nowms() + 30000;
      std::vector<struct pollfd> fds(cs.size() + 1);
      for (;;) {
        size_t in = 0, live = 0;
        for (const Caller& c : cs) {
          in += c.in;
          live += c.fd >= 0 && !c.closed;
        }
        if (in + (cs.size() - live) >= cs.size() || nowms() > end) break;
        for (size_t i = 0; i < cs.size(); i++) fds[i] = {cs[i].closed ? -1 : cs[i].fd, POLLIN, 0};
        fds[cs.size()] = {server.log.master, POLLIN, 0};
        poll(fds.data(), fds.size(), 100);
        if (fds[cs.size()].revents) server.log.pump(0);
        for (size_t i = 0; i < cs.size(); i++) {
          if (!fds[i].revents) continue;
          Caller& c = cs[i];
          unsigned char buf[8192];
          ssize_t r = recv(c.fd, buf, sizeof buf, 0);
          if (r <= 0) {
            if (r == 0 || (errno != EAGAIN && errno != EINTR)) c.closed = true;
            continue;
          }
          if (c.first_byte < 0) c.first_byte = nowms();
          c.feed(buf, static_cast<size_t>(r));
          c.answer();
        }
      }
      // A caller is connected once the logon's first prompt shows: the
      // first byte alone (the telnet negotiation) tells a caller nothing,
      // and a server could send it before any of the work of a connection.
      std::vector<double> lat, first;
      size_t in = 0;
      for (const Caller& c : cs) {
        in += c.in;
        if (c.name_prompt >= 0) lat.push_back(c.name_prompt - c.started);
        if (c.first_byte >= 0) first.push_back(c.first_byte - c.started);
      }
      for (Caller& c : cs)
        if (c.fd >= 0) close(c.fd);
      rows.push_back({std::to_string(n) + " telnet callers connecting at once to serve",
                      std::to_string(in) + " play" +
                          fmt("; connect to the name prompt p99 %.1f ms", quantile(lat, 0.99)) +
                          fmt(" (median %.1f ms", quantile(lat, 0.5)) +
                          fmt("; the first byte p99 %.1f ms)", quantile(first, 0.99)),
                      "-", "all play; connect p99 at most 150 ms"});
      for (int i = 0; i < 50; i++) server.log.pump(20);
      server.stop();
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// The processes below pid (its children and theirs).
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> out, todo = {pid};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    std::ifstream in("/proc/" + std::to_string(p) + "/task/" + std::to_string(p) + "/children");
    pid_t c;
    while (in >> c) {
      out.push_back(c);
      todo.push_back(c);
    }
  }
  return out;
}

std::string comm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string s;
  std::getline(in, s);
  return s;
}

// Key to echo through serve, relayed on a pseudo-terminal or on the
// caller's own socket: the time from "n" at the door's first prompt to its
// echo "No" (one key per logon, the only prompt both ways share, since a
// door on a socket has no node file for the message line); and what the
// relay and the door behind it each spend per key of the message line
// (system calls from strace, processor time from schedstat).
void relay() {
  char tmpl[] = "/tmp/mindlot-relay-XXXXXX";
  std::string root = mkdtemp(tmpl);
  std::string tree = root + "/host";
  if (system((host_bin + " init " + tree + " --nodes 4 >/dev/null 2>&1 </dev/null").c_str()) != 0) {
    rows.push_back({"key to echo through serve", "init failed", "-", ""});
    return;
  }
  double median[2] = {-1, -1};
  double relay_calls = -1, door_calls = -1, relay_us = -1, door_us = -1;
  constexpr int kLogons = 10, kKeys = 40, kTraced = 10;
  for (int m = 0; m < 2; m++) {
    HostServer server;
    std::vector<std::string> extra;
    if (m == 1) extra.push_back("--socket");
    if (!server.start(host_bin, tree, extra)) {
      fprintf(stderr, "doorbench: serve did not start:\n%s\n", server.log.text().c_str());
      continue;
    }
    // Another node in use, so that Ctrl-P has someone to write to (once
    // the server has freed the nodes of no connection of its own).
    if (system(
            (host_bin + " node " + tree + " 4 --status inuse --user 1 >/dev/null 2>&1").c_str()) !=
        0)
      fprintf(stderr, "doorbench: node 4 could not be marked in use\n");
    std::vector<double> t;
    for (int i = 0; i < kLogons; i++) {
      TelnetCaller c;
      std::string name = "Relay Caller " + std::to_string(m * kLogons + i);
      if (!c.connect(server.port) || !firstlogon(c, name, "relay pass", "a") ||
          !c.waitfor("instructions (y/N) ?")) {
        fprintf(stderr, "doorbench: %s did not get in:\n%s\n", name.c_str(),
                c.screen.text().c_str());
        continue;
      }
      c.pump(20);
      size_t before = occurrences(c.screen.raw, "No");
      double t0 = nowms();
      c.type("n");
      if (c.waitcount("No", before + 1, 5000))
        t.push_back(nowms() - t0);
      else
        fprintf(stderr, "doorbench: no echo:\n%s\n", c.screen.raw.c_str());
      if (m == 1 || i + 1 < kLogons) {
        c.close();
        for (int w = 0; w < 250; w++) {
          std::ifstream nd(tree + "/ctrl/NODE.DAB", std::ios::binary);
          if (nd.get() == STATUS_WAITING) break;
          sleepms(20);
        }
        continue;
      }
      median[m] = quantile(t, 0.5);
      // The last caller on the relay goes on to the message line.
      c.type("\x10");
      if (!c.waitfor("uit [")) continue;
      c.type("A");
      if (!c.waitfor("Message: ")) continue;
      pid_t door = -1, relay_pid = -1;
      for (pid_t p : descendants(server.log.pid)) {
        if (comm(p) == "mindlot") door = p;
        if (comm(p) == "mindlot-host") relay_pid = p;
      }
      auto key = [&c]() {
        size_t n = occurrences(c.screen.raw, "x");
        c.type("x");
        c.waitcount("x", n + 1, 5000);
      };
      long long d0 = cpuns(door), r0 = cpuns(relay_pid);
      for (int k = 0; k < kKeys; k++) {
        sleepms(2);
        key();
      }
      door_us = static_cast<double>(cpuns(door) - d0) / 1000 / kKeys;
      relay_us = static_cast<double>(cpuns(relay_pid) - r0) / 1000 / kKeys;
      if (have_strace()) {
        char trace[] = "/tmp/mindlot-trace-XXXXXX";
        int fd = mkstemp(trace);
        close(fd);
        Proc st;
        st.start({"/usr/bin/strace", "-qq", "-f", "-o", trace, "-p", std::to_string(door), "-p",
                  std::to_string(relay_pid)},
                 root);
        sleepms(500);  // attached
        for (int k = 0; k < kTraced; k++) {
          sleepms(5);
          key();
        }
        sleepms(100);
        kill(st.pid, SIGINT);
        st.end();
        std::ifstream in(trace);
        std::string l;
        long dn = 0, rn = 0;
        bool counting = false;
        while (std::getline(in, l)) {
          size_t sp = l.find(' ');
          if (sp == std::string::npos) continue;
          pid_t who = atoi(l.c_str());
          std::string call = l.substr(sp + 1);
          while (!call.empty() && call[0] == ' ') call.erase(0, 1);
          if (call.rfind("+++", 0) == 0 || call.rfind("---", 0) == 0 ||
              call.find('(') == std::string::npos || call.rfind("<...", 0) == 0)
            continue;
          // From the relay's first call that carries a key on (its read of
          // the socket on the ppoll loop; on the ring, which reads in the
          // kernel, its write of the key to the door): each key's whole
          // round.
          if (!counting && who == relay_pid && call.find("\"x\"") != std::string::npos)
            counting = true;
          if (counting) (who == door ? dn : rn)++;
        }
        unlink(trace);
        door_calls = static_cast<double>(dn) / kTraced;
        relay_calls = static_cast<double>(rn) / kTraced;
      }
      c.close();
    }
    if (median[m] < 0) median[m] = quantile(t, 0.5);
    server.stop();
  }
  rows.push_back({"key to echo through serve (pty relay) vs serve --socket, median of 10",
                  fmt("%.3f ms", median[0]), fmt("%.3f ms on the socket", median[1]), "-"});
  // The yardstick beside it: the bare relay to cat, 400 keys on the
  // loopback as the telnet caller's, 2 ms apart as the door's.
  barerelay::Figures bare = barerelay::measurebare(400, 2000, true);
  rows.push_back({"the relay's cost per key of the message line (system calls, processor time)",
                  fmt("%.1f calls, ", relay_calls) + fmt("%.0f us", relay_us),
                  fmt("the door behind it: %.1f calls, ", door_calls) + fmt("%.0f us", door_us) +
                      fmt("; a bare relay: 6 calls, %.0f us ", bare.relay_us) +
                      fmt("(cat behind it: %.0f us)", bare.door_us),
                  "the relay at most the door's own cost per key"});
  std::error_code removed;
  std::filesystem::remove_all(root, removed);
}

}  // namespace doorbench
