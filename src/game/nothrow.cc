// The door's allocation and the C++ library's failures, for the door
// binary alone (the tools and the tests keep the library's own).
//
// The door's code is built without exceptions; nothing of it throws or
// catches. What is left to throw is the C++ library: operator new when
// memory runs out, and the containers of the league code when asked for
// more than they can hold, through the library's __throw_* functions
// (<bits/functexcept.h>). Here each of them ends the door the way every
// other failure that leaves it no way on does, with a line in the log and
// the one exit, which puts the node and the terminal back. With nothing
// left that throws, the link leaves the library's exception machinery
// out (the unwinder, the name demangler its last-resort handler prints
// with): about a third of the door's code, which each caller's door held
// resident because the pages around the code it runs are mapped with it.
//
// A new use of the library that reports through another of them (at() of
// a container, a number parsed by std::sto...) brings in the library's
// own definitions of them all, and the link fails with "multiple
// definition": define the one it names here, or do without it. A local
// static whose value is made at run time brings the machinery back
// silently (its guard can throw); make it a constant or a file's own.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "game/game.h"
#include "session/log.h"

namespace {

[[noreturn]] void nomemory(const char* what) {
  logline("out of memory (%s)", what);
  osexit(EXIT_FAILED);
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = malloc(n ? n : 1);
  if (!p) nomemory("allocation");
  return p;
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return malloc(n ? n : 1);
}
void operator delete(void* p) noexcept {
  free(p);
}
void operator delete[](void* p) noexcept {
  free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  free(p);
}

namespace std {
[[noreturn]] void __throw_bad_alloc() {
  nomemory("a container's size");
}
[[noreturn]] void __throw_bad_array_new_length() {
  nomemory("an array's length");
}
[[noreturn]] void __throw_length_error(const char* what) {
  nomemory(what);
}
[[noreturn]] void __throw_logic_error(const char* what) {
  nomemory(what);
}
}  // namespace std
