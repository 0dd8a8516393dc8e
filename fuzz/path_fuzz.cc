// Fuzzes DOS path resolution: the input is a DOS path below a host tree
// whose names are in mixed case, with a FIFO among them. The host path has
// the same length and differs from the DOS path only in separators and
// letter case; opening it and searching for it end at once.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "fuzzkit.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool made = [] {
    HostTree& tree = fuzztree();
    tree.write("Door/Que/Mixed.Que", "x");
    tree.write("data/USER/lower.dat", "x");
    return mkfifo(tree.path("data/MSGS/PIPE.MSG").c_str(), 0666) == 0;
  }();
  (void)made;
  fuzzstart();
  std::string rel(reinterpret_cast<const char*>(data), size);
  rel = rel.substr(0, strlen(rel.c_str()));
  std::string dos = fuzztree().root + "\\" + rel;
  char out[512];
  if (!osresolve(dos.c_str(), out, sizeof out)) {
    if (dos.size() < sizeof out) abort();  // it would have fitted
    return 0;
  }
  if (strlen(out) != dos.size()) abort();
  for (size_t i = 0; i < dos.size(); i++) {
    char d = dos[i] == '\\' ? '/' : dos[i];
    if (out[i] != d &&
        tolower(static_cast<unsigned char>(out[i])) != tolower(static_cast<unsigned char>(d)))
      abort();
  }
  FileHandle h(osopen(dos.c_str(), OPEN_READ | SHARE_DENY_NONE));
  FindInfo info;
  osfind(dos.c_str(), &info);
  return 0;
}
