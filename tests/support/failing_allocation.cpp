#include "tests/support/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace TAV::test {

namespace {

std::size_t armedSize = 0;  // 0: no allocation fails
bool failed = false;

void* allocate(std::size_t bytes) {
  if (armedSize != 0 && bytes == armedSize) {
    armedSize = 0;
    failed = true;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
  throw std::bad_alloc();
}

}  // namespace

FailingAllocation::FailingAllocation(std::size_t bytes) noexcept {
  armedSize = bytes;
  failed = false;
}

FailingAllocation::~FailingAllocation() { armedSize = 0; }

bool FailingAllocation::happened() const noexcept { return failed; }

}  // namespace TAV::test

// Every form that pairs with the ones below is replaced, so that new and delete always meet the
// same heap. The aligned forms stay the library's own.
void* operator new(std::size_t bytes) { return TAV::test::allocate(bytes); }
void* operator new[](std::size_t bytes) { return TAV::test::allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return TAV::test::allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return operator new(bytes, std::nothrow);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
