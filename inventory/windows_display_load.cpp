// WindowsDisplay::loadFromDevice: a fresh record from one monitor device's registry data.
#include <utility>

#include "inventory/edid_registry.h"
#include "inventory/monitor_device.h"
#include "inventory/registry_key.h"
#include "inventory/windows_display.h"

namespace TAV {

bool WindowsDisplay::loadFromDevice(const Text& deviceInstanceId) {
  // Declared before the key so that the key is released first and the device's set after it.
  MonitorDevice device;
  if (!device.open(deviceInstanceId)) return false;

  SP_DEVINFO_DATA data = device.deviceInfoData;
  const HKEY opened = SetupDiOpenDevRegKey(device.deviceInfoSet.get(), &data, DICS_FLAG_GLOBAL, 0,
                                           DIREG_DEV, KEY_READ);
  if (opened == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) return false;
  const RegistryKey key(opened);

  // Everything is read before the record is written, so that it stays untouched should reading
  // throw (allocation failures are not caught here).
  Text newDriverKey;
  const bool haveDriverKey = device.readDriverKey(newDriverKey);
  Bytes newBaseEdid = readEdidValue(key);
  Bytes newOverrideEdid = readEdidOverride(key);
  const bool newPresent = device.isPresent();
  Text newInstanceId = toUpperAscii(deviceInstanceId);

  instanceId = std::move(newInstanceId);
  // A driver key that cannot be read leaves the field as it was (empty in a fresh record).
  if (haveDriverKey) driverKey = std::move(newDriverKey);
  edid.clear();  // settled by the inventory once every source has been matched
  baseEdid = std::move(newBaseEdid);
  overrideEdid = std::move(newOverrideEdid);
  wmiEdid = NamedEdid{};
  displayDevice = DisplayDeviceEntry{};
  gpuDisplay = WindowsGpuDisplay{};
  present = newPresent;
  return true;
}

}  // namespace TAV
