// loadDisplays: builds the list of displays that the dump writes, from every source.
#pragma once

#include <vector>

#include "inventory/windows_display.h"

namespace TAV {

// Discards what `displays` held, then fills it with one record per monitor device worth keeping
// (present, or with an EDID override installed), in the order SetupAPI enumerates the devices,
// each with its final `edid` settled. False only when the monitor devices cannot be enumerated at
// all; the list is then empty.
bool loadDisplays(std::vector<WindowsDisplay>& displays);

}  // namespace TAV
