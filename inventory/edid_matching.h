// The two EDID comparisons that tie a graphics-library display to a record. Both look only at
// whole 128-byte blocks that block 0 announces (byte 126 counts the extension blocks); bytes past
// them and a trailing part-block never count. In each, `a` is the record's EDID and `b` the
// report's; since block 0 must be equal, swapping them gives the same answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/bytes.h"

namespace TAV {

// True when both ranges have the same length and bytes; two empty ranges are equal.
bool equalBytes(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b, std::size_t bSize);

// Strict: block 0 equal, both hold every announced block, and every announced extension block is
// present (tag not 0) and equal in both.
bool matchEdidFull(const Bytes& a, const Bytes& b);

// Lenient: block 0 equal, and every announced extension block that both hold and that neither
// marks absent (tag 0) is equal.
bool matchEdidPartial(const Bytes& a, const Bytes& b);

}  // namespace TAV
