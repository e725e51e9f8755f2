/*
 * Builds Text from 8-bit and UTF-16 input by widening each unit unchanged, and narrows it back by
 * truncating units into function-local static buffers that each toNarrow or toWide call
 * overwrites. Searching and slicing wrap std::u32string, turning npos into -1. Integer parsing and
 * formatting work in unsigned 32-bit arithmetic, so wrapping and INT32_MIN need no signed
 * overflow.
 */
#include "text/text.h"

#include <cstring>

namespace TAV {

namespace {

bool isBlank(Text::Unit unit) { return unit == 32 || unit == 13 || unit == 10 || unit == 9; }
bool isDigit(Text::Unit unit) { return unit >= U'0' && unit <= U'9'; }

}  // namespace

Text::Text(const char* zeroTerminated) {
  if (zeroTerminated == nullptr) return;
  const char* end = zeroTerminated + std::strlen(zeroTerminated);
  *this = Text(zeroTerminated, end);
}

Text::Text(const char* begin, const char* end) {
  units_.reserve(static_cast<std::size_t>(end - begin));
  // Going through unsigned char keeps a byte such as 0xE9 as unit 233 rather than sign-extending
  // it.
  for (const char* p = begin; p != end; ++p)
    units_ += static_cast<Unit>(static_cast<unsigned char>(*p));
}

Text::Text(const WCHAR* zeroTerminated) {
  if (zeroTerminated == nullptr) return;
  for (const WCHAR* p = zeroTerminated; *p != 0; ++p)
    units_ += static_cast<Unit>(static_cast<std::uint16_t>(*p));
}

Text Text::fromUtf16Buffer(const void* buffer, std::size_t byteSize) {
  Text text;
  if (buffer == nullptr || byteSize < 2) return text;
  const std::size_t count = byteSize / 2;
  text.units_.resize(count);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  for (std::size_t i = 0; i < count; ++i) {
    // Byte by byte: the buffer may be unaligned, and UTF-16 on Windows is little-endian.
    text.units_[i] = static_cast<Unit>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return text;
}

Text Text::fromUtf16Field(const WCHAR* field, std::size_t capacity) {
  Text text;
  if (field == nullptr) return text;
  for (std::size_t i = 0; i < capacity && field[i] != 0; ++i) {
    text.units_ += static_cast<Unit>(static_cast<std::uint16_t>(field[i]));
  }
  return text;
}

Text Text::substr(std::size_t pos, std::size_t count) const {
  // std::u32string::substr throws when pos exceeds the size; this returns the empty text instead.
  if (pos >= units_.size()) return Text();
  return Text(units_.substr(pos, count));
}

std::int32_t Text::find(const Text& needle) const {
  const std::size_t at = units_.find(needle.units_);
  return at == std::u32string::npos ? -1 : static_cast<std::int32_t>(at);
}

std::int32_t Text::findLast(Unit unit) const {
  const std::size_t at = units_.rfind(unit);
  return at == std::u32string::npos ? -1 : static_cast<std::int32_t>(at);
}

const std::string& toNarrow(const Text& text) {
  static std::string buffer;
  // Sized to the text on each call, so a shorter text leaves no stale tail from an earlier one.
  buffer.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char>(text[i] & 0xFF);
  return buffer;
}

const WCHAR* toWide(const Text& text) {
  static std::basic_string<WCHAR> buffer;
  buffer.resize(text.size());
  // A unit above 16 bits loses its high bits: 0x1F600 becomes 0xF600.
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<WCHAR>(text[i] & 0xFFFF);
  return buffer.c_str();
}

Text toUpperAscii(const Text& text) {
  std::u32string units = text.units();
  for (Text::Unit& unit : units) {
    // Subtracting 32 moves a lower-case letter onto its capital: 113 (q) becomes 81 (Q).
    if (unit >= U'a' && unit <= U'z') unit -= 32;
  }
  return Text(std::move(units));
}

bool parseInteger(const Text& text, std::int32_t& out) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  if (i == n) {
    out = kNoInteger;
    return true;
  }
  bool negative = false;
  if (text[i] == U'+') {
    ++i;
  } else if (text[i] == U'-') {
    negative = true;
    ++i;
  }
  // A sign must be followed at once by a digit, so "+" and "- 5" fail.
  if (i == n || !isDigit(text[i])) return false;
  // Unsigned arithmetic: overflow wraps as documented instead of being undefined.
  std::uint32_t value = 0;
  // Digits beyond 32 bits wrap: 4294967297 reads as 1.
  while (i < n && isDigit(text[i]))
    value = value * 10u + static_cast<std::uint32_t>(text[i++] - U'0');
  while (i < n && isBlank(text[i])) ++i;
  if (i != n) return false;
  // Negation modulo 2^32, so for "-5" the value 5 becomes 4294967291, which the cast below reads
  // as -5.
  if (negative) value = 0u - value;
  out = static_cast<std::int32_t>(value);
  return true;
}

Text formatInteger(std::int32_t value) {
  // Checked first, so INT32_MIN is never formatted as digits.
  if (value == kNoInteger) return Text();
  // Magnitude in unsigned arithmetic, so that no negation can overflow.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // Ten digits hold the largest magnitude, 2147483648.
  char32_t digits[10];
  std::size_t count = 0;
  // A do-while, so zero still yields the single digit 0.
  do {
    digits[count++] = static_cast<char32_t>(U'0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  std::u32string units;
  if (value < 0) units += U'-';
  while (count > 0) units += digits[--count];
  return Text(std::move(units));
}

}  // namespace TAV
