// The identity fields that edid-decode prints for an EDID's base block, as text in one canonical
// form per field, so that its output and edid-report's decoder can be compared field by field.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "edid/edid_identity.h"
#include "text/bytes.h"

namespace TAV::test {

enum class Field : std::size_t {
  Manufacturer,
  Model,
  SerialNumber,
  MadeIn,
  Version,
  ImageSize,
  ProductName,
  ProductSerial,
  PreferredTiming,
  ExtensionBlocks,
  Checksums,
};
inline constexpr std::size_t kFieldCount = 11;

// edid-decode's name for a field.
const char* fieldName(Field field);

// One value per field; nothing where the field is absent.
using FieldValues = std::array<std::optional<std::string>, kFieldCount>;

// What edid-decode printed for one EDID.
struct ReferenceDecoding {
  bool hasBaseBlock = false;  // printed a "Block 0, Base EDID" section
  FieldValues fields;
  // Block 0's first "DTD 1" line, as a PreferredTiming value, whether or not edid-decode calls it
  // preferred.
  std::optional<std::string> firstDetailedTiming;
  // Fields that block 0 does not print and a CTA-861 extension block does (the product name and
  // serial text); `fields` then holds the extension's value.
  std::array<bool, kFieldCount> fromExtension{};
};

// Runs edid-decode (from PATH) on `edid`, written to `scratchFile` first, and returns what it
// printed (stdout and stderr). Throws when it cannot start or does not exit normally.
std::string runEdidDecode(const Bytes& edid, const std::string& scratchFile);

// The fields of edid-decode's output (run with -s --skip-sha -p): block 0's, and the product name
// and serial text of the first CTA-861 extension block that prints them where block 0 does not.
ReferenceDecoding parseEdidDecodeOutput(const std::string& output);

// The same fields from the decoder's identity, in the same canonical forms. Every value the
// identity holds is shown: a date that carries a model year and a week or year too shows both, so
// that it never equals edid-decode's one line.
FieldValues fieldsOf(const EdidIdentity& identity);

}  // namespace TAV::test
