// DisplayDeviceEntry: one monitor as the window manager's display-device enumeration lists it.
#pragma once

#include "text/text.h"

namespace TAV {

struct DisplayDeviceEntry {
  // The tail of the monitor's DeviceID from its last "{": the monitor class GUID in braces, a
  // backslash and the device's index. Empty when the DeviceID holds no "{".
  Text driverKey;
  Text adapterName;  // the adapter's DeviceName: the GDI name of the output driving the monitor
  Text monitorName;  // the monitor's DeviceName

  friend bool operator==(const DisplayDeviceEntry&, const DisplayDeviceEntry&) = default;
};

}  // namespace TAV
