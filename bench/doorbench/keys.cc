// The keys at a prompt: Ctrl-U and Ctrl-P on a busy host, an answer.
#include "kit.h"

namespace doorbench {

// Ctrl-U and Ctrl-P at the first prompt of node 1 on the busy host: the
// list's first screen, to its screen-full pause.
void hotkeys(const Bench& b) {
  for (const char* key : {"\x15", "\x10"}) {
    std::string name = key[0] == 0x15 ? "Ctrl-U" : "Ctrl-P";
    // What the door writes for the key, to have the yardstick write it too.
    std::string out;
    {
      Proc p;
      p.start(b.door(1), b.tree.doordir());
      waitcount(p, kFirstPrompt, 1);
      size_t at = p.raw.size();
      p.type(key);
      pumpuntil({&p}, 500, [] { return false; });
      out = p.raw.substr(at);
    }
    // The yardstick reads the node records and the names in one read each.
    std::vector<std::string> steps = {"blob " + b.blob("hot" + name, out),
                                      "open " + b.tree.path("ctrl/NODE.DAB"),
                                      "key",
                                      "pread 0 0 " + std::to_string(kNodes * 15),
                                      "file " + b.tree.path("data/USER/NAME.DAT"),
                                      "write 0",
                                      "key"};
    std::string script = b.script("hot" + name, steps);
    auto atprompt = [](Proc& p) { return waitcount(p, kFirstPrompt, 1); };
    auto minimalready = [](Proc& p) {
      sleepms(100);
      p.readsome();
      return true;
    };
    auto written = [&out](Proc& p, size_t before) { return p.raw.size() >= before + out.size(); };
    long dn = -1, mn = -1;
    if (have_strace()) {
      dn = tracekey(b.door(1), b.tree.doordir(), atprompt, key, written);
      mn = tracekey(b.minimal(script), b.tree.doordir(), minimalready, key, written);
    }
    std::vector<double> door, minimal;
    for (int i = 0; i < 30; i++) {
      for (int which = 0; which < 2; which++) {
        Proc p;
        p.start(which == 0 ? b.door(1) : b.minimal(script), b.tree.doordir());
        if (which == 0)
          atprompt(p);
        else
          minimalready(p);
        sleepms(5);
        p.readsome();
        size_t at = p.raw.size();
        double t0 = nowms();
        p.type(key);
        if (!pumpuntil({&p}, 5000, [&] { return p.raw.size() >= at + out.size(); })) continue;
        (which == 0 ? door : minimal).push_back(nowms() - t0);
      }
    }
    double dt = quantile(door, 0.5), mt = quantile(minimal, 0.5);
    rows.push_back({name + " on a busy host (250 nodes in use by different users), first screen: "
                           "syscalls / time",
                    std::to_string(dn) + fmt(" / %.3f ms", dt) + fmt(" (%.2fx)", dt / mt),
                    std::to_string(mn) + fmt(" / %.3f ms", mt),
                    "at most 12 syscalls per screen; at most 1.3x"});
  }
}

void answer(const Bench& b) {
  // Syscalls for one answer: the door at its first question.
  auto atquestion = [](Proc& p) {
    if (!waitcount(p, kFirstPrompt, 1)) return false;
    p.type("n");
    return waitcount(p, kAnswerPrompt, 1);
  };
  std::vector<std::string> chunks;
  {
    Proc p;
    chunks = playgame(b, p, 3);
  }
  if (have_strace() && chunks.size() > 2) {
    std::string script = b.script(
        "answer", {"blob " + b.blob("answer", chunks[2]), "open " + b.tree.path("ctrl/NODE.DAB"),
                   "key", "key", "file QUE/1.QUE", "pread 0 30 15", "write 0", "key"});
    auto next = [](Proc& p, size_t) { return count(p.raw, kAnswerPrompt) >= 2; };
    long dn = tracekey(b.door(3), b.tree.doordir(), atquestion, "2", next);
    long mn = tracekey(
        b.minimal(script), b.tree.doordir(),
        [](Proc& p) {
          sleepms(100);
          p.type("n");
          sleepms(100);
          return true;
        },
        "2", [](Proc& p, size_t) { return count(p.raw, kAnswerPrompt) >= 1; });
    rows.push_back(
        {"syscalls per answered question", std::to_string(dn), std::to_string(mn), "at most 6"});
  } else {
    rows.push_back({"syscalls per answered question", "n/a (no strace)", "n/a", "at most 6"});
  }
}

// From "n" at the instructions' prompt to the first question, with recent
// = 1000 and a list of 1,000 (the caller's list at its fullest for that
// setting) and without the setting, in turn on one processor; the key is
// typed 100 ms after the prompt, as a caller reads the title first.
void recentfirst(const Bench& b) {
  std::string list = "name Test Caller\r\n";
  for (int i = 0; i < 1000; i++) list += std::to_string(1 + i % 10) + "\r\n";
  std::vector<double> with, without;
  {
    OneProcessor pin;
    for (int i = 0; i < 30; i++) {
      for (int on = 1; on >= 0; on--) {
        if (on) {
          b.tree.write("door/MINDLOT.INI", "recent = 1000\n");
          b.tree.write("door/RECENT/1.DAT", list);
        } else {
          b.tree.remove("door/MINDLOT.INI");
        }
        Proc p;
        if (!p.start(b.door(2), b.tree.doordir(), true) || !waitcount(p, kFirstPrompt, 1)) continue;
        pumpuntil({&p}, 100, [] { return false; });
        double t0 = nowms();
        p.type("n");
        if (waitcount(p, kAnswerPrompt, 1, 5000)) (on ? with : without).push_back(nowms() - t0);
      }
    }
  }
  b.tree.remove("door/MINDLOT.INI");
  double w = quantile(with, 0.5), wo = quantile(without, 0.5);
  rows.push_back(
      {"from \"n\" (no instructions) to the first question with recent = 1000 and a "
       "list of 1,000, median of 30",
       fmt("%.3f ms", w) + fmt(" (%+.3f ms beside the door without the setting)", w - wo),
       fmt("without the setting: %.3f ms", wo), "at most 1 ms more than without"});
}

}  // namespace doorbench
