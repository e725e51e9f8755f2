// The identity of a monitor from its EDID's base block: vendor and product identification, the
// EDID structure version, the maximum image size, the display descriptors and the preferred
// timing, and every block's checksum; the serial text and name from a CTA-861 extension block's
// display descriptors where the base block has none.
#include "edid/edid_identity.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "edid/edid_block.h"

namespace TAV {

namespace {

constexpr std::array<std::uint8_t, 8> kHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// ID Manufacturer Name: three 5-bit letters, big-endian, 1 = "A". Codes outside 1..26 come out as
// the ASCII characters around A-Z ("@" for 0, "[" .. "_" for 27..31), as edid-decode shows them,
// so every value stays one printable character.
std::string manufacturerName(std::uint8_t high, std::uint8_t low) {
  const unsigned code = (static_cast<unsigned>(high) << 8) | low;
  std::string name(3, ' ');
  for (int i = 0; i < 3; ++i) {
    name[static_cast<std::size_t>(i)] = static_cast<char>('@' + ((code >> (10 - 5 * i)) & 0x1F));
  }
  return name;
}

std::uint32_t littleEndian32(std::span<const std::uint8_t> b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Week and Year of Manufacture, or Model Year: week FFh marks a model year, week 0 a year alone.
void decodeManufactureDate(std::uint8_t week, std::uint8_t year, EdidIdentity& identity) {
  const int fullYear = 1990 + year;
  if (week == 0xFF) {
    identity.modelYear = fullYear;
    return;
  }
  if (week != 0) identity.week = week;
  identity.year = fullYear;
}

// Horizontal and Vertical Screen Size in cm. A zero in either byte means no size: the size is
// unknown or variable, or (EDID 1.4) the other byte gives an aspect ratio, not a size.
std::optional<std::pair<int, int>> imageSize(std::uint8_t width, std::uint8_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return std::pair<int, int>(width, height);
}

// Every complete block sums to 0 mod 256. A trailing partial block cannot hold its checksum.
bool checksumsValid(std::span<const std::uint8_t> edid) {
  if (edid.size() % edid::kBlockSize != 0) return false;
  for (std::size_t at = 0; at < edid.size(); at += edid::kBlockSize) {
    const auto block = edid.subspan(at, edid::kBlockSize);
    if (std::accumulate(block.begin(), block.end(), 0U) % 256 != 0) return false;
  }
  return true;
}

// The serial text and the name from a display descriptor, when it is the first of its kind.
void takeDescriptorText(edid::Descriptor d, EdidIdentity& identity) {
  const auto tag = edid::displayDescriptorTag(d);
  // The first descriptor of each kind counts, should a monitor carry two.
  if (tag == edid::kSerialNumberTag && !identity.serialText) {
    identity.serialText = edid::descriptorText(d);
  } else if (tag == edid::kProductNameTag && !identity.name) {
    identity.name = edid::descriptorText(d);
  }
}

void decodeDescriptors(std::span<const std::uint8_t, edid::kBlockSize> base,
                       EdidIdentity& identity) {
  for (std::size_t i = 0; i < edid::kDescriptorCount; ++i) {
    const edid::Descriptor d = base.subspan(edid::kFirstDescriptor + i * edid::kDescriptorSize)
                                   .first<edid::kDescriptorSize>();
    // The Preferred Timing Mode is the first descriptor, when it is a detailed timing descriptor.
    // EDID 1.4 puts it there whatever the feature byte's bit 1 says (that bit only tells whether
    // it is also the native format), and 1.3 requires the bit, so the bit is not consulted.
    if (i == 0 && edid::isPlausibleDetailedTiming(d)) identity.preferred = edid::detailedTiming(d);
    takeDescriptorText(d, identity);
  }
}

// A CTA-861 extension block's descriptor area runs from the offset in its byte 2 up to its
// checksum byte in 18-byte descriptors, up to the first of all zeros (padding). Besides detailed
// timings it may hold display descriptors: several makers keep the serial number descriptor there,
// none in the base block. Read in block order, after the base block; only complete blocks that the
// record holds.
void decodeExtensionDescriptors(std::span<const std::uint8_t> edid, EdidIdentity& identity) {
  for (std::size_t at = edid::kBlockSize; at + edid::kBlockSize <= edid.size();
       at += edid::kBlockSize) {
    const auto block = edid.subspan(at, edid::kBlockSize);
    // Offset 0 means no descriptors; below 4 it would overlap the block's own header.
    if (block[0] != edid::kCtaExtensionTag || block[2] < 4) continue;
    for (std::size_t slot = block[2]; slot + edid::kDescriptorSize < edid::kBlockSize;
         slot += edid::kDescriptorSize) {
      const edid::Descriptor d = block.subspan(slot).first<edid::kDescriptorSize>();
      // Zeros pad the area after its last descriptor: what follows them is not read.
      if (std::all_of(d.begin(), d.end(), [](std::uint8_t b) { return b == 0; })) break;
      takeDescriptorText(d, identity);
    }
  }
}

}  // namespace

std::optional<EdidIdentity> decodeEdidIdentity(std::span<const std::uint8_t> edid) {
  if (edid.size() < edid::kBlockSize || !std::equal(kHeader.begin(), kHeader.end(), edid.begin())) {
    return std::nullopt;
  }
  const auto base = edid.first<edid::kBlockSize>();

  EdidIdentity identity;
  identity.manufacturer = manufacturerName(base[8], base[9]);
  identity.productCode = static_cast<std::uint16_t>(base[10] | (base[11] << 8));
  if (const std::uint32_t serial = littleEndian32(base.subspan(12, 4)); serial != 0) {
    identity.serialNumber = serial;
  }
  decodeManufactureDate(base[16], base[17], identity);
  identity.version = base[18];
  identity.revision = base[19];
  identity.imageSizeCm = imageSize(base[21], base[22]);
  decodeDescriptors(base, identity);
  if (!identity.serialText || !identity.name) decodeExtensionDescriptors(edid, identity);
  identity.extensionBlocks = base[126];
  identity.checksumsValid = checksumsValid(edid);
  return identity;
}

}  // namespace TAV
