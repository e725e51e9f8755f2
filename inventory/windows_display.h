// WindowsDisplay: one Plug and Play monitor device as the inventory knows it: the identifiers
// under which the sources report it, the EDID each source delivered, and the EDID the dump writes.
// A plain value: copying copies every field deeply (the GPU display is cloned), moving hands the
// GPU display over and leaves the source's handle empty.
#pragma once

#include <vector>

#include "gpu/windows_gpu_display.h"
#include "inventory/display_device_entry.h"
#include "text/bytes.h"
#include "text/named_edid.h"
#include "text/text.h"

namespace TAV {

// The eight ways a GPU-library display may be matched to a record, from the most to the least
// demanding; the inventory runs them in this order.
enum class GpuMatchRule {
  AdapterFull = 1,                    // same adapter; baseEdid matches fully
  AdapterPartialOverrideFull = 2,     // same adapter; baseEdid partially, override fully
  AdapterPartialOverridePartial = 3,  // same adapter; baseEdid and override partially
  AdapterPartial = 4,                 // same adapter; baseEdid partially
  AnyFull = 5,                        // any adapter; baseEdid fully
  AnyPartialOverrideFull = 6,         // any adapter; baseEdid partially, override fully
  AnyPartialOverridePartial = 7,      // any adapter; baseEdid and override partially
  AnyPartial = 8,                     // any adapter; baseEdid partially
};

// The GPU matching passes in the order the inventory runs them.
inline constexpr GpuMatchRule kGpuMatchPasses[] = {
    GpuMatchRule::AdapterFull,
    GpuMatchRule::AdapterPartialOverrideFull,
    GpuMatchRule::AdapterPartialOverridePartial,
    GpuMatchRule::AdapterPartial,
    GpuMatchRule::AnyFull,
    GpuMatchRule::AnyPartialOverrideFull,
    GpuMatchRule::AnyPartialOverridePartial,
    GpuMatchRule::AnyPartial,
};

struct WindowsDisplay {
  // Fills this fresh record from the monitor device with this instance ID: its upper-cased
  // instanceId, driverKey, presence, registry EDID and override. False when the device cannot be
  // opened again or its hardware key cannot be read; the record is then untouched.
  bool loadFromDevice(const Text& deviceInstanceId);

  // Takes, for a present record with a driver key, the first entry with the same driver key out
  // of `entries` into displayDevice. True when one was taken.
  bool attachDisplayDevice(std::vector<DisplayDeviceEntry>& entries);

  // One GPU matching pass for this record: takes the first display of `displays` that `rule`
  // accepts (a clone goes into gpuDisplay, the entry leaves the list). True when one was taken.
  bool attachGpuDisplay(std::vector<WindowsGpuDisplay>& displays, GpuMatchRule rule);

  Text instanceId;     // device instance ID, upper-cased a..z; the dump's name for the display
  Text driverKey;      // DEVPKEY_Device_Driver: "{class GUID}\index"
  Bytes edid;          // what the dump writes: overrideEdid if not empty, else baseEdid
  Bytes baseEdid;      // the monitor's own EDID: registry, then WMI, then a longer library EDID
  Bytes overrideEdid;  // the installed EDID_OVERRIDE; empty when none
  NamedEdid wmiEdid;   // the matched WMI report; empty when none
  DisplayDeviceEntry displayDevice;  // the matched display-device entry; empty driverKey if none
  WindowsGpuDisplay gpuDisplay;      // the attached graphics-library display; empty when none
  bool present = false;  // connected now, as SetupAPI judges it; absent records match nothing
};

}  // namespace TAV
