/*
 * Writes each byte as two hex digits inside its prefix and suffix, counting bytes per line so that
 * after sixteen bytes a line feed replaces the in-line separator.
 */
#include "text/hex_text.h"

namespace TAV {

namespace {

constexpr int kBytesPerLine = 16;

Text::Unit hexDigit(unsigned nibble) {
  // For example, nibble 0xB gives 55 + 11 = 66, an upper-case B.
  return static_cast<Text::Unit>(nibble < 10 ? 48 + nibble : 55 + nibble);
}

}  // namespace

Text toHexText(const std::uint8_t* bytes, std::int32_t count, const Text& bytePrefix,
               const Text& byteSuffix, const Text& separator, const Text& inLineSeparator) {
  Text result;
  int onLine = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (i > 0) {
      result += separator;
      if (onLine == kBytesPerLine) {
        result += Text::Unit{10};
        onLine = 0;
      } else {
        result += inLineSeparator;
      }
    }
    result += bytePrefix;
    result += hexDigit(bytes[i] >> 4);
    result += hexDigit(bytes[i] & 0x0F);
    result += byteSuffix;
    ++onLine;
  }
  return result;
}

}  // namespace TAV
