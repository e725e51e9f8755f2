// SharedHandle: one platform handle shared by value. The handle travels with a separately
// allocated 32-bit use count; every copy of the holder adds one, and the holder that brings the
// count to zero releases the handle by its policy's rule and frees the count. An empty (invalid)
// handle has no count and is never released.
//
// A policy supplies:
//   using Value = ...;                        // the handle type, trivially copyable
//   static Value empty() noexcept;            // the invalid value a holder starts with
//   static bool isEmpty(const Value&) noexcept;
//   static void release(Value&) noexcept;     // closes a valid handle
#pragma once

#include <cstdint>
#include <utility>

namespace TAV {

template <class Policy>
class SharedHandle {
 public:
  using Value = typename Policy::Value;

  SharedHandle() noexcept : value_(Policy::empty()) {}

  // Takes ownership of `value`; an empty value leaves the holder empty.
  explicit SharedHandle(Value value) : value_(Policy::empty()) { adopt(value); }

  SharedHandle(const SharedHandle& other) noexcept : value_(other.value_), count_(other.count_) {
    if (count_ != nullptr) ++*count_;
  }

  SharedHandle(SharedHandle&& other) noexcept : value_(other.value_), count_(other.count_) {
    other.value_ = Policy::empty();
    other.count_ = nullptr;
  }

  ~SharedHandle() { letGo(); }

  SharedHandle& operator=(const SharedHandle& other) noexcept {
    // Take the new share before giving up the old one, so self-assignment never releases; read
    // `other` first, since letting go empties this holder, which may be `other`.
    const Value value = other.value_;
    std::int32_t* const count = other.count_;
    if (count != nullptr) ++*count;
    letGo();
    value_ = value;
    count_ = count;
    return *this;
  }

  SharedHandle& operator=(SharedHandle&& other) noexcept {
    if (this != &other) {
      letGo();
      value_ = std::exchange(other.value_, Policy::empty());
      count_ = std::exchange(other.count_, nullptr);
    }
    return *this;
  }

  // Re-seats the holder: lets go of the current handle first, then holds `value` with a new
  // count of 1 (or stays empty when `value` is empty).
  void reset(Value value = Policy::empty()) {
    letGo();
    adopt(value);
  }

  // The handle, valid while this holder (or any copy of it) lives. Callers never release it.
  const Value& get() const noexcept { return value_; }
  bool isEmpty() const noexcept { return Policy::isEmpty(value_); }
  explicit operator bool() const noexcept { return !isEmpty(); }

  // How many holders share the handle; 0 for an empty holder.
  std::int32_t useCount() const noexcept { return count_ != nullptr ? *count_ : 0; }

 private:
  void adopt(Value value) {
    if (Policy::isEmpty(value)) return;
    try {
      count_ = new std::int32_t(1);
    } catch (...) {
      // The holder owns the handle from the moment it is given: do not leak it.
      Policy::release(value);
      throw;
    }
    value_ = value;
  }

  void letGo() noexcept {
    if (count_ != nullptr && --*count_ == 0) {
      delete count_;
      Policy::release(value_);
    }
    value_ = Policy::empty();
    count_ = nullptr;
  }

  Value value_;
  std::int32_t* count_ = nullptr;
};

}  // namespace TAV
