// loadNvidiaDisplays: the NVIDIA source of GPU displays.
#pragma once

#include <vector>

#include "gpu/windows_gpu_display.h"

namespace TAV {

// Appends one handle per display connected to an NVIDIA GPU whose EDID could be read, GPU by GPU
// (at most 64), each named by the display name NVAPI associates with its display id (empty when
// there is none). True when NVAPI was bound and the GPUs could be enumerated, even if no display
// was found. When nothing was appended the library is unloaded before the call returns;
// otherwise the appended displays keep it loaded.
bool loadNvidiaDisplays(std::vector<WindowsGpuDisplay>& list);

}  // namespace TAV
