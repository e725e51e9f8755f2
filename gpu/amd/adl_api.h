// AdlApi: the process-wide binding of the AMD Display Library, and AdlApiRef, one reference on it.
// The library is loaded by the first reference and unloaded by the release of the last one, so it
// stays loaded exactly while something uses it. A failed load still counts as a reference; the
// next acquire tries to load again. No locks: one thread at a time uses it (the guard's worker
// during the library's step, then the main thread), but for an abandoned step's late worker,
// which stops at its next use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/amd/adl_types.h"
#include "platform/win32.h"

namespace TAV {

struct AdlApi {
  HMODULE module = nullptr;
  AdlMainControlCreate mainControlCreate = nullptr;
  AdlAdapterNumberOfAdaptersGet adapterNumberOfAdaptersGet = nullptr;
  AdlAdapterAdapterInfoGet adapterAdapterInfoGet = nullptr;
  AdlDisplayNumberOfDisplaysGet displayNumberOfDisplaysGet = nullptr;
  AdlDisplayDisplayInfoGet displayDisplayInfoGet = nullptr;
  AdlAdapterActiveGet adapterActiveGet = nullptr;
  AdlDisplayEdidDataGet displayEdidDataGet = nullptr;
  AdlDisplayDdcBlockAccessGet displayDdcBlockAccessGet = nullptr;
  AdlMainControlDestroy mainControlDestroy = nullptr;
  bool initialised = false;
};

// The binding while the library is bound and initialised, else null. Every call into the library
// tests this first; the pointer is valid until the last reference is released.
AdlApi* adlApi() noexcept;

// The last block that the allocation callback handed to ADL, and its size in bytes; none after
// forgetAdlAllocation. ADL allocates the display list of "ADL_Display_DisplayInfo_Get" this way.
struct AdlAllocation {
  void* block = nullptr;
  std::size_t bytes = 0;
};
void forgetAdlAllocation() noexcept;
AdlAllocation lastAdlAllocation() noexcept;

// Abandoning: after a step or a release of the library faulted or timed out (gpu/library_guard.h),
// the library is never called, shut down or freed again; adlApi() is null from then on. Abandoned
// tells whether that happened in this process.
bool adlAbandoned() noexcept;
void abandonAdl() noexcept;

// For host tests, which run the program many times in one process: back to a fresh process's
// state. An abandoned binding is left to the steps that may still use it.
void forgetAdlBinding() noexcept;

// The number of references held in the process.
std::int32_t adlApiReferences() noexcept;

class AdlApiRef {
 public:
  AdlApiRef() { acquire(); }
  // The binding already exists when a holder is copied: only the count changes.
  AdlApiRef(const AdlApiRef&) noexcept;
  // Both sides already hold one reference each.
  AdlApiRef& operator=(const AdlApiRef&) noexcept { return *this; }
  ~AdlApiRef() { release(); }

  // Takes one reference, loading and initialising the library if it is not bound.
  static void acquire();
  // Gives one reference back; the last one shuts the library down and unloads it.
  static void release();
};

}  // namespace TAV
