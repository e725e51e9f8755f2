// The identity of a monitor as its EDID's base block tells it: who made it, which model, which
// unit, when, how large, and its native mode (the serial text and name also from CTA-861
// extension blocks where the base block has none). Pure decoding: bytes in, a value out, no
// platform, no I/O. edid-report's outputs (table, CSV, JSON) are all views of this one value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace TAV {

// The preferred timing: the first detailed timing descriptor of the base block (when it is one,
// with a pixel clock of at least 10 MHz).
struct EdidTiming {
  int width = 0;   // active pixels
  int height = 0;  // active lines (of the frame, both fields when interlaced)
  // Pixel clock / (total pixels x total lines), unrounded; for an interlaced timing in fields per
  // second (total lines of one field plus the half line). 0 when the totals are zero.
  double refreshHz = 0.0;
  bool interlaced = false;
};

struct EdidIdentity {
  std::string manufacturer;       // three letters "A".."Z"; codes 0, 27-31: "@", "[".."_"
  std::uint16_t productCode = 0;  // bytes 10-11, little-endian
  std::optional<std::uint32_t> serialNumber;  // bytes 12-15, little-endian; absent when zero
  // The first serial-number and product-name descriptors' text: printable ASCII up to 0Ah or the
  // first byte outside 20h-7Eh (so always valid UTF-8), without trailing spaces; absent when
  // there is no such descriptor. The base block's first; where it has none, the first in the
  // descriptor areas of the CTA-861 extension blocks, in block order.
  std::optional<std::string> serialText;
  std::optional<std::string> name;
  std::optional<int> week;       // week of manufacture, 1..254 as given; absent for 0
  std::optional<int> year;       // year of manufacture
  std::optional<int> modelYear;  // model year (week byte FFh)
  int version = 0;               // byte 18
  int revision = 0;              // byte 19
  std::optional<std::pair<int, int>> imageSizeCm;  // width, height; absent when not given
  std::optional<EdidTiming> preferred;
  int extensionBlocks = 0;  // byte 126, as announced
  // Every 128-byte block present sums to 0 mod 256, announced or not; false when a trailing
  // partial block is present, since it cannot hold its checksum.
  bool checksumsValid = false;
};

// The identity of `edid`, or nothing when it is shorter than 128 bytes or does not start with the
// EDID header (00 FF FF FF FF FF FF 00). Reads only the bytes of `edid`.
std::optional<EdidIdentity> decodeEdidIdentity(std::span<const std::uint8_t> edid);

}  // namespace TAV
