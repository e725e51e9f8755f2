// The one place where an address that a library hands out becomes a typed function pointer. Kept
// apart so that the compiler's function-cast warning stays on everywhere else.
#pragma once

#include "platform/win32.h"

namespace TAV {

// An export from GetProcAddress as the function type it really has; null stays null.
template <class Function>
Function functionFrom(FARPROC address) noexcept {
  // void (*)() converts to and from every function pointer type without the cast warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

// A function address that a library returns as a data pointer (NVAPI's query interface).
template <class Function>
Function functionFrom(void* address) noexcept {
  return reinterpret_cast<Function>(address);
}

}  // namespace TAV
