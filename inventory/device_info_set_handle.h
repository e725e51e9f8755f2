// DeviceInfoSetHandle: a SetupAPI device information set shared by value
// (platform/shared_handle.h). The last holder destroys the set with SetupDiDestroyDeviceInfoList;
// an empty holder holds INVALID_HANDLE_VALUE and destroys nothing. The set's handle stays valid
// while any holder lives.
#pragma once

#include "platform/shared_handle.h"
#include "platform/win32.h"

namespace TAV {

struct DeviceInfoSetPolicy {
  using Value = HDEVINFO;
  static Value empty() noexcept { return INVALID_HANDLE_VALUE; }
  // SetupAPI reports failure with INVALID_HANDLE_VALUE; null is no set either.
  static bool isEmpty(const Value& value) noexcept {
    return value == INVALID_HANDLE_VALUE || value == nullptr;
  }
  static void release(Value& value) noexcept { SetupDiDestroyDeviceInfoList(value); }
};

using DeviceInfoSetHandle = SharedHandle<DeviceInfoSetPolicy>;

}  // namespace TAV
