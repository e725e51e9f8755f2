#include "gpu/nvidia/load_nvidia_displays.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "gpu/fixed_string.h"
#include "gpu/nvidia/nv_api.h"
#include "gpu/nvidia/windows_nvidia_gpu_display.h"

namespace TAV {

namespace {

// Far beyond any real machine: the enumeration ends with a failing call, and a library that never
// fails must not keep the loop going forever, nor make the id array absurd.
constexpr std::uint32_t kMaxDisplayHandles = 1024;
constexpr std::uint32_t kMaxDisplayIdsPerGpu = 1024;

using NameMap = std::map<std::uint32_t, std::string>;

NameMap displayNames() {
  NameMap names;
  for (std::uint32_t index = 0; index < kMaxDisplayHandles; ++index) {
    NvApi* api = nvApi();
    if (api == nullptr) break;
    NvDisplayHandle handle = nullptr;
    if (api->enumNvidiaDisplayHandle(index, &handle) != NVAPI_OK) break;
    char name[NVAPI_SHORT_STRING_MAX] = {};
    // Each call tests the binding anew: an abandoned step stops at its next call.
    if ((api = nvApi()) == nullptr) break;
    if (api->getAssociatedNvidiaDisplayName(handle, name) != NVAPI_OK) continue;
    // NVAPI expects the name zero-terminated; a library that filled all 64 bytes gets the
    // terminator here.
    const std::string text = fixedString(name);
    std::uint32_t id = 0;
    if ((api = nvApi()) == nullptr) break;
    if (api->dispGetDisplayIdByDisplayName(text.c_str(), &id) != NVAPI_OK) continue;
    names[id] = text;
  }
  return names;
}

void appendDisplaysOf(NvPhysicalGpuHandle gpu, const NameMap& names,
                      std::vector<WindowsGpuDisplay>& list) {
  NvApi* api = nvApi();
  if (api == nullptr) return;
  std::uint32_t count = 0;
  if (api->gpuGetConnectedDisplayIds(gpu, nullptr, &count, 0) != NVAPI_OK || count == 0) return;

  std::vector<NV_GPU_DISPLAYIDS> ids(std::min(count, kMaxDisplayIdsPerGpu));  // zero-filled
  ids[0].version = NV_GPU_DISPLAYIDS_VER;
  count = static_cast<std::uint32_t>(ids.size());
  api = nvApi();
  if (api == nullptr) return;
  if (api->gpuGetConnectedDisplayIds(gpu, ids.data(), &count, 0) != NVAPI_OK) return;

  // The library may answer with a count larger than the array it was given.
  const std::size_t filled = std::min<std::size_t>(count, ids.size());
  for (std::size_t i = 0; i < filled; ++i) {
    const std::uint32_t displayId = ids[i].displayId;
    std::string name;
    if (auto it = names.find(displayId); it != names.end()) name = it->second;
    WindowsNvidiaGpuDisplay display(Text(name.data(), name.data() + name.size()), gpu, displayId);
    if (!display.readEdid()) continue;
    // The handle owns the clone before the list grows, so a list that cannot grow leaks nothing.
    WindowsGpuDisplay kept(display.clone());
    list.push_back(std::move(kept));
  }
}

}  // namespace

bool loadNvidiaDisplays(std::vector<WindowsGpuDisplay>& list) {
  const NvApiRef library;
  if (nvApi() == nullptr) return false;

  const NameMap names = displayNames();

  NvApi* api = nvApi();
  if (api == nullptr) return false;
  NvPhysicalGpuHandle gpus[NVAPI_MAX_PHYSICAL_GPUS] = {};
  std::uint32_t gpuCount = 0;
  if (api->enumPhysicalGpus(gpus, &gpuCount) != NVAPI_OK) return false;

  const std::uint32_t usable = std::min(gpuCount, NVAPI_MAX_PHYSICAL_GPUS);
  for (std::uint32_t i = 0; i < usable; ++i) appendDisplaysOf(gpus[i], names, list);
  return true;
}

}  // namespace TAV
