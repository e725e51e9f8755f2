// Strings that a vendor library writes into a fixed-size buffer: zero-terminated when they fit,
// but a library may fill the whole buffer, so the terminator is looked for only inside it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace TAV {

// The bytes of `buffer` up to its first zero, or all `capacity` bytes when it holds none.
inline std::string fixedString(const char* buffer, std::size_t capacity) {
  const void* zero = std::memchr(buffer, 0, capacity);
  const std::size_t length = zero != nullptr
                                 ? static_cast<std::size_t>(static_cast<const char*>(zero) - buffer)
                                 : capacity;
  return std::string(buffer, length);
}

template <std::size_t Capacity>
std::string fixedString(const char (&buffer)[Capacity]) {
  return fixedString(buffer, Capacity);
}

}  // namespace TAV
