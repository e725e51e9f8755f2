// loadGpuDisplays: every display that the graphics vendors' libraries can read an EDID for.
#pragma once

#include <vector>

#include "gpu/windows_gpu_display.h"

namespace TAV {

// Empties `list`, then appends the AMD displays and after them the NVIDIA displays, each group
// in the order its library reports them. True when at least one of the two libraries could be
// bound and enumerated. The displays keep their library loaded while they live.
//
// Each library's step runs guarded (gpu/library_guard.h): a library that raises an exception it
// does not handle, or whose step takes longer than 20 s, is abandoned and contributes nothing, as
// if it were not installed; it is never called, shut down or freed again.
bool loadGpuDisplays(std::vector<WindowsGpuDisplay>& list);

// Whether a library was abandoned in this process (in its step or its release). The process must
// then end without its normal exit, which would run the abandoned library's detach code under the
// loader lock: TerminateProcess, once the dump is closed.
bool gpuLibraryAbandoned() noexcept;

// For host tests, which run the program many times in one process: both libraries back to a fresh
// process's state (abandoned ones left to the steps that may still use them).
void forgetGpuLibraries() noexcept;

}  // namespace TAV
