#include "gpu/nvidia/nv_api.h"

#include <atomic>
#include <utility>
#include <vector>

#include "gpu/library_guard.h"
#include "gpu/system_library.h"
#include "platform/function_address.h"

namespace TAV {

namespace {

NvApi* binding = nullptr;
std::int32_t references = 0;
// Set when a step or the release of the library was abandoned: it is never called, shut down or
// freed again. Read by a late worker as well as the main thread.
std::atomic<bool> abandoned{false};

bool givenUp() noexcept { return abandoned || guardedStepAbandoned(); }

template <class Function>
bool query(NvQueryInterface queryInterface, unsigned int id, Function& slot) {
  // An abandoned step stops at its next call into the library.
  if (givenUp()) return false;
  slot = functionFrom<Function>(queryInterface(id));
  return slot != nullptr;
}

// In table order, stopping at the first id the library does not know.
bool queryAll(NvApi& api) {
  const NvQueryInterface q = api.queryInterface;
  return query(q, 0x0150E828, api.initialize) && query(q, 0xE5AC921F, api.enumPhysicalGpus) &&
         query(q, 0x9ABDD40D, api.enumNvidiaDisplayHandle) &&
         query(q, 0x22A78B05, api.getAssociatedNvidiaDisplayName) &&
         query(q, 0xAE457190, api.dispGetDisplayIdByDisplayName) &&
         query(q, 0x0078DBA2, api.gpuGetConnectedDisplayIds) &&
         query(q, 0x112BA1A5, api.sysGetGpuAndOutputIdFromDisplayId) &&
         query(q, 0x37D32E69, api.gpuGetEdid) && query(q, 0x2FDE12C5, api.i2cRead) &&
         query(q, 0xE812EB07, api.i2cWrite) && query(q, 0xD22BDD7E, api.unload);
}

// The shutdown call and FreeLibrary run guarded, wherever the last reference goes. An abandoned
// library is left as it is: its state is unknown. A release that faults or hangs abandons it too;
// the binding then stays with the release's step.
void unbind() {
  if (givenUp()) return;
  NvApi* api = std::exchange(binding, nullptr);
  if (api == nullptr) return;
  const GuardOutcome released = runGuarded([api] {
    if (api->initialised) api->unload();
    if (api->module != nullptr) FreeLibrary(api->module);
  });
  if (released != GuardOutcome::Finished) {
    abandoned = true;
    return;
  }
  delete api;
}

void bind() {
  binding = new NvApi{};
  NvApi& api = *binding;
  // The same order in every process, whatever its bitness.
  api.module = loadSystemLibrary(u"nvapi.dll");
  if (api.module == nullptr) api.module = loadSystemLibrary(u"nvapi64.dll");
  if (api.module != nullptr) {
    api.queryInterface =
        functionFrom<NvQueryInterface>(GetProcAddress(api.module, "nvapi_QueryInterface"));
  }
  if (api.queryInterface == nullptr || !queryAll(api) || givenUp() ||
      api.initialize() != NVAPI_OK) {
    unbind();
    return;
  }
  api.initialised = true;
}

}  // namespace

NvApi* nvApi() noexcept { return givenUp() ? nullptr : binding; }

bool nvApiAbandoned() noexcept { return abandoned; }

void abandonNvApi() noexcept { abandoned = true; }

void forgetNvApiBinding() noexcept {
  // Left to the steps that may still use it, as the process would leave it.
  static auto* const forgotten = new std::vector<NvApi*>;
  if (abandoned && binding != nullptr) forgotten->push_back(binding);
  binding = nullptr;
  references = 0;
  abandoned = false;
}

std::int32_t nvApiReferences() noexcept { return references; }

NvApiRef::NvApiRef(const NvApiRef&) noexcept { ++references; }

void NvApiRef::acquire() {
  if (binding == nullptr && !givenUp()) bind();
  ++references;
}

void NvApiRef::release() {
  if (--references != 0) return;
  unbind();
}

}  // namespace TAV
