// loadGpuDisplays: every display that the graphics vendors' libraries can read an EDID for.
#pragma once

#include <vector>

#include "gpu/windows_gpu_display.h"

namespace TAV {

// Empties `list`, then appends the AMD displays and after them the NVIDIA displays, each group
// in the order its library reports them. True when at least one of the two libraries could be
// bound and enumerated. The displays keep their library loaded while they live.
bool loadGpuDisplays(std::vector<WindowsGpuDisplay>& list);

}  // namespace TAV
