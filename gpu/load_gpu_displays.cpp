#include "gpu/load_gpu_displays.h"

#include "gpu/amd/load_amd_displays.h"
#include "gpu/nvidia/load_nvidia_displays.h"

namespace TAV {

bool loadGpuDisplays(std::vector<WindowsGpuDisplay>& list) {
  list.clear();
  const bool amd = loadAmdDisplays(list);
  const bool nvidia = loadNvidiaDisplays(list);
  return amd || nvidia;
}

}  // namespace TAV
