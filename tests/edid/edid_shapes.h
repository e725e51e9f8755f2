// Hand-made EDIDs for the decoder's tests: a real EDID with a few bytes changed, its checksums set
// again so that only the change under test differs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <numeric>
#include <optional>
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

// A real two-block EDID (DEL S2421HS: serial text '40R24P3' in base slot 1, name in slot 2; a
// CTA-861 extension whose descriptor area starts at 43 and holds four detailed timings, the last
// at 97).
inline const char* const kCtaShapeBaseName = "0256-a1dd6637ff89";

// Writes a display descriptor with `tag` and `text` at `offset` of block `block`.
inline void putBlockDescriptor(Bytes& edid, std::size_t block, std::size_t offset, std::uint8_t tag,
                               const std::vector<std::uint8_t>& text) {
  const std::size_t at = 128 * block + offset;
  std::fill(edid.begin() + static_cast<std::ptrdiff_t>(at),
            edid.begin() + static_cast<std::ptrdiff_t>(at + 18), std::uint8_t{0});
  edid[at + 3] = tag;
  for (std::size_t i = 0; i < 13; ++i) edid[at + 5 + i] = i < text.size() ? text[i] : 0x20;
}

// The serial text and name in a CTA-861 extension block: the shape, and what it must decode to.
struct CtaShape {
  const char* name;
  Bytes edid;
  std::optional<std::string> serialText;
  std::optional<std::string> productName;
};

inline std::vector<CtaShape> ctaExtensionShapes() {
  const auto shape = [](const std::function<void(Bytes&)>& change) {
    Bytes edid = realEdid(kCtaShapeBaseName);
    change(edid);
    return withChecksums(edid);
  };
  // Base slot 1 (the serial text) or 2 (the name) made a dummy descriptor (tag 10h).
  const auto noBaseSerial = [](Bytes& e) { putDescriptor(e, 1, 0x10, {}); };
  const auto noBaseName = [](Bytes& e) { putDescriptor(e, 2, 0x10, {}); };
  return {
      {"serial text only in the extension", shape([&](Bytes& e) {
         noBaseSerial(e);
         putBlockDescriptor(e, 1, 97, 0xFF, ascii("EXT-SERIAL\n"));
       }),
       "EXT-SERIAL", "DELL S2421HS"},
      {"name only in the extension", shape([&](Bytes& e) {
         noBaseName(e);
         putBlockDescriptor(e, 1, 97, 0xFC, ascii("EXT NAME\n"));
       }),
       "40R24P3", "EXT NAME"},
      {"the base block's serial text comes first",
       shape([](Bytes& e) { putBlockDescriptor(e, 1, 97, 0xFF, ascii("OTHER\n")); }), "40R24P3",
       "DELL S2421HS"},
      {"the first of two in the extension", shape([&](Bytes& e) {
         noBaseSerial(e);
         putBlockDescriptor(e, 1, 79, 0xFF, ascii("FIRST\n"));
         putBlockDescriptor(e, 1, 97, 0xFF, ascii("SECOND\n"));
       }),
       "FIRST", "DELL S2421HS"},
      {"after zero padding: not read", shape([&](Bytes& e) {
         noBaseSerial(e);
         std::fill(e.begin() + 128 + 79, e.begin() + 128 + 97, std::uint8_t{0});
         putBlockDescriptor(e, 1, 97, 0xFF, ascii("HIDDEN\n"));
       }),
       std::nullopt, "DELL S2421HS"},
      {"descriptor area offset 0: no descriptors", shape([&](Bytes& e) {
         noBaseSerial(e);
         e[128 + 2] = 0;
         putBlockDescriptor(e, 1, 97, 0xFF, ascii("HIDDEN\n"));
       }),
       std::nullopt, "DELL S2421HS"},
      {"a text ending in 7Eh in the extension", shape([&](Bytes& e) {
         noBaseSerial(e);
         putBlockDescriptor(e, 1, 97, 0xFF, ascii("AB~\n"));
       }),
       "AB~", "DELL S2421HS"},
  };
}

// The first descriptor of 0256-a1dd6637ff89's extension block: 1920x1080i at 74.25 MHz.
inline const std::vector<std::uint8_t> kInterlacedTiming = {0x01, 0x1D, 0x80, 0x18, 0x71, 0x1C,
                                                            0x16, 0x20, 0x58, 0x2C, 0x25, 0x00,
                                                            0x0F, 0x28, 0x21, 0x00, 0x00, 0x9E};

}  // namespace TAV::test
