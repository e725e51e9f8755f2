/*
 * Turns an EdidIdentity's fields into the short texts that the table and the CSV show, and EDID
 * bytes into hex; each function stands alone and keeps no state.
 */
#include "report/identity_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace TAV {

double roundedRefreshHz(double hz) { return std::round(hz * 1000.0) / 1000.0; }

std::string fixedPoint(double value, int decimals) {
  // to_chars knows no locale: always a point.
  char text[400];
  // With the fixed format, `decimals` is the number of digits after the point: 59.9512 with 3
  // gives "59.951". No terminator is written, so the text ends at result.ptr.
  const auto result =
      std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr);
}

std::string pnpId(const EdidIdentity& identity) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string id = identity.manufacturer;
  // Four hex digits of the code, most significant first (shifts 12, 8, 4, 0): code 0x4184 after
  // "DEL" gives "DEL4184".
  for (int shift = 12; shift >= 0; shift -= 4) id += kDigits[(identity.productCode >> shift) & 15];
  return id;
}

std::optional<double> diagonalInches(const EdidIdentity& identity) {
  if (!identity.imageSizeCm) return std::nullopt;
  const double width = identity.imageSizeCm->first;
  const double height = identity.imageSizeCm->second;
  // Pythagoras on width and height in cm, then cm to inches: 60 x 34 cm gives about 68.96 cm,
  // about 27.15 inches.
  return std::sqrt(width * width + height * height) / 2.54;
}

std::string madeText(const EdidIdentity& identity) {
  // A model year wins over the year of manufacture; a week is shown only together with a year.
  if (identity.modelYear) return "model " + std::to_string(*identity.modelYear);
  if (!identity.year) return {};
  std::string text = std::to_string(*identity.year);
  if (identity.week) text += " week " + std::to_string(*identity.week);
  return text;
}

std::string preferredText(const EdidIdentity& identity) {
  if (!identity.preferred) return {};
  const EdidTiming& timing = *identity.preferred;
  return std::to_string(timing.width) + "x" + std::to_string(timing.height) +
         (timing.interlaced ? "i" : "") + "@" + fixedPoint(roundedRefreshHz(timing.refreshHz), 3);
}

std::string versionText(const EdidIdentity& identity) {
  return std::to_string(identity.version) + "." + std::to_string(identity.revision);
}

void appendHex(std::string& out, const Bytes& bytes) {
  // The digits of text/hex_text.h's toHexText, which edid-dump writes, without its line breaks;
  // written here directly, since a fleet's JSON is millions of them.
  static const char* const kDigits = "0123456789ABCDEF";
  const std::size_t start = out.size();
  // Grows `out` once and fills the new tail through a pointer, two digits per byte, high nibble
  // first: byte 0x3C gives "3C".
  out.resize(start + 2 * bytes.size());
  char* at = out.data() + start;
  for (const std::uint8_t b : bytes) {
    *at++ = kDigits[b >> 4];
    *at++ = kDigits[b & 15];
  }
}

std::string hexString(const Bytes& bytes) {
  std::string out;
  appendHex(out, bytes);
  return out;
}

}  // namespace TAV
