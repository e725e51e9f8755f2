// Hand-made EDIDs for the decoder's tests: a real EDID with a few bytes changed, its checksums set
// again so that only the change under test differs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/test_data.h"

namespace TAV::test {

// A real 128-byte EDID (ACR V223W, EDID 1.4, its first descriptor a 1680x1050 timing), the base of
// the hand-made cases.
inline const char* const kShapeBaseName = "0128-178794cfc9d5";

// Sets every complete block's checksum byte so that the block sums to 0 mod 256.
inline Bytes withChecksums(Bytes edid) {
  for (std::size_t at = 0; at + 128 <= edid.size(); at += 128) {
    const unsigned sum = std::accumulate(edid.begin() + static_cast<std::ptrdiff_t>(at),
                                         edid.begin() + static_cast<std::ptrdiff_t>(at + 127), 0U);
    edid[at + 127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
  }
  return edid;
}

// The shape base with `change` applied and its checksums set again.
inline Bytes changed(const std::function<void(Bytes&)>& change) {
  Bytes edid = realEdid(kShapeBaseName);
  change(edid);
  return withChecksums(edid);
}

// Writes a display descriptor with `tag` and the data string `text` (padded with 20h to 13 bytes)
// into descriptor `slot` (0-3) of the base block.
inline void putDescriptor(Bytes& edid, std::size_t slot, std::uint8_t tag,
                          const std::vector<std::uint8_t>& text) {
  const std::size_t at = 54 + 18 * slot;
  std::fill(edid.begin() + static_cast<std::ptrdiff_t>(at),
            edid.begin() + static_cast<std::ptrdiff_t>(at + 18), std::uint8_t{0});
  edid[at + 3] = tag;
  for (std::size_t i = 0; i < 13; ++i) edid[at + 5 + i] = i < text.size() ? text[i] : 0x20;
}

inline std::vector<std::uint8_t> ascii(const std::string& s) { return {s.begin(), s.end()}; }

// The first descriptor of 0256-a1dd6637ff89's extension block: 1920x1080i at 74.25 MHz.
inline const std::vector<std::uint8_t> kInterlacedTiming = {0x01, 0x1D, 0x80, 0x18, 0x71, 0x1C,
                                                            0x16, 0x20, 0x58, 0x2C, 0x25, 0x00,
                                                            0x0F, 0x28, 0x21, 0x00, 0x00, 0x9E};

}  // namespace TAV::test
