#include "inventory/display_device_entry.h"

#include <cstddef>

namespace TAV {

namespace {

// A fixed-size string field of DISPLAY_DEVICEW, up to its zero or, should none be there, its end.
template <std::size_t N>
Text fieldText(const WCHAR (&field)[N]) {
  return Text::fromUtf16Field(field, N);
}

}  // namespace

DisplayDeviceEntry DisplayDeviceEntry::fromDisplayDevices(const DISPLAY_DEVICEW& adapter,
                                                          const DISPLAY_DEVICEW& monitor) {
  DisplayDeviceEntry entry;
  const Text deviceId = fieldText(monitor.DeviceID);
  // The tail from the last "{": the monitor class GUID in braces, a backslash and the index.
  const std::int32_t brace = deviceId.findLast(U'{');
  if (brace >= 0) entry.driverKey = deviceId.substr(static_cast<std::size_t>(brace));
  entry.adapterName = fieldText(adapter.DeviceName);
  entry.monitorName = fieldText(monitor.DeviceName);
  return entry;
}

}  // namespace TAV
