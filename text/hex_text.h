// toHexText: bytes as upper-case hex pairs, at most 16 to a line.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace TAV {

// Each byte is written as bytePrefix, two upper-case hex digits, byteSuffix. Between two bytes
// comes `separator`, then a line feed when the line already holds 16 bytes, else
// `inLineSeparator`. Nothing follows the last byte. A count of 0 or less gives the empty text.
Text toHexText(const std::uint8_t* bytes, std::int32_t count, const Text& bytePrefix,
               const Text& byteSuffix, const Text& separator, const Text& inLineSeparator);

}  // namespace TAV
