// How a fuzz target asserts its oracle: a wrong answer is a finding, like a crash.
#pragma once

#include <cstdio>

namespace TAV::fuzz {

// Says which property failed, then traps, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void violated(const char* what) {
  std::fprintf(stderr, "fuzz oracle violated: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

inline void check(bool holds, const char* what) {
  if (!holds) violated(what);
}

}  // namespace TAV::fuzz
