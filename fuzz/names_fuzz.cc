// Fuzzes USER\NAME.DAT: after a user number (two bytes) and a name (a
// length byte and its bytes), the input is the file. The record length is
// probed, the number's name is looked up and the name's number, and every
// answer is a terminated text of a record's width at most.
#include <cstdlib>
#include <cstring>

#include "fuzzkit.h"
#include "host/host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint16_t number = static_cast<uint16_t>(in.byte() | in.byte() << 8);
  std::string name = in.take(in.byte() % 40);
  HostTree& tree = fuzztree();
  tree.write("data/USER/NAME.DAT", in.take());
  if (!fuzzsession()) return 0;
  runexit([&] {
    probenames();
    const char* n = username(number);
    if (strlen(n) > 30) abort();
    std::string again = n;  // the next lookup overwrites it
    uint16_t found = usernumber(name.c_str());
    if (found != 0 && strlen(username(found)) > 30) abort();
    usernumber(again.c_str());
  });
  sessionreset();
  return 0;
}
