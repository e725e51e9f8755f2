// Loading a graphics vendor's library from the system folder only. The program runs elevated,
// often from a download folder: a library found by bare name could be one that someone planted
// beside the exe. A 32-bit process on 64-bit Windows is redirected to the 32-bit system folder,
// where the 32-bit vendor libraries live.
#pragma once

#include "platform/win32.h"

namespace TAV {

// LoadLibraryW of `fileName` (a bare file name) in the folder GetSystemDirectoryW names: the
// module, which the caller frees with FreeLibrary, or null when the folder cannot be read or the
// file does not load there (nothing is loaded then).
HMODULE loadSystemLibrary(const char16_t* fileName);

}  // namespace TAV
