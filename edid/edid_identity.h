// The identity of a monitor as its EDID's base block tells it: who made it, which model, which
// unit, when, how large, and its native mode. Pure decoding: bytes in, a value out, no platform,
// no I/O. edid-report's outputs (table, CSV, JSON) are all views of this one value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace TAV {

// The preferred timing: the first detailed timing descriptor of the base block.
struct EdidTiming {
  int width = 0;           // active pixels
  int height = 0;          // active lines (of the frame, both fields when interlaced)
  double refreshHz = 0.0;  // pixel clock / (total pixels x total lines), unrounded
  bool interlaced = false;
};

struct EdidIdentity {
  std::string manufacturer;                  // three letters, "A".."Z" (other codes: see decoder)
  std::uint16_t productCode = 0;             // bytes 10-11, little-endian
  std::optional<std::uint32_t> serialNumber; // bytes 12-15, little-endian; absent when zero
  std::optional<std::string> serialText;     // the serial-number descriptor (UTF-8)
  std::optional<std::string> name;           // the product-name descriptor (UTF-8)
  std::optional<int> week;                   // week of manufacture, 1..54
  std::optional<int> year;                   // year of manufacture
  std::optional<int> modelYear;              // model year (week byte FFh)
  int version = 0;                           // byte 18
  int revision = 0;                          // byte 19
  std::optional<std::pair<int, int>> imageSizeCm;  // width, height; absent when not given
  std::optional<EdidTiming> preferred;
  int extensionBlocks = 0;                   // byte 126, as announced
  bool checksumsValid = false;               // every 128-byte block present sums to 0 mod 256
};

// The identity of `edid`, or nothing when it is shorter than 128 bytes or does not start with the
// EDID header (00 FF FF FF FF FF FF 00). Reads only the bytes of `edid`.
std::optional<EdidIdentity> decodeEdidIdentity(std::span<const std::uint8_t> edid);

}  // namespace TAV
