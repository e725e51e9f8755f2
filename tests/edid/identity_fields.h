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
};

// Runs edid-decode (from PATH) on `edid`, written to `scratchFile` first, and returns what it
// printed (stdout and stderr). Throws when it cannot start or does not exit normally.
std::string runEdidDecode(const Bytes& edid, const std::string& scratchFile);

// The fields of edid-decode's output (run with -s --skip-sha -p).
ReferenceDecoding parseEdidDecodeOutput(const std::string& output);

// The same fields from the decoder's identity, in the same canonical forms.
FieldValues fieldsOf(const EdidIdentity& identity);

}  // namespace TAV::test
