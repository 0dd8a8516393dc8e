// 255 doors at once: idle, then ending their games together, with and
// without a full score list.
#include "kit.h"

namespace doorbench {

namespace {

// The yardstick's game: the title's prompt, then ten answer prompts, then
// the closing pause, each written once its key has come; the steps at_end
// before the pause.
std::vector<std::string> gamescript(const Bench& b, const std::string& name,
                                    const std::vector<std::string>& at_end) {
  std::vector<std::string> lines = {
      "blob " + b.blob(name + "-title", kFirstPrompt),
      "blob " + b.blob(name + "-answer",
                       std::string("\r\n1, 2, 3, 4, ") + kAnswerPrompt + "\x1b[36muit: "),
      "blob " + b.blob(name + "-enter", std::string("Press \x1b[37m") + kEnterPrompt), "write 0",
      "key"};
  for (int q = 0; q < 10; q++) lines.insert(lines.end(), {"write 1", "key"});
  lines.insert(lines.end(), at_end.begin(), at_end.end());
  lines.insert(lines.end(), {"write 2", "key"});
  return lines;
}

}  // namespace

// 255 doors and 255 yardsticks waiting at once, then both crowds play to
// the end together. The yardstick writes only the prompts (the answer
// prompt, then "Press ENTER"), each at its key.
void crowd(const Bench& b) {
  std::string script = b.script("crowd", gamescript(b, "crowd", {}));
  std::vector<Proc> doors(kNodes), minimals(kNodes);
  std::vector<Proc*> all, ds, ms;
  for (int i = 0; i < kNodes; i++) {
    doors[static_cast<size_t>(i)].start(b.door(i + 1), b.tree.doordir());
    minimals[static_cast<size_t>(i)].start(b.minimal(script), b.tree.doordir());
    all.push_back(&doors[static_cast<size_t>(i)]);
    all.push_back(&minimals[static_cast<size_t>(i)]);
    ds.push_back(&doors[static_cast<size_t>(i)]);
    ms.push_back(&minimals[static_cast<size_t>(i)]);
  }
  if (!pumpuntil(all, 60000, [&all] {
        for (Proc* p : all)
          if (!count(p->raw, kFirstPrompt)) return false;
        return true;
      })) {
    size_t shown = 0;
    for (Proc* p : all) shown += count(p->raw, kFirstPrompt) > 0;
    fprintf(stderr, "doorbench: %zu of %zu at the prompt\n", shown, all.size());
    rows.push_back({"255 idle doors, share of one core", "did not start", "", "at most 0.2 %"});
    return;
  }
  sleepms(500);
  auto cpu = [](const std::vector<Proc>& ps) {
    long long s = 0;
    for (const Proc& p : ps) s += cpuns(p.pid);
    return s;
  };
  double t0 = nowms();
  long long d0 = cpu(doors), m0 = cpu(minimals);
  pumpuntil(all, 10000, [] { return false; });
  double elapsed = nowms() - t0;
  long long d1 = cpu(doors), m1 = cpu(minimals);
  rows.push_back({"255 idle doors, share of one core",
                  fmt("%.3f %%", static_cast<double>(d1 - d0) / 1e4 / elapsed),
                  fmt("%.3f %%", static_cast<double>(m1 - m0) / 1e4 / elapsed), "at most 0.2 %"});
  std::vector<double> door_delays = endtogether(ds);
  std::vector<double> minimal_delays = endtogether(ms);
  rows.push_back({"255 games ending at once: \"Press ENTER\" delay", delays(door_delays, ds.size()),
                  delays(minimal_delays, ms.size()), "p99 at most 20 ms"});
}

// 255 games ending at once with score_list = 99 and a full list: with
// scores that none of the games reaches, and with scores some of them beat.
void scorelist(const Bench& b) {
  std::string script =
      b.script("list", gamescript(b, "list", {"file MINDLOT.DAT", "file SCORES.DAT"}));
  b.tree.write("door/MINDLOT.INI", "score_list = 99\n");
  // The games answer every question wrong: scores of -10 to -100 (games
  // started in the same second draw the same points). The list that some
  // enter ends in 20 games of -100, the least a game can score: exactly 20
  // games take those places, one after the other under the list's lock.
  // The high score is on record, as it is once a door has been played.
  b.tree.write("door/MINDLOT.DAT", "The Sysop\r\n01-01-24 10:00:00\r\n999999\r\n");
  for (bool some : {false, true}) {
    std::string list = "month 2024-01\r\n";
    for (int i = 0; i < 99; i++) {
      int score = !some ? 1000 + 99 - i : i < 79 ? -20 - i * 30 / 78 : -100;
      list += "score " + std::to_string(score) + " 2024-01-0" + std::to_string(1 + i % 9) +
              " 10:00 1 Listed " + std::to_string(i) + "\r\n";
    }
    b.tree.write("door/SCORES.DAT", list);
    std::vector<Proc> doors(kNodes), minimals(kNodes);
    std::vector<Proc*> ds, ms;
    for (int i = 0; i < kNodes; i++) {
      doors[static_cast<size_t>(i)].start(b.door(i + 1), b.tree.doordir());
      minimals[static_cast<size_t>(i)].start(b.minimal(script), b.tree.doordir());
      ds.push_back(&doors[static_cast<size_t>(i)]);
      ms.push_back(&minimals[static_cast<size_t>(i)]);
    }
    std::vector<Proc*> all = ds;
    all.insert(all.end(), ms.begin(), ms.end());
    pumpuntil(all, 60000, [&all] {
      for (Proc* p : all)
        if (!count(p->raw, kFirstPrompt)) return false;
      return true;
    });
    sleepms(300);
    std::vector<double> door_delays = endtogether(ds);
    std::vector<double> minimal_delays = endtogether(ms);
    if (getenv("DOORBENCH_DEBUG")) std::ofstream("/tmp/doorbench-lastwords.txt") << ds[0]->raw;
    std::string after = b.tree.read("door/SCORES.DAT");
    size_t entered = count(after, "Caller");  // the door's callers are "Test Caller"
    rows.push_back({std::string("255 games ending at once, score_list = 99 and a full list, ") +
                        (!some ? "none of them entering" : "some entering") +
                        ": last answer to \"Press ENTER\"",
                    delays(door_delays, ds.size()) +
                        (!some ? "" : " (" + std::to_string(entered) + " entered)"),
                    delays(minimal_delays, ms.size()), "p99 at most 20 ms"});
  }
  b.tree.remove("door/MINDLOT.INI");
  b.tree.remove("door/SCORES.DAT");
}

}  // namespace doorbench
