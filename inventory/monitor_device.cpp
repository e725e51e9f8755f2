#include "inventory/monitor_device.h"

#include <utility>
#include <vector>

namespace TAV {

bool MonitorDevice::open(const Text& deviceInstanceId) {
  // No DIGCF_PRESENT: a monitor that was connected once but is not now is opened as well.
  DeviceInfoSetHandle set(SetupDiGetClassDevsW(&kMonitorInterfaceGuid, toWide(deviceInstanceId),
                                               nullptr, DIGCF_DEVICEINTERFACE));
  if (set.isEmpty()) return false;
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof(SP_DEVINFO_DATA);
  // An empty set (no monitor interface for this ID) is destroyed with the holder.
  if (!SetupDiEnumDeviceInfo(set.get(), 0, &data)) return false;

  interfaceGuid = kMonitorInterfaceGuid;
  instanceId = deviceInstanceId;
  deviceInfoSet = std::move(set);
  deviceInfoData = data;
  return true;
}

bool MonitorDevice::isPresent() const {
  if (deviceInfoSet.isEmpty()) return false;
  const DeviceInfoSetHandle present(SetupDiGetClassDevsW(
      &interfaceGuid, toWide(instanceId), nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (present.isEmpty()) return false;
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof(SP_DEVINFO_DATA);
  return SetupDiEnumDeviceInfo(present.get(), 0, &data) != FALSE;
}

bool MonitorDevice::readDriverKey(Text& out) const {
  if (deviceInfoSet.isEmpty()) return false;
  // SetupAPI takes the device's data by non-const pointer; it only reads it.
  SP_DEVINFO_DATA data = deviceInfoData;
  DEVPROPTYPE type = 0;
  DWORD required = 0;
  // First learn the size; only ERROR_INSUFFICIENT_BUFFER says that a value is there to read.
  SetupDiGetDevicePropertyW(deviceInfoSet.get(), &data, &kDriverKeyProperty, &type, nullptr, 0,
                            &required, 0);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  std::vector<BYTE> buffer(required);
  if (!SetupDiGetDevicePropertyW(deviceInfoSet.get(), &data, &kDriverKeyProperty, &type,
                                 buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, 0)) {
    return false;
  }
  Text key = Text::fromUtf16Buffer(buffer.data(), buffer.size());
  // The platform delivers the string with its terminating zero; drop that one unit only.
  if (!key.empty() && key.back() == 0) key.popBack();
  out = std::move(key);
  return true;
}

}  // namespace TAV
