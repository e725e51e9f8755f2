// FailingAllocation: while it lives, the first operator new of exactly `bytes` bytes throws
// std::bad_alloc, so that a test can make one chosen allocation fail (a list that cannot grow).
// The program that uses it links failing_allocation.cpp, which replaces the global allocation
// functions with malloc and free.
#pragma once

#include <cstddef>

namespace TAV::test {

class FailingAllocation {
 public:
  explicit FailingAllocation(std::size_t bytes) noexcept;
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the allocation was asked for, and so failed.
  bool happened() const noexcept;
};

}  // namespace TAV::test
