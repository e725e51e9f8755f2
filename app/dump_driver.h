// The dump driver: the whole visible behaviour of the program.
#pragma once

#include <vector>

#include "inventory/windows_display.h"

namespace TAV {

// The name of the output file, in the working directory.
inline constexpr char kDumpFileName[] = "edid-dump.txt";

// Fills the display list; false when the displays cannot be enumerated at all.
using DisplayLoader = bool (*)(std::vector<WindowsDisplay>& displays);

// Writes the dump into the file at `path` (created or truncated, text mode): per display its
// instance ID and a colon on one line, then its EDID as hex lines; or the single line "Failed to
// load displays." or "No displays found.". Every source runs even when the file cannot be opened.
// Returns the exit code: 0, or 1 when the file could not be opened or written.
int dumpDisplays(const char* path, DisplayLoader load);

}  // namespace TAV
