// One caller's visit to the door, the part that play and serve share: the
// node marked as running the door, the drop file, the door started in its
// directory, and afterwards the credits paid and the node freed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "hosttool.h"

bool beginvisit(const Tree& t, int node, const Caller& c, uint16_t rate) {
  return writedrop(t, node, c) && setplaying(t, node, c, rate);
}

void execdoor(const Tree& t, int node, const std::string& door, bool utf8) {
  if (chdir(doordir(t).c_str()) != 0) {
    fprintf(stderr, "mindlot-host: cannot enter %s\r\n", doordir(t).c_str());
    _exit(127);
  }
  if (utf8)
    setenv("MINDLOT_UTF8", "1", 1);
  else
    unsetenv("MINDLOT_UTF8");
  // The node directory relative to the door's: short enough for the door's
  // 45 characters wherever the tree lies.
  std::string dir = "../node" + std::to_string(node) + "/";
  execl(door.c_str(), door.c_str(), dir.c_str(), static_cast<char*>(nullptr));
  fprintf(stderr, "mindlot-host: cannot run %s\r\n", door.c_str());
  _exit(127);
}

std::string endvisit(const Tree& t, int node, const Caller& c) {
  Account after = getaccount(t, c.number);
  int32_t won = applycredits(t, node, c.number, &after);
  releasenode(t, node);
  char paid[14], balance[14], line[160];
  ultocomma(static_cast<uint32_t>(won), paid);
  ultocomma(static_cast<uint32_t>(after.credits < 0 ? -after.credits : after.credits), balance);
  if (won > 0)
    snprintf(line, sizeof line, "%s won %s credits and now has %s%s.", c.name.c_str(), paid,
             after.credits < 0 ? "-" : "", balance);
  else
    snprintf(line, sizeof line, "%s has %s%s credits.", c.name.c_str(),
             after.credits < 0 ? "-" : "", balance);
  return line;
}

const char* exitmeaning(int code) {
  switch (code) {
    case 0:
      return "the game ended";
    case 1:
      return "the door could not start";
    case 255:
      return "the caller quit";
    case 127:
      return "the door program could not be run";
    default:
      return "ended";
  }
}
