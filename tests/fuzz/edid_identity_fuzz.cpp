// decodeEdidIdentity on any bytes: no crash or over-read, and the promises of its header. An
// identity exactly when there is a base block; every field from the base block alone, so bytes
// past it change only the checksum verdict, and the serial text and name where the base block has
// none (extension blocks may give those); texts printable ASCII; a finite refresh; the checksum
// verdict as its rule says, step by step.
//
// Input: u8 flags (bit 0: write the EDID header over the first 8 bytes, so that most runs reach
// the decoder's rules); u16 length % 1025 and the EDID's bytes (short when the input ends first);
// u8 value that every byte past the base block is XORed with (0 counts as 1).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>

#include "edid/edid_identity.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace TAV::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxLength = 1024;
constexpr std::array<std::uint8_t, 8> kHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

bool referenceHasBaseBlock(const Bytes& edid) {
  return edid.size() >= 128 && std::equal(kHeader.begin(), kHeader.end(), edid.begin());
}

// Every block complete, each summing to 0 mod 256.
bool referenceChecksumsValid(const Bytes& edid) {
  if (edid.size() % 128 != 0) return false;
  for (std::size_t at = 0; at < edid.size(); at += 128) {
    unsigned sum = 0;
    for (std::size_t i = at; i < at + 128; ++i) sum += edid[i];
    if (sum % 256 != 0) return false;
  }
  return true;
}

bool isPrintableText(const std::optional<std::string>& text) {
  if (!text) return true;
  if (text->size() > 13 || (!text->empty() && text->back() == ' ')) return false;
  return std::all_of(text->begin(), text->end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool sameTiming(const std::optional<EdidTiming>& a, const std::optional<EdidTiming>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->width == b->width && a->height == b->height && a->refreshHz == b->refreshHz &&
                a->interlaced == b->interlaced);
}

// A text the base block holds is the identity's whatever follows; one it lacks may come from an
// extension block.
bool baseTextKept(const std::optional<std::string>& base, const std::optional<std::string>& whole) {
  return !base || base == whole;
}

// `whole` decoded from more bytes than `base`'s base block alone.
bool sameBaseBlockFields(const EdidIdentity& base, const EdidIdentity& whole) {
  const EdidIdentity& a = base;
  const EdidIdentity& b = whole;
  return a.manufacturer == b.manufacturer && a.productCode == b.productCode &&
         a.serialNumber == b.serialNumber && baseTextKept(a.serialText, b.serialText) &&
         baseTextKept(a.name, b.name) &&
         a.week == b.week && a.year == b.year && a.modelYear == b.modelYear &&
         a.version == b.version && a.revision == b.revision && a.imageSizeCm == b.imageSizeCm &&
         sameTiming(a.preferred, b.preferred) && a.extensionBlocks == b.extensionBlocks;
}

void checkIdentity(const Bytes& edid, const EdidIdentity& id) {
  check(id.manufacturer.size() == 3 && std::all_of(id.manufacturer.begin(), id.manufacturer.end(),
                                                   [](char c) { return c >= '@' && c <= '_'; }),
        "manufacturer is not three letters of @..._");
  check(isPrintableText(id.name) && isPrintableText(id.serialText),
        "a descriptor text is not printable ASCII of at most 13 characters without trailing space");
  check(id.year.has_value() != id.modelYear.has_value(), "not exactly one of year and model year");
  check(!id.week || (*id.week >= 1 && *id.week <= 254 && id.year), "week out of 1..254");
  if (id.preferred) {
    const EdidTiming& t = *id.preferred;
    check(t.width >= 0 && t.width <= 4095 && t.height >= 0 && t.height <= 8190,
          "preferred size out of the descriptor's 12-bit range");
    check(std::isfinite(t.refreshHz) && t.refreshHz >= 0, "refresh not finite or negative");
  }
  check(id.extensionBlocks == edid[126], "extension blocks not byte 126");
  check(id.checksumsValid == referenceChecksumsValid(edid),
        "checksum verdict differs from its rule");
}

std::vector<Input> seeds(const Bytes& edid) {
  return {FuzzSeed().u8(0).u16(static_cast<std::uint16_t>(edid.size())).bytes(edid).u8(1).data()};
}

}  // namespace
}  // namespace TAV::fuzz

using namespace TAV::fuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  writeSeedsIfAsked(*argc, *argv, &seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const bool withHeader = (in.u8() & 1) != 0;
  Bytes edid = in.bytes(in.u16() % (kMaxLength + 1));
  if (withHeader) std::copy_n(kHeader.begin(), std::min(edid.size(), kHeader.size()), edid.begin());
  const std::uint8_t xorWith = std::max<std::uint8_t>(in.u8(), 1);

  // `edid` was made at its final size, so ASan sees any read past its end.
  const auto id = TAV::decodeEdidIdentity(edid);
  check(id.has_value() == referenceHasBaseBlock(edid),
        "identity without a base block or none with");
  if (!id) return 0;
  checkIdentity(edid, *id);

  const auto base = TAV::decodeEdidIdentity(std::span(edid).first(128));
  check(base && sameBaseBlockFields(*base, *id), "bytes past the base block changed a field");
  Bytes changed = edid;
  for (std::size_t i = 128; i < changed.size(); ++i) changed[i] ^= xorWith;
  const auto again = TAV::decodeEdidIdentity(changed);
  check(again && sameBaseBlockFields(*base, *again), "bytes past the base block changed a field");
  return 0;
}
