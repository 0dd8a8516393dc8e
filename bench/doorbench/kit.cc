// The pieces every family of doorbench's rows shares.
#include "kit.h"

namespace doorbench {

std::string door_bin, host_bin, minimal_bin, que_bin, limit_bin;
std::vector<Row> rows;

double nowms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void sleepms(double ms) {
  struct timespec ts = {
      static_cast<time_t>(ms / 1000),
      static_cast<long>((ms - static_cast<double>(static_cast<long>(ms / 1000)) * 1000) * 1e6)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
  return n;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

// Reads every program's output until done() holds or the time is up.
bool pumpuntil(const std::vector<Proc*>& ps, int timeout_ms, const std::function<bool()>& done) {
  double end = nowms() + timeout_ms;
  std::vector<struct pollfd> fds(ps.size());
  for (;;) {
    if (done()) return true;
    double left = end - nowms();
    if (left <= 0) return false;
    for (size_t i = 0; i < ps.size(); i++) fds[i] = {ps[i]->out, POLLIN, 0};
    poll(fds.data(), fds.size(), static_cast<int>(left) + 1);
    for (size_t i = 0; i < ps.size(); i++)
      if (fds[i].revents) ps[i]->readsome();
  }
}

bool waitcount(Proc& p, const std::string& needle, size_t n, int timeout_ms) {
  return pumpuntil({&p}, timeout_ms, [&] { return count(p.raw, needle) >= n; });
}

long procfield(pid_t pid, const char* file, const char* key) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return atol(line.c_str() + strlen(key));
  return -1;
}

long wakeups(pid_t pid) {
  return procfield(pid, "status", "voluntary_ctxt_switches:");
}

// Nanoseconds on the processor.
long long cpuns(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
  std::ifstream in(path);
  long long ns = -1;
  in >> ns;
  return ns;
}

// --- system calls from strace ---------------------------------------------------

bool have_strace() {
  return system("strace -V >/dev/null 2>&1") == 0;
}

// A wait: poll or ppoll with a timeout other than zero.
bool iswait(const std::string& l) {
  if (l.rfind("ppoll(", 0) == 0) return l.find("tv_sec=0, tv_nsec=0}") == std::string::npos;
  if (l.rfind("poll(", 0) == 0 || l.rfind("epoll_wait(", 0) == 0) {
    static const std::regex kTimeout(R"(, (-?\d+)\)\s+=)");
    std::smatch m;
    return std::regex_search(l, m, kTimeout) && m[1] != "0";
  }
  return l.rfind("pselect6(", 0) == 0 || l.rfind("select(", 0) == 0;
}

// System calls in the trace from the last key read from standard input up
// to the next wait, the read included.
long keysyscalls(const std::string& trace) {
  std::ifstream in(trace);
  std::vector<std::string> lines;
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  size_t key = lines.size();
  static const std::regex kKeyRead(R"(^read\(0, ".+", \d+\)\s+=\s+[1-9])");
  for (size_t i = 0; i < lines.size(); i++)
    if (std::regex_search(lines[i], kKeyRead)) key = i;
  if (key == lines.size()) return -1;
  long n = 0;
  for (size_t i = key; i < lines.size() && !iswait(lines[i]); i++)
    if (lines[i].find('(') != std::string::npos && lines[i].rfind("+++", 0) != 0 &&
        lines[i].rfind("---", 0) != 0)
      n++;
  return n;
}

// Runs argv under strace, brings it to `ready`, types key, waits until
// done(p, bytes before the key) holds, hangs up; the count of system calls
// for the key.
long tracekey(const std::vector<std::string>& argv, const std::string& cwd,
              const std::function<bool(Proc&)>& ready, const std::string& key,
              const std::function<bool(Proc&, size_t)>& done) {
  char tmpl[] = "/tmp/mindlot-trace-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return -1;
  close(fd);
  std::vector<std::string> av = {"/usr/bin/strace", "-qq", "-o", tmpl};
  av.insert(av.end(), argv.begin(), argv.end());
  long n = -1;
  {
    Proc p;
    if (p.start(av, cwd) && ready(p)) {
      size_t before = p.raw.size();
      p.type(key);
      pumpuntil({&p}, 5000, [&] { return done(p, before); });
      sleepms(50);
      p.end();
      n = keysyscalls(tmpl);
    }
  }
  if (getenv("DOORBENCH_DEBUG")) {
    static int kept = 0;
    std::string to = "/tmp/doorbench-trace-" + std::to_string(++kept) + ".txt";
    rename(tmpl, to.c_str());
    fprintf(stderr, "doorbench: trace kept in %s\n", to.c_str());
  }
  unlink(tmpl);
  return n;
}

std::string fmt(const char* f, double v) {
  char b[64];
  snprintf(b, sizeof b, f, v);
  return b;
}

// The door's start-up reads: every file it opened before its first write.
std::vector<std::string> startupfiles(const Bench& b) {
  std::vector<std::string> files;
  if (!have_strace()) return files;
  char tmpl[] = "/tmp/mindlot-trace-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return files;
  close(fd);
  {
    Proc p;
    std::vector<std::string> av = {"/usr/bin/strace", "-qq", "-o", tmpl};
    auto d = b.door(2);
    av.insert(av.end(), d.begin(), d.end());
    if (p.start(av, b.tree.doordir())) waitcount(p, kFirstPrompt, 1);
  }
  std::ifstream in(tmpl);
  std::string l;
  static const std::regex kOpen(R"re(^openat\(AT_FDCWD, "([^"]+)", [^)]*\)\s+=\s+\d+)re");
  while (std::getline(in, l)) {
    if (l.rfind("write(1,", 0) == 0) break;
    std::smatch m;
    if (!std::regex_search(l, m, kOpen)) continue;
    std::string path = m[1];
    if (path.rfind("/lib", 0) == 0 || path.rfind("/usr", 0) == 0 || path.rfind("/etc", 0) == 0 ||
        path.rfind("/proc", 0) == 0 || path.rfind("/sys", 0) == 0 || path.rfind("/dev", 0) == 0)
      continue;
    files.push_back(path);
  }
  unlink(tmpl);
  return files;
}

// The local date as the door's games of the day take it.
std::string today() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  char b[48];
  snprintf(b, sizeof b, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return b;
}

// Reads ps until each shows needle past from[i] (or the time is up): the
// delays from since[i] to when it did, as many as showed it.
std::vector<double> delaysto(const std::vector<Proc*>& ps, const std::string& needle,
                             const std::vector<size_t>& from, const std::vector<double>& since,
                             int timeout_ms) {
  std::vector<double> at(ps.size(), -1);
  pumpuntil(ps, timeout_ms, [&] {
    bool done = true;
    for (size_t i = 0; i < ps.size(); i++) {
      if (at[i] >= 0) continue;
      if (ps[i]->raw.find(needle, from[i]) != std::string::npos)
        at[i] = nowms() - since[i];
      else
        done = false;
    }
    return done;
  });
  std::vector<double> got;
  for (double d : at)
    if (d >= 0) got.push_back(d);
  return got;
}

// Starts every argv at once and reads them until each shows needle; the
// delays from each start to its needle (as many as showed it).
std::vector<double> startall(const std::vector<std::vector<std::string>>& argvs,
                             const std::string& cwd, const std::string& needle) {
  std::vector<Proc> ps(argvs.size());
  std::vector<Proc*> all;
  for (size_t i = 0; i < argvs.size(); i++) {
    ps[i].start(argvs[i], cwd);
    all.push_back(&ps[i]);
  }
  std::vector<size_t> from(ps.size(), 0);
  std::vector<double> since;
  for (const Proc& p : ps) since.push_back(p.started);
  return delaysto(all, needle, from, since, 60000);
}

std::string medp99(const std::vector<double>& v, size_t of) {
  return fmt("%.1f", quantile(v, 0.5)) + fmt(" / %.1f ms", quantile(v, 0.99)) +
         (v.size() < of ? " (" + std::to_string(v.size()) + " of " + std::to_string(of) + ")" : "");
}

// Starts the door of node up to its first prompt, the first chunk cut.
Chunks startgame(const Bench& b, Proc& p, int node) {
  p.start(b.door(node), b.tree.doordir());
  waitcount(p, kFirstPrompt, 1);
  Chunks c{p, {}};
  c.cut();
  return c;
}

// One game played to its end: the chunks of output between keys.
std::vector<std::string> playgame(const Bench& b, Proc& p, int node) {
  Chunks c = startgame(b, p, node);
  auto cut = [&] { c.cut(); };
  p.type("n");
  waitcount(p, kAnswerPrompt, 1);
  cut();
  for (int q = 1; q <= 10; q++) {
    p.type("2");
    if (q < 10)
      waitcount(p, kAnswerPrompt, static_cast<size_t>(q) + 1);
    else
      waitcount(p, kEnterPrompt, 1);
    cut();
  }
  p.type("\r");
  pumpuntil({&p}, 3000, [&] { return !p.readsome(); });
  cut();
  return c.all;
}

// Plays every program of ps to its last answer, then gives each its last
// answer at once: the delays from each one's key to its "Press ENTER".
std::vector<double> endtogether(const std::vector<Proc*>& ps) {
  auto allshow = [&ps](const std::string& s, size_t n) {
    return [&ps, s, n] {
      for (Proc* p : ps)
        if (count(p->raw, s) < n) return false;
      return true;
    };
  };
  for (Proc* p : ps) p->type("n");
  pumpuntil(ps, 30000, allshow(kAnswerPrompt, 1));
  for (size_t q = 1; q < 10; q++) {
    for (Proc* p : ps) p->type("2");
    if (!pumpuntil(ps, 30000, allshow(kAnswerPrompt, q + 1))) {
      size_t shown = 0;
      for (Proc* p : ps) shown += count(p->raw, kAnswerPrompt) > q;
      fprintf(stderr, "doorbench: %zu of %zu at question %zu\n", shown, ps.size(), q + 1);
    }
  }
  sleepms(300);
  std::vector<double> sent(ps.size());
  std::vector<size_t> from(ps.size());  // where the output after the key begins
  for (size_t i = 0; i < ps.size(); i++) {
    ps[i]->readsome();
    from[i] = ps[i]->raw.size();
    sent[i] = nowms();
    ps[i]->type("2");
  }
  return delaysto(ps, kEnterPrompt, from, sent, 30000);
}

std::string delays(const std::vector<double>& got, size_t of) {
  return fmt("median %.1f ms", quantile(got, 0.5)) + fmt(", p99 %.1f ms", quantile(got, 0.99)) +
         (got.size() < of ? " (" + std::to_string(got.size()) + " ended)" : "");
}

}  // namespace doorbench
