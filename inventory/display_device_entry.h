// DisplayDeviceEntry: one monitor as the window manager's display-device enumeration lists it.
#pragma once

#include "platform/win32.h"
#include "text/text.h"

namespace TAV {

struct DisplayDeviceEntry {
  // The entry for `monitor`, listed under `adapter`; only their DeviceName and DeviceID are read,
  // each up to its terminating zero and never past its array.
  static DisplayDeviceEntry fromDisplayDevices(const DISPLAY_DEVICEW& adapter,
                                               const DISPLAY_DEVICEW& monitor);

  // The tail of the monitor's DeviceID from its last "{": the monitor class GUID in braces, a
  // backslash and the device's index. Empty when the DeviceID holds no "{".
  Text driverKey;
  Text adapterName;  // the adapter's DeviceName: the GDI name of the output driving the monitor
  Text monitorName;  // the monitor's DeviceName

  friend bool operator==(const DisplayDeviceEntry&, const DisplayDeviceEntry&) = default;
};

}  // namespace TAV
