// How a fuzz target asserts its oracle: a wrong answer is a finding, like a crash.
#pragma once

#include <cstddef>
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

// Two byte strings that must be equal; a difference is told with both lengths and where it starts.
template <class Bytes>
void checkEqual(const Bytes& got, const Bytes& want, const char* what) {
  if (got == want) return;
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::fprintf(stderr, "%zu bytes where %zu are due, first difference at byte %zu\n", got.size(),
               want.size(), at);
  violated(what);
}

}  // namespace TAV::fuzz
