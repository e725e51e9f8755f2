// matchEdidFull and matchEdidPartial against a reference that follows their rules step by step,
// and the properties the rules promise: the same answer with the arguments swapped, strict implies
// lenient, and bytes past the blocks that block 0 announces never count.
//
// Input: a (u16 length % 4097, then its bytes); b (u16 length % 4097: a's bytes as far as they
// go, then further input bytes); u8 edit count, each edit u16 offset and u8 value written into b;
// u8 length and bytes of a tail appended past the announced blocks; u8 value that every byte past
// the announced blocks is XORed with (0 counts as 1).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "inventory/edid_matching.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace TAV::fuzz {
namespace {

constexpr std::size_t kMaxLength = 4096;

bool sameRange(const Bytes& a, const Bytes& b, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The strict comparison, one step of its rule per line.
bool referenceFull(const Bytes& a, const Bytes& b) {
  const std::size_t m = std::min(a.size(), b.size());
  if (m < 128) return false;
  if (!sameRange(a, b, 0, 128)) return false;
  const std::size_t n = (static_cast<std::size_t>(a[126]) + 1) * 128;
  if (m < n) return false;
  if (n == 128) return true;
  for (std::size_t o = 128; o < n; o += 128) {
    if (a[o] == 0 || b[o] == 0) return false;
    if (!sameRange(a, b, o, 128)) return false;
  }
  return true;
}

// The lenient comparison, likewise.
bool referencePartial(const Bytes& a, const Bytes& b) {
  const std::size_t m = std::min(a.size(), b.size());
  if (m < 128) return false;
  if (!sameRange(a, b, 0, 128)) return false;
  const std::size_t announced = (static_cast<std::size_t>(a[126]) + 1) * 128;
  const std::size_t l = std::min(m, announced) / 128 * 128;
  if (l <= 128) return true;
  for (std::size_t o = 128; o < l; o += 128) {
    if (a[o] == 0 || b[o] == 0) continue;
    if (!sameRange(a, b, o, 128)) return false;
  }
  return true;
}

// Changes every byte past the blocks that `reference`'s block 0 announces and, when `edid` holds
// all of them, appends `tail`: neither may change an answer.
Bytes changedPastAnnounced(Bytes edid, const Bytes& reference, std::uint8_t xorWith,
                           const Bytes& tail) {
  const std::size_t announced = (static_cast<std::size_t>(reference[126]) + 1) * 128;
  for (std::size_t i = announced; i < edid.size(); ++i) edid[i] ^= xorWith;
  if (edid.size() >= announced) edid.insert(edid.end(), tail.begin(), tail.end());
  return edid;
}

std::vector<Input> seeds(const Bytes& edid) {
  const auto length = static_cast<std::uint16_t>(std::min(edid.size(), kMaxLength));
  // The same EDID twice; then b cut to its base block; then b's first extension marked absent.
  std::vector<Input> out;
  out.push_back(FuzzSeed().u16(length).bytes(edid).u16(length).u8(0).u8(0).u8(0).data());
  out.push_back(FuzzSeed().u16(length).bytes(edid).u16(128).u8(0).u8(0).u8(0).data());
  if (edid.size() > 128) {
    out.push_back(
        FuzzSeed().u16(length).bytes(edid).u16(length).u8(1).u16(128).u8(0).u8(4).u32(0).data());
  }
  return out;
}

}  // namespace
}  // namespace TAV::fuzz

using namespace TAV;
using namespace TAV::fuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  writeSeedsIfAsked(*argc, *argv, &seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const Bytes a = in.bytes(in.u16() % (kMaxLength + 1));
  const std::size_t bLength = in.u16() % (kMaxLength + 1);
  Bytes b(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), bLength)));
  if (b.size() < bLength) {
    const Bytes more = in.bytes(bLength - b.size());
    b.insert(b.end(), more.begin(), more.end());
    b.resize(bLength, 0);
  }
  for (int edits = in.u8(); edits > 0; --edits) {
    const std::size_t offset = in.u16();
    const std::uint8_t value = in.u8();
    if (!b.empty()) b[offset % b.size()] = value;
  }
  const Bytes tail = in.bytes(in.u8());
  const std::uint8_t xorWith = std::max<std::uint8_t>(in.u8(), 1);

  const bool full = matchEdidFull(a, b);
  const bool partial = matchEdidPartial(a, b);
  check(full == referenceFull(a, b), "matchEdidFull differs from its rule");
  check(partial == referencePartial(a, b), "matchEdidPartial differs from its rule");
  check(matchEdidFull(b, a) == full, "matchEdidFull is not symmetric");
  check(matchEdidPartial(b, a) == partial, "matchEdidPartial is not symmetric");
  check(!full || partial, "a strict match that is no lenient match");

  if (a.size() >= 128) {
    const Bytes a2 = changedPastAnnounced(a, a, xorWith, tail);
    const Bytes b2 = changedPastAnnounced(b, a, xorWith, tail);
    check(matchEdidFull(a2, b2) == full, "bytes past the announced blocks changed matchEdidFull");
    check(matchEdidPartial(a2, b2) == partial,
          "bytes past the announced blocks changed matchEdidPartial");
  }
  return 0;
}
