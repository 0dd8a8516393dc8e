// A silent console for fuzz targets: output dropped, no keys, a clock that
// moves only when the door waits, and the program's end thrown back to the
// target so one run can continue with the next input.
#pragma once

#include "platform/platform.h"

struct FuzzExit {
  int code;
};

inline int64_t fuzz_ms;

inline void fuzzinstall() {
  static const PlatformOps ops = {
      [](void (*)()) {},
      [](const char*, size_t) {},
      [] {},
      [](ConKey*) { return false; },
      [](unsigned ms) { fuzz_ms += ms; },
      [] { return false; },
      [] { return static_cast<int32_t>(1700000000 + fuzz_ms / 1000); },
      [] { return static_cast<uint32_t>(fuzz_ms / 55); },
      [](DateTime* dt) { *dt = DateTime{2024, 3, 7, 9, 5, 3}; },
      [](unsigned ms) { fuzz_ms += ms; },
      [](int code) { throw FuzzExit{code}; },
  };
  platform = ops;
}
