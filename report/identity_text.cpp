#include "report/identity_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>

#include "text/hex_text.h"

namespace TAV {

double roundedRefreshHz(double hz) { return std::round(hz * 1000.0) / 1000.0; }

std::string fixedPoint(double value, int decimals) {
  // to_chars knows no locale: always a point.
  char text[400];
  const auto result =
      std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr);
}

std::string pnpId(const EdidIdentity& identity) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string id = identity.manufacturer;
  for (int shift = 12; shift >= 0; shift -= 4) id += kDigits[(identity.productCode >> shift) & 15];
  return id;
}

std::optional<double> diagonalInches(const EdidIdentity& identity) {
  if (!identity.imageSizeCm) return std::nullopt;
  const double width = identity.imageSizeCm->first;
  const double height = identity.imageSizeCm->second;
  return std::sqrt(width * width + height * height) / 2.54;
}

std::string madeText(const EdidIdentity& identity) {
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

std::string hexString(const Bytes& bytes) {
  // The project's one hex writer; it breaks lines after 16 bytes, which this string does not want.
  const auto count = static_cast<std::int32_t>(
      std::min<std::size_t>(bytes.size(), std::numeric_limits<std::int32_t>::max()));
  const Text none;
  const Text hex = toHexText(bytes.data(), count, none, none, none, none);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const Text::Unit unit : hex.units()) {
    if (unit != U'\n') out += static_cast<char>(unit);
  }
  return out;
}

}  // namespace TAV
