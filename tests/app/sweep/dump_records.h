// A dump file read back as records: each display's name and EDID, or the one message line that
// replaces them. An independent reader of the layout the dump driver writes, so that the fault
// sweep compares what the program found rather than text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/bytes.h"

namespace TAV::test::sweep {

struct DumpRecord {
  std::string name;  // the name line without its colon
  Bytes edid;

  bool operator==(const DumpRecord&) const = default;
};

struct ParsedDump {
  std::optional<std::string> message;  // "Failed to load displays." or "No displays found."
  std::vector<DumpRecord> records;
  std::string error;  // where the text breaks the layout; empty when it keeps it
};

// Reads a dump's text (LF or CR LF line ends): per display a line "<name>:", then its EDID as
// lines of up to 16 upper-case hex pairs separated by single spaces (one empty line for none).
ParsedDump parseDump(const std::string& text);

}  // namespace TAV::test::sweep
