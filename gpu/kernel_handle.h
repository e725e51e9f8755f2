// KernelHandle: a thread or event handle shared by value (platform/shared_handle.h). The last
// holder closes it with CloseHandle; an empty holder holds null and closes nothing. Its use count
// is not atomic: a holder stays on the thread that made it.
#pragma once

#include "platform/shared_handle.h"
#include "platform/win32.h"

namespace TAV {

struct KernelHandlePolicy {
  using Value = HANDLE;
  // CreateThread and CreateEventW report failure with null.
  static Value empty() noexcept { return nullptr; }
  static bool isEmpty(const Value& value) noexcept { return value == nullptr; }
  static void release(Value& value) noexcept { CloseHandle(value); }
};

using KernelHandle = SharedHandle<KernelHandlePolicy>;

}  // namespace TAV
