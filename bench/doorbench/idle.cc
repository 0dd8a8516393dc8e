// The door asleep at a prompt: its wakeups, and over the inactivity wait.
#include "kit.h"

namespace doorbench {

// Starts both processes and leaves them running in w. The counts stored here are the baselines
// idleend subtracts, so this has to come before it.
void startidle(const Bench& b, const std::string& title_script, IdleWait& w) {
  w.door.start(b.door(2), b.tree.doordir());
  w.minimal.start(b.minimal(title_script), b.tree.doordir());
  pumpuntil({&w.door, &w.minimal}, 10000,
            [&] { return count(w.door.raw, kFirstPrompt) && count(w.minimal.raw, kFirstPrompt); });
  sleepms(200);  // both are asleep at the prompt
  w.door_at = wakeups(w.door.pid);
  w.minimal_at = wakeups(w.minimal.pid);
}

void idlerate(IdleWait& w) {
  double t0 = nowms();
  long d0 = wakeups(w.door.pid), m0 = wakeups(w.minimal.pid);
  // The condition is never true, so output cannot cut the window short. The rate divides by the
  // time measured, not the nominal 10 s: 5 wakeups in 10 s give 0.5.
  pumpuntil({&w.door, &w.minimal}, 10000, [] { return false; });
  double secs = (nowms() - t0) / 1000;
  long d1 = wakeups(w.door.pid), m1 = wakeups(w.minimal.pid);
  rows.push_back({"wakeups per second of a door waiting at a prompt",
                  fmt("%.1f", static_cast<double>(d1 - d0) / secs),
                  fmt("%.1f", static_cast<double>(m1 - m0) / secs), "0"});
}

// Waits 30 s beyond wait_secs for both closing messages: 300 gives a limit of 330,000 ms.
void idleend(IdleWait& w, int wait_secs) {
  const char kEnd[] = "Inactive too long.";
  pumpuntil({&w.door, &w.minimal}, (wait_secs + 30) * 1000,
            [&] { return count(w.door.raw, kEnd) && count(w.minimal.raw, kEnd); });
  bool door_ended = count(w.door.raw, kEnd) > 0, minimal_ended = count(w.minimal.raw, kEnd) > 0;
  // The last 80 bytes; shorter output is taken from 0, as the unsigned subtraction would wrap.
  if (!door_ended)
    fprintf(stderr, "doorbench: the door's wait did not end; it wrote at the last: %s\n",
            w.door.raw.substr(w.door.raw.size() > 80 ? w.door.raw.size() - 80 : 0).c_str());
  w.door.end();
  w.minimal.end();
  // ru_nvcsw counts voluntary context switches over the process's whole life, so the baseline is
  // taken off to drop those of the start-up.
  auto figure = [](bool ended, const Proc& p, long at) {
    return ended ? std::to_string(p.ru.ru_nvcsw - at) : std::string("did not end");
  };
  rows.push_back({"wakeups during a " + std::to_string(wait_secs) + " s inactivity wait",
                  figure(door_ended, w.door, w.door_at),
                  figure(minimal_ended, w.minimal, w.minimal_at), "at most 3"});
}

}  // namespace doorbench
