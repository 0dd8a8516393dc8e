// A soak of the whole host: many doors played at once through
// `mindlot-host play`, each on its own node and pseudo-terminal, while
// `mindlot-host send` processes leave messages for those nodes, and every
// game ends with a won bonus that the host pays into the account.
//
//   soak [--nodes N] [--rounds R] [--seconds S]
//
// N nodes (default 64) play R rounds (default 3) of perfect games, all
// nodes of a round at once; at each of the first eight questions of a game
// a sender for that node is started with a text of its own. The run stops
// by itself after S seconds (default 180) whatever is left.
//
// It counts, and all must be 0:
//   messages lost        sent (the sender said so) but neither shown by a
//                        door nor left in the node's message file
//   messages duplicated  shown or left more than once, or refused by the
//                        sender although the text was filed
//   flags lost           left in the file although the sender had set the
//                        flag while the door still had questions to ask
//   wins not credited    games won whose credits are not in the account
// and also the games that did not end in time. The exit code is 0 when all
// of these are 0.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hosttool.h"
#include "kit/hosttree.h"
#include "kit/pty.h"

namespace {

long nowmsec() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
  return n;
}

struct Send {
  int node;
  int round;
  std::string text;
  bool done = false;
  bool ok = false;
  long finished = 0;  // when the sender ended
};

struct Game {
  std::unique_ptr<Terminal> t;
  size_t prompts = 0, pauses = 0;
  bool asked = false;     // the instructions question answered
  long tenth_prompt = 0;  // when the tenth question's prompt was seen
  bool ended = false, won = false;
};

pid_t startsend(const std::string& host, const std::string& root, int node,
                const std::string& text) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::string n = std::to_string(node);
    execl(host.c_str(), host.c_str(), "send", root.c_str(), "--node", n.c_str(), text.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  long nodes = 64, rounds = 3, seconds = 180;
  for (int i = 1; i + 1 < argc; i += 2) {
    long v = atol(argv[i + 1]);
    if (!strcmp(argv[i], "--nodes")) nodes = v;
    if (!strcmp(argv[i], "--rounds")) rounds = v;
    if (!strcmp(argv[i], "--seconds")) seconds = v;
  }
  if (nodes < 1 || nodes > 255 || rounds < 1 || seconds < 1) {
    fprintf(stderr, "usage: soak [--nodes 1..255] [--rounds R] [--seconds S]\n");
    return 2;
  }
  std::string bin = MINDLOT_BIN;
  std::string host = bin.substr(0, bin.rfind('/')) + "/mindlot-host";
  HostTree tree(static_cast<int>(nodes));
  tree.config(1, 10, 1, 1);  // one question, answer 1; a bonus of 1K
  std::vector<std::string> names;
  for (int n = 1; n <= nodes; n++) names.push_back("Soak " + std::to_string(n));
  tree.users(names);

  long deadline = nowmsec() + seconds * 1000;
  std::map<pid_t, Send> sends;
  std::vector<Send> finished_sends;
  std::vector<std::string> screens;
  std::vector<int> wins(static_cast<size_t>(nodes) + 1, 0);
  std::vector<std::vector<long>> tenth(static_cast<size_t>(rounds));
  int unfinished = 0;
  // Only the senders are waited for here: the terminals wait for their own.
  auto reap = [&](bool block) {
    for (auto it = sends.begin(); it != sends.end();) {
      int st;
      if (waitpid(it->first, &st, block ? 0 : WNOHANG) != it->first) {
        ++it;
        continue;
      }
      it->second.done = true;
      it->second.ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
      it->second.finished = nowmsec();
      finished_sends.push_back(it->second);
      it = sends.erase(it);
    }
  };

  for (int r = 0; r < rounds && nowmsec() < deadline; r++) {
    std::vector<Game> games(static_cast<size_t>(nodes));
    for (int n = 1; n <= nodes; n++) {
      Game& g = games[static_cast<size_t>(n - 1)];
      g.t = std::make_unique<Terminal>(24, 80);
      g.t->start({host, "play", tree.root, "--node", std::to_string(n), "--user", names[n - 1u]},
                 tree.root, {"LC_ALL=C"});
    }
    int left = static_cast<int>(nodes);
    while (left > 0 && nowmsec() < deadline) {
      std::vector<struct pollfd> p;
      for (auto& g : games) p.push_back({g.ended ? -1 : g.t->master, POLLIN, 0});
      poll(p.data(), p.size(), 50);
      reap(false);
      for (int n = 1; n <= nodes; n++) {
        Game& g = games[static_cast<size_t>(n - 1)];
        if (g.ended || !(p[static_cast<size_t>(n - 1)].revents)) continue;
        g.t->pump(1);
        if (!g.asked && g.t->raw.find("instructions (y/N)") != std::string::npos) {
          g.asked = true;
          g.t->type("n");
        }
        size_t prompts = count(g.t->raw, "uit: "), pauses = count(g.t->raw, "to continue");
        for (; g.prompts < prompts; g.prompts++) {
          if (g.prompts + 1 == 10) g.tenth_prompt = nowmsec();
          if (g.prompts + 1 <= 8) {
            Send s;
            s.node = n;
            s.round = r;
            s.text = "<soak r" + std::to_string(r) + " n" + std::to_string(n) + " m" +
                     std::to_string(g.prompts + 1) + ">";
            pid_t pid = startsend(host, tree.root, n, s.text);
            if (pid > 0) sends[pid] = s;
          }
          g.t->type("1");
        }
        for (; g.pauses < pauses; g.pauses++) g.t->type("\r");
        if (g.t->raw.find("Mindlot on node") != std::string::npos) {
          g.t->wait(5000);
          g.ended = true;
          g.won = g.t->raw.find("won 1,024 credits") != std::string::npos;
          if (g.won) wins[static_cast<size_t>(n)]++;
          left--;
        }
      }
    }
    for (auto& g : games) {
      if (!g.ended) {
        unfinished++;
        g.t->hangup();
        g.t->wait(2000);
      }
      if (getenv("SOAK_DEBUG")) fprintf(stderr, "---\n%s\n", g.t->raw.c_str());
      screens.push_back(g.t->raw);
      tenth[static_cast<size_t>(r)].push_back(g.tenth_prompt);
    }
  }
  reap(true);

  // Where each text ended up: shown on a door's screen, left in the file.
  std::vector<std::string> files(static_cast<size_t>(nodes) + 1);
  for (int n = 1; n <= nodes; n++) {
    char rel[32];
    snprintf(rel, sizeof rel, "data/MSGS/N%03d.MSG", n);
    if (tree.exists(rel)) files[static_cast<size_t>(n)] = tree.read(rel);
  }
  long lost = 0, duplicated = 0, flags_lost = 0, refused = 0, late = 0;
  for (const Send& s : finished_sends) {
    size_t shown = 0;
    for (const auto& screen : screens) shown += count(screen, s.text);
    size_t filed = count(files[static_cast<size_t>(s.node)], s.text);
    if (!s.ok) {
      refused++;
      if (shown + filed > 0) duplicated++;  // a retry would file it again
      continue;
    }
    if (shown + filed == 0) lost++;
    if (shown + filed > 1) duplicated++;
    if (filed > 0) {
      long t10 = tenth[static_cast<size_t>(s.round)][static_cast<size_t>(s.node - 1)];
      if (t10 > 0 && s.finished < t10)
        flags_lost++;
      else
        late++;
    }
  }
  std::vector<Account> accounts;
  size_t bad = 0;
  bool readable = parseaccounts(
      tree.exists("data/USER/ACCOUNT.DAT") ? tree.read("data/USER/ACCOUNT.DAT") : std::string(),
      &accounts, &bad);
  long won = 0, not_credited = 0;
  for (int n = 1; n <= nodes; n++) {
    long expected = wins[static_cast<size_t>(n)];
    won += expected;
    long credited = readable && static_cast<size_t>(n) <= accounts.size()
                        ? accounts[static_cast<size_t>(n - 1)].credits / 1024
                        : 0;
    if (credited < expected) not_credited += expected - credited;
  }
  long moduser_left = 0;
  for (int n = 1; n <= nodes; n++)
    moduser_left += tree.exists("node" + std::to_string(n) + "/MODUSER.DAT");

  printf("soak: %ld nodes, %ld rounds, %zu messages sent, %ld games won\n", nodes, rounds,
         finished_sends.size(), won);
  printf("messages lost        %ld\n", lost);
  printf("messages duplicated  %ld\n", duplicated);
  printf("flags lost           %ld\n", flags_lost);
  printf("wins not credited    %ld\n", not_credited);
  printf("sends refused        %ld\n", refused);
  printf("games unfinished     %d\n", unfinished);
  printf(
      "(left for the next call: %ld messages sent after the last questions; MODUSER.DAT left: "
      "%ld)\n",
      late, moduser_left);
  bool clean = lost == 0 && duplicated == 0 && flags_lost == 0 && not_credited == 0 &&
               refused == 0 && unfinished == 0 && readable;
  return clean ? 0 : 1;
}
