#include "gpu/amd/load_amd_displays.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "gpu/amd/adl_api.h"
#include "gpu/amd/windows_amd_gpu_display.h"
#include "gpu/fixed_string.h"

namespace TAV {

namespace {

// Far beyond any real machine; a larger count would only make the adapter array absurd.
constexpr int kMaxAdapters = 4096;

struct FreeWithFree {
  void operator()(ADLDisplayInfo* list) const noexcept { std::free(list); }
};
using DisplayList = std::unique_ptr<ADLDisplayInfo, FreeWithFree>;

using NameMap = std::map<std::int32_t, std::string>;

bool isActive(std::int32_t logicalAdapter) {
  AdlApi* api = adlApi();
  int status = 0;
  return api != nullptr && api->adapterActiveGet(logicalAdapter, &status) == ADL_OK && status != 0;
}

void appendDisplaysOf(const AdapterInfo& adapter, const NameMap& names,
                      std::vector<WindowsGpuDisplay>& list) {
  AdlApi* api = adlApi();
  if (api == nullptr) return;
  int count = 0;
  if (api->displayNumberOfDisplaysGet(adapter.iAdapterIndex, &count) != ADL_OK) return;
  count = std::max(count, 0);

  api = adlApi();
  if (api == nullptr) return;
  ADLDisplayInfo* returned = nullptr;
  forgetAdlAllocation();
  const int status = api->displayDisplayInfoGet(adapter.iAdapterIndex, &count, &returned, 0);
  // Only a list that our callback allocated is ours to read and to free, and only as far as the
  // block reaches, whatever count comes with it.
  const AdlAllocation allocation = lastAdlAllocation();
  const bool ours = returned != nullptr && returned == allocation.block;
  const DisplayList displays(ours ? returned : nullptr);
  if (status != ADL_OK || displays == nullptr || count <= 0) return;
  const std::size_t entries =
      std::min(static_cast<std::size_t>(count), allocation.bytes / sizeof(ADLDisplayInfo));

  for (std::size_t i = 0; i < entries; ++i) {
    const ADLDisplayID& id = displays.get()[i].displayID;
    std::int32_t logicalAdapter = id.iDisplayLogicalAdapterIndex;
    bool active = true;
    // A negative logical adapter means the display belongs to the adapter that listed it.
    if (logicalAdapter < 0) {
      logicalAdapter = adapter.iAdapterIndex;
    } else {
      active = isActive(logicalAdapter);
    }
    std::string name;
    if (active) {
      if (auto it = names.find(logicalAdapter); it != names.end()) name = it->second;
    }
    WindowsAmdGpuDisplay display(Text(name.data(), name.data() + name.size()),
                                 adapter.iAdapterIndex, id.iDisplayLogicalIndex);
    if (!display.readEdid()) continue;
    // The handle owns the clone before the list grows, so a list that cannot grow leaks nothing.
    WindowsGpuDisplay kept(display.clone());
    list.push_back(std::move(kept));
  }
}

}  // namespace

bool loadAmdDisplays(std::vector<WindowsGpuDisplay>& list) {
  const AdlApiRef library;
  AdlApi* api = adlApi();
  if (api == nullptr) return false;

  int count = 0;
  if (api->adapterNumberOfAdaptersGet(&count) != ADL_OK) return false;
  count = std::clamp(count, 0, kMaxAdapters);
  std::vector<AdapterInfo> adapters(static_cast<std::size_t>(count));  // zero-filled
  api = adlApi();
  if (api == nullptr) return false;
  if (api->adapterAdapterInfoGet(adapters.empty() ? nullptr : adapters.data(),
                                 count * static_cast<int>(sizeof(AdapterInfo))) != ADL_OK) {
    return false;
  }

  NameMap names;
  for (const AdapterInfo& adapter : adapters) {
    names[adapter.iAdapterIndex] = fixedString(adapter.strDisplayName);
  }
  // ADL lists one entry per adapter output; entries of one card share their driver path, and
  // the displays of a card are asked for once.
  std::set<std::string> seenDriverPaths;
  for (const AdapterInfo& adapter : adapters) {
    if (!seenDriverPaths.insert(fixedString(adapter.strDriverPathExt)).second) continue;
    appendDisplaysOf(adapter, names, list);
  }
  return true;
}

}  // namespace TAV
