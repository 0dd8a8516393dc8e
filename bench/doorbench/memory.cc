// The fullest game a caller meets, for the peak memory.
#include "kit.h"

namespace doorbench {

// The fullest game a caller meets, for the peak memory: the instructions
// read, every answer right, a node message arriving from the host in the
// middle, the bonus won (credits for the host in MODUSER.DAT), a new high
// score, and a full score list of 99 that the game enters, which rewrites
// two bulletins; the log and both daily limits on. Each run starts from
// the same files, so that every one of them takes all these paths.
const char kFullestIni[] =
    "score_list = 99\n"
    "bulletin = SCORES.ANS ansi\n"
    "bulletin = SCORES.HTM html\n"
    "log = mindlot.log\n"
    "games_per_day = 1000\n"
    "bonus_per_day = 1000\n";
constexpr int kFullestNode = 3;
const char kFullestMessage[] = "A message from the sysop, arriving in the middle of a game.";

// The door directory's files that the fullest game reads or writes, and
// the node's, relative to the tree.
const char* const kFullestFiles[] = {"door/MINDLOT.DAT", "door/SCORES.DAT",  "door/SCORES.ANS",
                                     "door/SCORES.HTM",  "door/mindlot.log", "node3/MODUSER.DAT"};

void fullestfiles(const Bench& b) {
  b.tree.write("door/MINDLOT.INI", kFullestIni);
  b.tree.write("door/MINDLOT.DAT", "The Sysop\r\n01-01-24 10:00:00\r\n1\r\n");
  std::string list = "month 2024-01\r\n";
  for (int i = 0; i < 99; i++)
    list += "score -100 2024-01-0" + std::to_string(1 + i % 9) + " 10:00 1 Listed " +
            std::to_string(i) + "\r\n";
  b.tree.write("door/SCORES.DAT", list);
  for (const char* f : {"door/SCORES.ANS", "door/SCORES.HTM", "door/mindlot.log",
                        "node3/MODUSER.DAT", "door/DAILY.DAB", "door/DAILY.DAT"})
    if (b.tree.exists(f)) b.tree.remove(f);
}

void fullestclean(const Bench& b) {
  fullestfiles(b);
  for (const char* f : {"door/MINDLOT.INI", "door/MINDLOT.DAT", "door/SCORES.DAT"})
    b.tree.remove(f);
}

// The keys of the fullest game up to the bonus answer, each with the
// prompt it brings and how many of that prompt the screen then shows; then
// ENTER at each pause of the list until the door ends.
struct GameKey {
  const char* key;
  const char* prompt;
  size_t count;
};
std::vector<GameKey> fullestkeys() {
  std::vector<GameKey> k = {{"y", kEnterPrompt, 1}, {"\r", kAnswerPrompt, 1}};
  for (size_t q = 1; q <= 10; q++)
    k.push_back({"1", q < 10 ? kAnswerPrompt : kEnterPrompt, q < 10 ? q + 1 : 2});
  k.push_back({"\r", kAnswerPrompt, 11});  // the bonus question
  k.push_back({"1", kEnterPrompt, 3});     // the high score and the list's first screen
  return k;
}
constexpr size_t kMessageKey = 5;  // the message is sent before the 4th answer

// Plays the fullest game on a traced door: the chunks of output, the first
// before any key, then one after each key; the peak is in p.exit_hwm after
// p.end().
std::vector<std::string> playfullest(const Bench& b, Proc& p) {
  p.trace_exit = true;
  Chunks c = startgame(b, p, kFullestNode);
  auto cut = [&] { c.cut(); };
  const std::vector<std::string>& chunks = c.all;
  std::vector<GameKey> keys = fullestkeys();
  for (size_t k = 0; k < keys.size(); k++) {
    if (k == kMessageKey) {
      std::string cmd = host_bin + " send " + b.tree.root + " --node " +
                        std::to_string(kFullestNode) + " '" + kFullestMessage + "' >/dev/null";
      if (system(cmd.c_str()) != 0) fprintf(stderr, "doorbench: the message was not sent\n");
    }
    p.type(keys[k].key);
    waitcount(p, keys[k].prompt, keys[k].count);
    cut();
  }
  // The list's pauses, up to the closing one, then the end: the traced
  // door stops as it ends, with its terminal still open.
  for (size_t pauses = count(p.raw, kEnterPrompt); chunks.size() < 64;) {
    p.type("\r");
    bool ended = false;
    for (int t = 0; t < 300 && !ended && count(p.raw, kEnterPrompt) == pauses; t++) {
      pumpuntil({&p}, 10, [] { return false; });
      ended = p.ending();
    }
    pumpuntil({&p}, 20, [] { return false; });
    pauses = count(p.raw, kEnterPrompt);
    cut();
    if (ended) break;
  }
  return c.all;
}

// The yardstick's fullest game: the door's output at each key, the files
// it reads (a question file and the node's record for each question, the
// message, the high score and the list) and the files it replaces, with
// their contents as the door left them.
std::string fullestscript(const Bench& b, const std::vector<std::string>& chunks,
                          const std::vector<std::string>& written) {
  std::vector<std::string> s;
  for (size_t c = 0; c < chunks.size(); c++)
    s.push_back("blob " + b.blob("full" + std::to_string(c), chunks[c]));
  for (size_t f = 0; f < written.size(); f++)
    s.push_back("blob " + b.blob("fullfile" + std::to_string(f), written[f]));
  s.push_back("open " + b.tree.path("ctrl/NODE.DAB"));
  s.push_back("write 0");
  size_t question = 0;
  std::vector<GameKey> keys = fullestkeys();
  for (size_t k = 0; k + 1 < chunks.size(); k++) {
    s.push_back("key");
    if (k < keys.size() && keys[k].prompt == kAnswerPrompt) {
      question++;
      s.push_back("file QUE/" + std::to_string(1 + (question - 1) % 10) + ".QUE");
    }
    if (k < keys.size()) s.push_back("pread 0 30 15");
    if (k == kMessageKey) s.push_back("file " + b.tree.path("data/MSGS/N003.MSG"));
    if (k + 1 == keys.size()) {  // the bonus answer: the high score, the list, the files
      s.push_back("file MINDLOT.DAT");
      s.push_back("file SCORES.DAT");
      for (size_t f = 0; f < written.size(); f++)
        s.push_back("save " + b.dir + "/saved" + std::to_string(f) + " " +
                    std::to_string(chunks.size() + f));
    }
    s.push_back("write " + std::to_string(k + 1));
  }
  return b.script("fullest", s);
}

// The yardstick through the same game: each key once the bytes before it
// are all there.
void playminimal(const Bench& b, Proc& m, const std::string& script,
                 const std::vector<std::string>& chunks) {
  // The message file as the door found it.
  b.tree.write("data/MSGS/N003.MSG", std::string(kFullestMessage) + "\r\n");
  m.trace_exit = true;
  m.start(b.minimal(script), b.tree.doordir());
  std::vector<GameKey> keys = fullestkeys();
  size_t want = 0;
  for (size_t k = 0; k < chunks.size(); k++) {
    want += chunks[k].size();
    pumpuntil({&m}, 5000, [&] { return m.raw.size() >= want; });
    if (k + 1 < chunks.size()) m.type(k < keys.size() ? keys[k].key : "\r");
  }
  pumpuntil({&m}, 300, [] { return false; });
}

// Where tracing is not allowed (Yama's ptrace_scope 3), wait4's figure.
double peakof(const Proc& p) {
  if (p.exit_hwm > 0) return static_cast<double>(p.exit_hwm);
  static bool told = false;
  if (!told) fprintf(stderr, "doorbench: no exit to trace; the peak memory is wait4's\n");
  told = true;
  return static_cast<double>(p.ru.ru_maxrss);
}

// The peak memory: door and yardstick alternate, 9 runs each, each figure
// the median of its own runs (the page faults of each run map code in
// blocks around each fault, which fall differently with each run's address
// layout: a run moves by up to a hundred K either way).
void peakmemory(const Bench& b) {
  constexpr int kRuns = 9;
  std::vector<double> door, minimal;
  std::string script;
  std::vector<std::string> first;  // the first game's chunks
  for (int i = 0; i < kRuns; i++) {
    fullestfiles(b);
    {
      Proc p;
      std::vector<std::string> chunks = playfullest(b, p);
      p.end();
      door.push_back(peakof(p));
      if (script.empty() && getenv("DOORBENCH_DEBUG"))
        std::ofstream("/tmp/doorbench-fullest.txt") << p.raw;
      if (script.empty()) {
        std::vector<std::string> written;
        for (const char* f : kFullestFiles) written.push_back(b.tree.read(f));
        script = fullestscript(b, chunks, written);
        first = chunks;
      }
    }
    Proc m;
    playminimal(b, m, script, first);
    m.end();
    minimal.push_back(peakof(m));
  }
  fullestclean(b);
  if (getenv("DOORBENCH_DEBUG")) {
    for (double x : door) fprintf(stderr, "door %.0f KB\n", x);
    for (double x : minimal) fprintf(stderr, "minimal %.0f KB\n", x);
  }
  double d = quantile(door, 0.5), m = quantile(minimal, 0.5);
  rows.push_back({"peak memory over the fullest game (median of 9)",
                  fmt("%.0f KB", d) + fmt(" (%.2fx)", d / m), fmt("%.0f KB (1x)", m),
                  "at most 1.2x"});
}

}  // namespace doorbench
