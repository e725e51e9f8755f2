// loadAmdDisplays: the AMD source of GPU displays.
#pragma once

#include <vector>

#include "gpu/windows_gpu_display.h"

namespace TAV {

// Appends one handle per display of every AMD adapter whose EDID could be read, adapter by
// adapter (an adapter whose driver path was already seen is skipped), each display named after
// its logical adapter when that adapter is active. True when ADL was bound and the adapter list
// could be read, even if no display was found. When nothing was appended the library is unloaded
// before the call returns; otherwise the appended displays keep it loaded.
bool loadAmdDisplays(std::vector<WindowsGpuDisplay>& list);

}  // namespace TAV
