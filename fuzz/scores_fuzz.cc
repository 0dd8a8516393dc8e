// Fuzzes `mindlot scores --out FILE`: any bytes as SCORES.DAT, with a
// list length and reset from the input, become a bulletin written aside
// and renamed. The first input byte picks plain text (bit 0), the monthly
// reset (bit 1) and what another user left where the temporary file goes
// (bits 2-3: nothing, a link to another file, a FIFO, a stale file); the
// second the list's length. Checked: the command succeeds, the bulletin is
// a regular file of its own, the other file is untouched and no temporary
// file is left; the bulletin holds no byte a terminal takes as a control
// (of 80h-9Fh the ones that start or end a control string, which
// cp437fold folds: the others are code page 437 letters of names; below
// 20h only CR, LF and, with ANSI, the ESC of the door's own colour
// sequences), and ANSI bulletins start and end at the plain attribute.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzzkit.h"
#include "game/game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzzstart();
  HostTree& tree = fuzztree();
  const bool plain = data[0] & 1;
  tree.write("door/MINDLOT.INI", "score_list = " + std::to_string(1 + data[1] % 99) +
                                     (data[0] & 2 ? "\nscore_reset = monthly\n" : "\n"));
  tree.write("door/SCORES.DAT", std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  tree.remove("door/BULL.TXT");
  tree.remove("door/BULL.TXT.TMP");
  tree.write("victim", "not the door's");
  std::string tmp = tree.path("door/BULL.TXT.TMP");
  switch ((data[0] >> 2) & 3) {
    case 1:
      if (symlink(tree.path("victim").c_str(), tmp.c_str()) != 0) abort();
      break;
    case 2:
      if (mkfifo(tmp.c_str(), 0600) != 0) abort();
      break;
    case 3:
      tree.write("door/BULL.TXT.TMP", "stale");
      break;
  }
  char* argv[] = {const_cast<char*>("mindlot"), const_cast<char*>("scores"),
                  const_cast<char*>(plain ? "--plain" : "--ansi"), const_cast<char*>("--out"),
                  const_cast<char*>("BULL.TXT")};
  int code = -1;
  if (runexit([&] { code = doormain(5, argv); }) >= 0 || code != EXIT_DONE) abort();
  struct stat st;
  if (lstat(tree.path("door/BULL.TXT").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) abort();
  if (tree.exists("door/BULL.TXT.TMP") || tree.read("victim") != "not the door's") abort();
  std::string b = tree.read("door/BULL.TXT");
  for (size_t i = 0; i < b.size(); i++) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    if (c >= 0x80 && c <= 0x9F && cp437fold(c) != c) abort();  // one the door folds
    if (c >= 0x20 || c == '\r' || c == '\n') continue;
    if (c != 0x1B || plain || i + 1 >= b.size() || b[i + 1] != '[') abort();
  }
  if (!plain && (b.compare(0, 4, "\x1b[0m") != 0 || b.size() < 8 ||
                 b.compare(b.size() - 4, 4, "\x1b[0m") != 0))
    abort();
  return 0;
}
