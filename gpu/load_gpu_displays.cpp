#include "gpu/load_gpu_displays.h"

#include <memory>
#include <utility>

#include "gpu/amd/adl_api.h"
#include "gpu/amd/load_amd_displays.h"
#include "gpu/library_guard.h"
#include "gpu/nvidia/load_nvidia_displays.h"
#include "gpu/nvidia/nv_api.h"

namespace TAV {

namespace {

// What one library's step found: its own until the step is accepted.
struct StepResults {
  std::vector<WindowsGpuDisplay> displays;
  bool loaded = false;
};

// One library's step, from its load to its last EDID read, guarded (gpu/library_guard.h). A step
// that faulted or timed out abandons its library and hands over nothing: neither its displays,
// nor a half-read EDID. Its displays are left alone, never destroyed, since its worker may still
// hold them.
bool loadGuarded(bool (*load)(std::vector<WindowsGpuDisplay>&), void (*abandon)() noexcept,
                 std::vector<WindowsGpuDisplay>& list) {
  auto results = std::make_shared<StepResults>();
  if (runGuarded([results, load] { results->loaded = load(results->displays); }) !=
      GuardOutcome::Finished) {
    abandon();
    return false;
  }
  for (WindowsGpuDisplay& display : results->displays) list.push_back(std::move(display));
  return results->loaded;
}

}  // namespace

bool loadGpuDisplays(std::vector<WindowsGpuDisplay>& list) {
  list.clear();
  const bool amd = loadGuarded(loadAmdDisplays, abandonAdl, list);
  const bool nvidia = loadGuarded(loadNvidiaDisplays, abandonNvApi, list);
  return amd || nvidia;
}

bool gpuLibraryAbandoned() noexcept { return adlAbandoned() || nvApiAbandoned(); }

void forgetGpuLibraries() noexcept {
  forgetAdlBinding();
  forgetNvApiBinding();
}

}  // namespace TAV
