// What every fuzz target starts an input with: the test kit's scripted
// console and settable clock in place of the real ones, every part of the
// door at its start values, and one host tree for the whole process whose
// files each input overwrites as it needs. The program's end comes back
// from the scripted console as an exception: run door code through
// runexit() so one process can go on with the next input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/fake.h"
#include "kit/hosttree.h"

// The process's host tree: four nodes, users "Test Caller", "Other Caller"
// and "Third Caller", a door directory with MINDLOT.CFG and QUE\1.QUE.
HostTree& fuzztree();
// Fresh door state on the scripted console, in the tree's door directory,
// with the random draws started from the same seed every time.
void fuzzstart();
// fuzzstart, then node 1's session with NODE.DAB open (false when it
// could not be opened).
bool fuzzsession();

// An input taken apart from the front: a few bytes of choices, then the
// rest as a file or as keys.
struct FuzzInput {
  const uint8_t* p;
  size_t n;
  FuzzInput(const uint8_t* data, size_t size) : p(data), n(size) {}
  // The next byte, or 0 when none is left.
  uint8_t byte();
  // Up to max bytes (all that is left when max is 0).
  std::string take(size_t max = 0);
};

// Types bytes as keys: 0 and the byte after it are an extended key with
// that scan code, any other byte is its key.
void fuzzkeys(const std::string& bytes);
// Types bytes as a caller's terminal sends them, through the console's key
// decoder, one millisecond apart: escape sequences, a lone ESC, UTF-8
// (with utf8) and the terminal's erase byte become the keys the door sees.
void fuzzterminal(const std::string& bytes, bool utf8, uint8_t erase);

// The names of the first targets' own console, kept so that a target
// written against them builds: the scripted console's end of the program,
// and installing it without resetting the door.
using FuzzExit = ExitCalled;
inline void fuzzinstall() {
  fakeinstall();
}
