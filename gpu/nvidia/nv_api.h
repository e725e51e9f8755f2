// NvApi: the process-wide binding of NVIDIA's NVAPI, and NvApiRef, one reference on it. The
// library is loaded by the first reference and unloaded by the release of the last one, so it
// stays loaded exactly while something uses it. A failed load still counts as a reference; the
// next acquire tries to load again. No locks: one thread at a time uses it (the guard's worker
// during the library's step, then the main thread), but for an abandoned step's late worker,
// which stops at its next use.
#pragma once

#include <cstdint>

#include "gpu/nvidia/nvapi_types.h"
#include "platform/win32.h"

namespace TAV {

struct NvApi {
  HMODULE module = nullptr;
  NvQueryInterface queryInterface = nullptr;
  NvInitialize initialize = nullptr;
  NvEnumPhysicalGPUs enumPhysicalGpus = nullptr;
  NvEnumNvidiaDisplayHandle enumNvidiaDisplayHandle = nullptr;
  NvGetAssociatedNvidiaDisplayName getAssociatedNvidiaDisplayName = nullptr;
  NvDispGetDisplayIdByDisplayName dispGetDisplayIdByDisplayName = nullptr;
  NvGpuGetConnectedDisplayIds gpuGetConnectedDisplayIds = nullptr;
  NvSysGetGpuAndOutputIdFromDisplayId sysGetGpuAndOutputIdFromDisplayId = nullptr;
  NvGpuGetEdid gpuGetEdid = nullptr;
  NvI2cRead i2cRead = nullptr;
  NvI2cWrite i2cWrite = nullptr;
  NvUnload unload = nullptr;
  bool initialised = false;
};

// The binding while the library is bound and initialised, else null. Every call into the library
// tests this first; the pointer is valid until the last reference is released.
NvApi* nvApi() noexcept;

// Abandoning: after a step or a release of the library faulted or timed out (gpu/library_guard.h),
// the library is never called, shut down or freed again; nvApi() is null from then on. Abandoned
// tells whether that happened in this process.
bool nvApiAbandoned() noexcept;
void abandonNvApi() noexcept;

// For host tests, which run the program many times in one process: back to a fresh process's
// state. An abandoned binding is left to the steps that may still use it.
void forgetNvApiBinding() noexcept;

// The number of references held in the process.
std::int32_t nvApiReferences() noexcept;

class NvApiRef {
 public:
  NvApiRef() { acquire(); }
  // The binding already exists when a holder is copied: only the count changes.
  NvApiRef(const NvApiRef&) noexcept;
  // Both sides already hold one reference each.
  NvApiRef& operator=(const NvApiRef&) noexcept { return *this; }
  ~NvApiRef() { release(); }

  // Takes one reference, loading and initialising the library if it is not bound.
  static void acquire();
  // Gives one reference back; the last one unloads NVAPI and frees the library.
  static void release();
};

}  // namespace TAV
