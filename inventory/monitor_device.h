// MonitorDevice: one monitor device interface opened for one device instance ID, and the GUIDs and
// property key through which SetupAPI reaches monitors. A MonitorDevice lives while one record is
// loaded; destroying it lets go of its share of the device information set.
#pragma once

#include "inventory/device_info_set_handle.h"
#include "platform/win32.h"
#include "text/text.h"

namespace TAV {

// The monitor setup class, {4D36E96E-E325-11CE-BFC1-08002BE10318} (GUID_DEVCLASS_MONITOR).
inline constexpr GUID kMonitorClassGuid = {
    0x4D36E96E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// The monitor device interface class, {E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}
// (GUID_DEVINTERFACE_MONITOR).
inline constexpr GUID kMonitorInterfaceGuid = {
    0xE6F07B5F, 0xEE97, 0x4A90, {0xB0, 0x76, 0x33, 0xF5, 0x7B, 0xF4, 0xEA, 0xA7}};

// The device's driver key, {A45C254E-DF1C-4EFD-8020-67D146A850E0} 11 (DEVPKEY_Device_Driver):
// "{class GUID}\index", a string. Our own constant, so that no translation unit depends on
// INITGUID to get the SDK's definition.
inline constexpr DEVPROPKEY kDriverKeyProperty = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 11};

class MonitorDevice {
 public:
  // Opens the monitor device interface of the device with this instance ID, whether or not the
  // device is connected now. False, with this object unchanged, when there is none.
  bool open(const Text& deviceInstanceId);

  // Whether the opened device is connected now. False when not opened or the query fails.
  bool isPresent() const;

  // The device's driver key (DEVPKEY_Device_Driver) without its terminating zero. False, with
  // `out` unchanged, when not opened or the property cannot be read.
  bool readDriverKey(Text& out) const;

  GUID interfaceGuid{};               // kMonitorInterfaceGuid once opened; all zero before
  Text instanceId;                    // as given to open, not upper-cased
  DeviceInfoSetHandle deviceInfoSet;  // the set open built; empty before
  SP_DEVINFO_DATA deviceInfoData{};   // the set's first device; all zero before
};

}  // namespace TAV
