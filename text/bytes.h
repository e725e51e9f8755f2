// Bytes: a growable array of unsigned 8-bit bytes with value semantics. EDID data is always held
// as Bytes, in the order the monitor sends it: 128-byte blocks, block 0 the base block whose byte
// 126 counts the extension blocks after it, byte 0 of each extension block its tag (0 = absent).
#pragma once

#include <cstdint>
#include <vector>

namespace TAV {

using Bytes = std::vector<std::uint8_t>;

}  // namespace TAV
