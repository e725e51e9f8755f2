/*
 * Compares EDIDs block by block. Block 0 must match byte for byte, and a's extension count sets
 * how many 128-byte blocks are looked at; an extension block whose tag byte is 0 counts as absent.
 */
#include "inventory/edid_matching.h"

#include <algorithm>
#include <cstring>

namespace TAV {

namespace {

constexpr std::size_t kBlock = 128;
constexpr std::size_t kExtensionCountAt = 126;

// The length that block 0 of `edid` announces: itself and its extension blocks.
std::size_t announcedLength(const Bytes& edid) { return (edid[kExtensionCountAt] + 1u) * kBlock; }

bool equalBlock(const Bytes& a, const Bytes& b, std::size_t offset) {
  return equalBytes(a.data() + offset, kBlock, b.data() + offset, kBlock);
}

}  // namespace

bool equalBytes(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b,
                std::size_t bSize) {
  // A zero length skips memcmp, whose pointers may then be null.
  return aSize == bSize && (aSize == 0 || std::memcmp(a, b, aSize) == 0);
}

bool matchEdidFull(const Bytes& a, const Bytes& b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  if (shorter < kBlock || !equalBlock(a, b, 0)) return false;
  const std::size_t announced = announcedLength(a);
  // For example, if a announces two extensions, both sides need 384 bytes, so a 256-byte b fails
  // here.
  if (shorter < announced) return false;
  for (std::size_t offset = kBlock; offset < announced; offset += kBlock) {
    if (a[offset] == 0 || b[offset] == 0 || !equalBlock(a, b, offset)) return false;
  }
  return true;
}

bool matchEdidPartial(const Bytes& a, const Bytes& b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  if (shorter < kBlock || !equalBlock(a, b, 0)) return false;
  // With 384 bytes announced and 300 on the shorter side, 300 rounds down to 256, so only the
  // block at offset 128 is compared.
  const std::size_t compared = std::min(shorter, announcedLength(a)) / kBlock * kBlock;
  for (std::size_t offset = kBlock; offset < compared; offset += kBlock) {
    if (a[offset] == 0 || b[offset] == 0) continue;  // an absent block on either side
    if (!equalBlock(a, b, offset)) return false;
  }
  return true;
}

}  // namespace TAV
