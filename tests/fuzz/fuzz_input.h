// How the fuzz targets read their input (FuzzInput) and write seeds in the same form (FuzzSeed).
//
// Fields are read front to back: integers little-endian in 1, 2 or 4 bytes, byte strings as the
// next n bytes. Past the end the input reads as zeros (and byte strings come out short), so every
// input decodes to some case and a seed can be written by putting the same fields in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace TAV::fuzz {

using Input = std::vector<std::uint8_t>;

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
  std::uint32_t u32() { return u16() | static_cast<std::uint32_t>(u16()) << 16; }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  bool flag() { return (u8() & 1) != 0; }
  // The next n bytes, fewer when the input ends first.
  std::vector<std::uint8_t> bytes(std::size_t n) {
    const std::size_t taken = std::min(n, size_ - at_);
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + taken);
    at_ += taken;
    return out;
  }
  bool exhausted() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class FuzzSeed {
 public:
  FuzzSeed& u8(std::uint8_t v) {
    data_.push_back(v);
    return *this;
  }
  FuzzSeed& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(v >> 8); }
  FuzzSeed& u32(std::uint32_t v) {
    return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
  }
  FuzzSeed& bytes(const std::vector<std::uint8_t>& v) {
    data_.insert(data_.end(), v.begin(), v.end());
    return *this;
  }
  const Input& data() const { return data_; }

 private:
  Input data_;
};

}  // namespace TAV::fuzz
