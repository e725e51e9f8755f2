#include "gpu/amd/adl_api.h"

#include <atomic>
#include <cstdlib>
#include <utility>
#include <vector>

#include "gpu/library_guard.h"
#include "gpu/system_library.h"
#include "platform/function_address.h"

namespace TAV {

namespace {

AdlApi* binding = nullptr;
std::int32_t references = 0;
// Set when a step or the release of the library was abandoned: it is never called, shut down or
// freed again. Read by a late worker as well as the main thread.
std::atomic<bool> abandoned{false};

bool givenUp() noexcept { return abandoned || guardedStepAbandoned(); }
AdlAllocation lastAllocation;

// ADL allocates the display lists it returns through this; the caller gives them back with free.
// The block is remembered, so that the caller reads no further than ADL actually allocated.
void* TAV_STDCALL allocateForAdl(int byteCount) {
  void* block = byteCount > 0 ? std::malloc(static_cast<std::size_t>(byteCount)) : nullptr;
  if (block != nullptr) lastAllocation = {block, static_cast<std::size_t>(byteCount)};
  return block;
}

template <class Function>
bool lookUp(HMODULE module, const char* name, Function& slot) {
  slot = functionFrom<Function>(GetProcAddress(module, name));
  return slot != nullptr;
}

// In table order, stopping at the first missing export.
bool lookUpAll(AdlApi& api) {
  return lookUp(api.module, "ADL_Main_Control_Create", api.mainControlCreate) &&
         lookUp(api.module, "ADL_Adapter_NumberOfAdapters_Get", api.adapterNumberOfAdaptersGet) &&
         lookUp(api.module, "ADL_Adapter_AdapterInfo_Get", api.adapterAdapterInfoGet) &&
         lookUp(api.module, "ADL_Display_NumberOfDisplays_Get", api.displayNumberOfDisplaysGet) &&
         lookUp(api.module, "ADL_Display_DisplayInfo_Get", api.displayDisplayInfoGet) &&
         lookUp(api.module, "ADL_Adapter_Active_Get", api.adapterActiveGet) &&
         lookUp(api.module, "ADL_Display_EdidData_Get", api.displayEdidDataGet) &&
         lookUp(api.module, "ADL_Display_DDCBlockAccess_Get", api.displayDdcBlockAccessGet) &&
         lookUp(api.module, "ADL_Main_Control_Destroy", api.mainControlDestroy);
}

// The shutdown call and FreeLibrary run guarded, wherever the last reference goes. An abandoned
// library is left as it is: its state is unknown. A release that faults or hangs abandons it too;
// the binding then stays with the release's step.
void unbind() {
  if (givenUp()) return;
  AdlApi* api = std::exchange(binding, nullptr);
  if (api == nullptr) return;
  const GuardOutcome released = runGuarded([api] {
    if (api->initialised) api->mainControlDestroy();
    if (api->module != nullptr) FreeLibrary(api->module);
  });
  if (released != GuardOutcome::Finished) {
    abandoned = true;
    return;
  }
  delete api;
}

void bind() {
  binding = new AdlApi{};
  AdlApi& api = *binding;
  api.module = loadSystemLibrary(u"atiadlxx.dll");
  if (api.module == nullptr) api.module = loadSystemLibrary(u"atiadlxy.dll");
  // 1 asks ADL to enumerate connected adapters only.
  if (api.module == nullptr || !lookUpAll(api) || givenUp() ||
      api.mainControlCreate(allocateForAdl, 1) != ADL_OK) {
    unbind();
    return;
  }
  api.initialised = true;
}

}  // namespace

AdlApi* adlApi() noexcept { return givenUp() ? nullptr : binding; }

bool adlAbandoned() noexcept { return abandoned; }

void abandonAdl() noexcept { abandoned = true; }

void forgetAdlBinding() noexcept {
  // Left to the steps that may still use it, as the process would leave it.
  static auto* const forgotten = new std::vector<AdlApi*>;
  if (abandoned && binding != nullptr) forgotten->push_back(binding);
  binding = nullptr;
  references = 0;
  abandoned = false;
}

void forgetAdlAllocation() noexcept { lastAllocation = {}; }

AdlAllocation lastAdlAllocation() noexcept { return lastAllocation; }

std::int32_t adlApiReferences() noexcept { return references; }

AdlApiRef::AdlApiRef(const AdlApiRef&) noexcept { ++references; }

void AdlApiRef::acquire() {
  if (binding == nullptr && !givenUp()) bind();
  ++references;
}

void AdlApiRef::release() {
  if (--references != 0) return;
  unbind();
}

}  // namespace TAV
