#include "inventory/load_displays.h"

#include <utility>

#include "gpu/load_gpu_displays.h"
#include "inventory/device_info_set_handle.h"
#include "inventory/display_device_entry.h"
#include "inventory/display_matching.h"
#include "inventory/monitor_device.h"
#include "platform/win32.h"
#include "wmi/wmi_edid_reader.h"

namespace TAV {

namespace {

// Reads the instance ID of one member of the set: the first call learns the size (and must fail
// for want of a buffer), the second reads into a buffer of exactly that size.
bool readInstanceId(HDEVINFO set, SP_DEVINFO_DATA& device, Text& instanceId) {
  DWORD required = 0;
  if (SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &required) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return false;
  }
  std::vector<WCHAR> buffer(required, 0);
  if (!SetupDiGetDeviceInstanceIdW(set, &device, buffer.data(), required, nullptr)) return false;
  // Up to the terminating zero, but never past the buffer, even if the zero is missing.
  instanceId = Text::fromUtf16Field(buffer.data(), buffer.size());
  return true;
}

// Keeps one record per device that is present or has an override. The first instance ID that
// cannot be read ends the pass: the set is enumerated by index, and a member that cannot be named
// is taken as the end of what can be trusted.
void readMonitorDevices(HDEVINFO set, std::vector<WindowsDisplay>& displays) {
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    if (!SetupDiEnumDeviceInfo(set, index, &device)) return;
    Text instanceId;
    if (!readInstanceId(set, device, instanceId)) return;
    WindowsDisplay display;
    if (display.loadFromDevice(instanceId) && (display.present || !display.overrideEdid.empty())) {
      displays.push_back(std::move(display));
    }
  }
}

// WMI's EDID, when WMI reports the device, replaces the registry's. A failed read contributes
// nothing, not even the instances read before the failure.
void attachWmiEdids(std::vector<WindowsDisplay>& displays) {
  std::vector<NamedEdid> reports;
  if (!loadWmiEdids(reports)) return;
  for (WindowsDisplay& display : displays) attachWmiEdid(display, reports);
}

// Every monitor of every adapter, whatever its state, as the window manager lists them.
std::vector<DisplayDeviceEntry> listDisplayDevices() {
  std::vector<DisplayDeviceEntry> entries;
  DISPLAY_DEVICEW adapter{};
  adapter.cb = sizeof(adapter);
  DISPLAY_DEVICEW monitor{};
  monitor.cb = sizeof(monitor);
  for (DWORD a = 0; EnumDisplayDevicesW(nullptr, a, &adapter, 0); ++a) {
    for (DWORD m = 0; EnumDisplayDevicesW(adapter.DeviceName, m, &monitor, 0); ++m) {
      entries.push_back(DisplayDeviceEntry::fromDisplayDevices(adapter, monitor));
    }
  }
  return entries;
}

void attachDisplayDevices(std::vector<WindowsDisplay>& displays) {
  std::vector<DisplayDeviceEntry> entries = listDisplayDevices();
  for (WindowsDisplay& display : displays) display.attachDisplayDevice(entries);
}

// The graphics libraries' displays, tied to records in eight passes from the most to the least
// demanding; each pass visits every record before the next starts, so a display on a record's own
// output is found before one that merely has the same EDID.
void attachGpuDisplays(std::vector<WindowsDisplay>& displays) {
  std::vector<WindowsGpuDisplay> gpuDisplays;
  if (!loadGpuDisplays(gpuDisplays)) return;
  for (GpuMatchRule rule : kGpuMatchPasses) {
    for (WindowsDisplay& display : displays) display.attachGpuDisplay(gpuDisplays, rule);
  }
}

// The dump's EDID: the override when installed, else the monitor's own, which a graphics library
// lengthens when it read more of it.
void settleEdids(std::vector<WindowsDisplay>& displays) {
  for (WindowsDisplay& display : displays) {
    const Bytes& libraryEdid = display.gpuDisplay.info().edid;
    if (display.baseEdid.size() < libraryEdid.size()) display.baseEdid = libraryEdid;
    display.edid = display.overrideEdid.empty() ? display.baseEdid : display.overrideEdid;
  }
}

}  // namespace

bool loadDisplays(std::vector<WindowsDisplay>& displays) {
  displays.clear();
  // Flags 0: every monitor device ever installed, present or not; presence is judged per device.
  DeviceInfoSetHandle set(SetupDiGetClassDevsW(&kMonitorClassGuid, nullptr, nullptr, 0));
  if (set.isEmpty()) return false;

  readMonitorDevices(set.get(), displays);
  attachWmiEdids(displays);
  attachDisplayDevices(displays);
  attachGpuDisplays(displays);
  settleEdids(displays);
  return true;
}

}  // namespace TAV
