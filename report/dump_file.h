// A dump file as edid-report reads it: its records, each EDID decoded once, or why it could not be
// read. Every output (table, CSV, JSON, .bin files) is a view of this one value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edid/edid_identity.h"
#include "text/bytes.h"

namespace TAV {

enum class DumpStatus {
  Ok,                    // records, none of them faulty
  FailedToLoadDisplays,  // the dump's one line "Failed to load displays."
  NoDisplaysFound,       // the dump's one line "No displays found."
  Malformed,             // not in the layout edid-dump writes; `error` says where
  Unreadable,            // the file could not be read (or a name matched no file)
};

// The status as the JSON and CSV outputs spell it ("ok", "failed to load displays", ...).
const char* statusName(DumpStatus status);

struct DumpRecord {
  std::string instanceId;                // UTF-8; the dump holds one byte per unit (Latin-1)
  Bytes edid;                            // empty when the dump gives none
  std::optional<EdidIdentity> identity;  // none when the EDID is empty or not an EDID
  // Set by the run, not the reader: its key is held by another record of the same collection too,
  // so its serial identifies nothing.
  bool serialShared = false;
};

struct DumpFile {
  std::string name;      // the file as the command line named it (UTF-8), "-" for standard input
  std::string computer;  // computerName(name)
  DumpStatus status = DumpStatus::Ok;
  std::string error;  // Malformed: "line N: ..."; Unreadable: the reason; otherwise empty
  // Every record read whole; for a malformed file, those before the faulty line.
  std::vector<DumpRecord> monitors;
  // Set by the run, not the reader: a later dump of a computer already read, which the
  // comparison and the shared serials leave out.
  bool ignored = false;
};

// The computer a dump file stands for, as collect.cmd names the files: the file's name without
// its folder and without ".txt" (any case); "stdin" for standard input ("-").
std::string computerName(std::string_view file);

// Reads `bytes` as the dump file `name`: records of an instance-ID line ending in ":" followed by
// hex lines (upper- or lower-case pairs one space apart, 16 to a line; an empty line for no
// EDID), or one of the two message lines alone; each line ends in LF or CR LF, the last one may
// lack its line end, spaces and tabs at line ends and blank lines after the last record are
// ignored. A UTF-8 or UTF-16 byte order mark makes the file that text (dump_text.h); with none,
// one byte is one character. Anything else makes it Malformed, with the first faulty line's
// number and what is wrong with it. Never reads past `bytes`.
DumpFile readDump(std::string name, std::string_view bytes);

// A file that could not be read at all.
DumpFile unreadableDump(std::string name, std::string reason);

}  // namespace TAV
