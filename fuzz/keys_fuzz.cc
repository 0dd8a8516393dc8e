// Fuzzes key input through the prompts and the line editor, hot keys
// included (Ctrl-U lists the nodes, Ctrl-P sends a node message). The input
// is a count of steps, three bytes per step (the prompt and two values),
// then the keys, typed all at once: with the top bit of the first step's
// last value, as a terminal sends them through the console's key decoder
// (UTF-8 with the next bit); else directly, a 0 byte and the one after it
// being an extended key. The steps run until the keys are used up and the
// idle limit ends the door.
#include <cstdlib>
#include <cstring>

#include "fuzzkit.h"
#include "node/node.h"
#include "session/session.h"
#include "term/input.h"

namespace {

struct Step {
  uint8_t what, a, b;
};

void runstep(const Step& s) {
  switch (s.what % 6) {
    case 0:
      askyes("Fuzz");
      break;
    case 1:
      askno("Fuzz");
      break;
    case 2: {
      char keys[] = "ynq?";
      uint16_t k = askkeys(keys, static_cast<int16_t>(s.a));
      if (!(k & 0x8000) && k != 0 && !strchr("YNQ?", k)) abort();
      break;
    }
    case 3: {
      int16_t max = static_cast<int16_t>(s.a % 100);
      int16_t n = asknum(max);
      if (n > max || n < -1) abort();
      break;
    }
    default: {
      // A starting text within the length, as every caller gives.
      uint16_t max = static_cast<uint16_t>(s.a % 80 + 1);
      char buf[256];
      memset(buf, 0, sizeof buf);
      snprintf(buf, sizeof buf, "%.*s", static_cast<int>(max), "start");
      uint16_t mode = static_cast<uint16_t>(s.b << 8 | s.what);
      uint16_t n = editline(buf, max, mode);
      if (n > max || strlen(buf) > max) abort();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  Step steps[8];
  int count = in.byte() % 8 + 1;
  for (int i = 0; i < count; i++) steps[i] = {in.byte(), in.byte(), in.byte()};
  HostTree& tree = fuzztree();
  for (int n = 1; n <= 4; n++) {
    NodeRecord r{};
    r.status = STATUS_IN_USE;
    r.user = static_cast<uint16_t>(n);
    tree.node(n, r);
    tree.write("data/MSGS/N00" + std::to_string(n) + ".MSG", "");
  }
  if (!fuzzsession()) return 0;
  session.term_flags = steps[0].b & (TERM_ANSI | TERM_COLOR);
  session.time_left = 3600;
  if (steps[0].b & 0x80)
    fuzzterminal(in.take(), steps[0].b & 0x40, steps[0].a & 1 ? 0x7f : 0);
  else
    fuzzkeys(in.take());
  runexit([&] {
    for (int i = 0; !fake.keys.empty(); i = (i + 1) % count) runstep(steps[i]);
  });
  sessionreset();
  return 0;
}
