// Fuzzes the drop-file reader: any bytes as XTRN.DAT must either start the
// session or end it with a message, never read or write out of bounds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzkit.h"
#include "game/game.h"
#include "host/host.h"
#include "term/input.h"
#include "term/output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = [] {
    char tmpl[] = "/tmp/mindlot-fuzz-XXXXXX";
    std::string d = mkdtemp(tmpl);
    return d + "/";
  }();
  fuzzinstall();
  FILE* f = fopen((dir + "XTRN.DAT").c_str(), "wb");
  fwrite(data, 1, size, f);
  fclose(f);
  sessionreset();
  outreset();
  keyreset();
  snprintf(session.node_dir, sizeof session.node_dir, "%s", dir.c_str());
  try {
    loadsession();
  } catch (const FuzzExit&) {
  }
  sessionreset();
  return 0;
}
