#include "inventory/edid_registry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace TAV {

namespace {

constexpr std::size_t kBlockSize = 128;
constexpr std::int32_t kLastSequentialBlock = 511;
constexpr std::int32_t kLastNumberedBlock = 255;
// The longest value name the registry can report, in UTF-16 units.
constexpr DWORD kValueNameUnits = 32767;

// Blocks 1, 2, ... while each is there with exactly 128 bytes; nothing after a gap is read.
void gatherSequential(const RegistryKey& overrideKey, Bytes& result) {
  for (std::int32_t n = 1; n <= kLastSequentialBlock; ++n) {
    Bytes block;
    if (!overrideKey.readValue(formatInteger(n), block) || block.size() != kBlockSize) return;
    result.insert(result.end(), block.begin(), block.end());
  }
}

// The block number a value name stands for: only the plain decimal numerals 1 to 255 (no sign,
// blank or leading zero) count, since the name must read back exactly as the number formats.
bool blockNumber(const Text& name, std::int32_t& n) {
  std::int32_t parsed = 0;
  if (!parseInteger(name, parsed) || formatInteger(parsed) != name) return false;
  if (parsed < 1 || parsed > kLastNumberedBlock) return false;
  n = parsed;
  return true;
}

// Every value of the key in the registry's order; each accepted block lands at its number.
void gatherNumbered(const RegistryKey& overrideKey, Bytes& result) {
  std::vector<WCHAR> name(kValueNameUnits);
  for (DWORD index = 0;; ++index) {
    std::fill(name.begin(), name.end(), WCHAR{0});
    DWORD nameUnits = kValueNameUnits;
    if (RegEnumValueW(overrideKey.get(), index, name.data(), &nameUnits, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS) {
      return;  // ERROR_NO_MORE_ITEMS, or anything else that ends the listing
    }
    // Up to the terminating zero, never past the buffer.
    const Text valueName = Text::fromUtf16Field(name.data(), name.size());

    std::int32_t n = 0;
    Bytes block;
    if (!blockNumber(valueName, n) || !overrideKey.readValue(valueName, block) ||
        block.size() != kBlockSize)
      continue;
    const std::size_t offset = static_cast<std::size_t>(n) * kBlockSize;
    if (result.size() < offset + kBlockSize) result.resize(offset + kBlockSize, 0);
    std::copy(block.begin(), block.end(), result.begin() + static_cast<std::ptrdiff_t>(offset));
  }
}

}  // namespace

Bytes readEdidValue(const RegistryKey& deviceKey) {
  Bytes edid;
  if (!deviceKey.readValue(Text("EDID"), edid) || edid.size() % kBlockSize != 0) return Bytes();
  return edid;
}

Bytes readEdidOverride(const RegistryKey& deviceKey) {
  RegistryKey overrideKey;
  if (!overrideKey.open(deviceKey.get(), Text("EDID_OVERRIDE"))) return Bytes();
  Bytes result;
  // Without a whole block 0 there is no override at all.
  if (!overrideKey.readValue(Text("0"), result) || result.size() != kBlockSize) return Bytes();
  // Byte 0 of an EDID base block is 00h (its header); any other block 0 is gathered in sequence.
  if (result[0] != 0) {
    gatherSequential(overrideKey, result);
  } else {
    gatherNumbered(overrideKey, result);
  }
  return result;
}

}  // namespace TAV
