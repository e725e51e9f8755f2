/*
 * Answers EnumDisplayDevicesW from the machine's adapter list. Each call is first logged in
 * devices.calls with its arguments, then may take a planned failure, then has its structure size
 * checked, and only then looks up a device. A null lpDevice indexes the adapters, while an
 * adapter's name indexes that adapter's monitors. fill copies the flags and four strings into the
 * caller's structure.
 */
#include "platform/standin/display_devices.h"

#include <cstddef>
#include <string>

#include "platform/standin/device_handles.h"
#include "platform/standin/machine.h"

namespace standin {
namespace {

// Writes `text` with its terminating zero, cut to fit; the units after the zero stay as they were.
template <std::size_t N>
void store(WCHAR (&field)[N], const std::u16string& text) {
  // At most N - 1 units are copied so the zero always fits. For example, with N = 32 a 40-unit
  // name copies 31 units and puts the zero at index 31.
  const std::size_t units = text.size() < N - 1 ? text.size() : N - 1;
  for (std::size_t i = 0; i < units; ++i) field[i] = text[i];
  field[units] = 0;
}

// cb is not written, and neither is anything past each string's zero.
void fill(DISPLAY_DEVICEW& out, const DisplayDevice& device) {
  store(out.DeviceName, device.deviceName);
  store(out.DeviceString, device.deviceString);
  out.StateFlags = device.stateFlags;
  store(out.DeviceID, device.deviceId);
  store(out.DeviceKey, device.deviceKey);
}

}  // namespace
}  // namespace standin

using namespace standin;

BOOL EnumDisplayDevicesW(LPCWSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEW lpDisplayDevice,
                         DWORD dwFlags) {
  Devices& devices = machine().devices;
  // Logging comes before the failure check and the argument checks, so rejected calls are logged
  // too; cb is read only through a non-null pointer and is logged as 0 otherwise.
  devices.calls.enumDisplayDevices.push_back(
      {detail::optionalText(lpDevice), iDevNum, lpDisplayDevice,
       lpDisplayDevice != nullptr ? lpDisplayDevice->cb : 0, dwFlags});
  // A planned failure returns before the arguments are looked at, with the planned code as the
  // last error.
  if (auto code = detail::enter("EnumDisplayDevicesW")) {
    machine().lastError = static_cast<DWORD>(*code);
    return FALSE;
  }
  // Rejecting a null structure or a wrong cb leaves the last error as it was.
  if (lpDisplayDevice == nullptr || lpDisplayDevice->cb != sizeof(DISPLAY_DEVICEW)) return FALSE;

  const DisplayDevice* found = nullptr;
  if (lpDevice == nullptr) {
    if (iDevNum < devices.adapters.size()) found = &devices.adapters[iDevNum];
  } else {
    // Only the first adapter with a matching name is used: the break comes whether or not iDevNum
    // fits. For example, an adapter with 2 monitors gives FALSE for iDevNum 2.
    for (const Adapter& adapter : devices.adapters) {
      if (!detail::sameName(adapter.deviceName, lpDevice)) continue;
      if (iDevNum < adapter.monitors.size()) found = &adapter.monitors[iDevNum];
      break;
    }
  }
  // An index past the end or an unknown name returns FALSE without setting the last error.
  if (found == nullptr) return FALSE;
  fill(*lpDisplayDevice, *found);
  return TRUE;
}
