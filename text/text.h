// Text: the string type of the whole program, a sequence of unsigned 32-bit code units with value
// semantics. Every string the platform delivers (8-bit or UTF-16) is widened unit by unit; nothing
// is decoded, validated, case-folded or normalised, so two texts are equal exactly when their
// units are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32.h"

namespace TAV {

class Text {
 public:
  using Unit = char32_t;

  Text() = default;

  // From a zero-terminated 8-bit string; each byte becomes one unit (128..255 stay 128..255).
  // A null pointer gives the empty text.
  Text(const char* zeroTerminated);  // NOLINT(google-explicit-constructor): literals read naturally
  // From the 8-bit bytes [begin, end).
  Text(const char* begin, const char* end);
  // From a zero-terminated UTF-16 string, up to its first zero unit; surrogates stay two units.
  explicit Text(const WCHAR* zeroTerminated);
  // From a UTF-16 buffer of `byteSize` bytes: its first byteSize / 2 units, zero units included
  // (an odd last byte is ignored).
  static Text fromUtf16Buffer(const void* buffer, std::size_t byteSize);
  // From a fixed-size UTF-16 field of `capacity` units that the platform fills: up to its first
  // zero unit, or all of it when it holds none (nothing past the field is ever read).
  static Text fromUtf16Field(const WCHAR* field, std::size_t capacity);
  explicit Text(std::u32string units) : units_(std::move(units)) {}

  std::size_t size() const noexcept { return units_.size(); }
  bool empty() const noexcept { return units_.empty(); }
  Unit operator[](std::size_t i) const { return units_[i]; }
  Unit back() const { return units_.back(); }
  const std::u32string& units() const noexcept { return units_; }

  Text& operator+=(const Text& other) {
    units_ += other.units_;
    return *this;
  }
  Text& operator+=(Unit unit) {
    units_ += unit;
    return *this;
  }
  void popBack() { units_.pop_back(); }

  // Units [pos, pos + count), clipped to the end.
  Text substr(std::size_t pos, std::size_t count = std::u32string::npos) const;
  // Index of the first occurrence of `needle`, or -1.
  std::int32_t find(const Text& needle) const;
  // Index of the last occurrence of `unit`, or -1.
  std::int32_t findLast(Unit unit) const;

  friend bool operator==(const Text&, const Text&) = default;

 private:
  std::u32string units_;
};

inline Text operator+(Text left, const Text& right) { return left += right; }

// The low 8 bits of each unit. The string lives in one buffer that the next toNarrow call
// overwrites: use it at once, never keep the reference.
const std::string& toNarrow(const Text& text);

// The low 16 bits of each unit, zero-terminated. The string lives in one buffer that the next
// toWide call overwrites: pass it straight to the platform, never keep the pointer.
const WCHAR* toWide(const Text& text);

// A copy in which a..z (units 97..122) become A..Z; every other unit is kept.
Text toUpperAscii(const Text& text);

// The integer that means "no value": its decimal text is empty.
inline constexpr std::int32_t kNoInteger = INT32_MIN;

// Decimal text to integer: optional blanks (space, CR, LF, tab), an optional sign, digits, optional
// blanks. An empty or all-blank text stores kNoInteger. Overflow wraps in 32 bits. On failure
// nothing is stored.
bool parseInteger(const Text& text, std::int32_t& out);

// Integer to decimal text with no leading zeros; kNoInteger gives the empty text.
Text formatInteger(std::int32_t value);

}  // namespace TAV
