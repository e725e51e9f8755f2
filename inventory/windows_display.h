// WindowsDisplay: one Plug and Play monitor device as the inventory knows it: the identifiers
// under which the sources report it, the EDID each source delivered, and the EDID the dump writes.
// A plain value: copying copies every field deeply (the GPU display is cloned), moving hands the
// GPU display over and leaves the source's handle empty.
#pragma once

#include "gpu/windows_gpu_display.h"
#include "inventory/display_device_entry.h"
#include "text/bytes.h"
#include "text/named_edid.h"
#include "text/text.h"

namespace TAV {

struct WindowsDisplay {
  Text instanceId;  // device instance ID, upper-cased a..z; the dump's name for the display
  Text driverKey;   // DEVPKEY_Device_Driver: "{class GUID}\index"
  Bytes edid;       // what the dump writes: overrideEdid if not empty, else baseEdid
  Bytes baseEdid;   // the monitor's own EDID: registry, then WMI, then a longer library EDID
  Bytes overrideEdid;  // the installed EDID_OVERRIDE; empty when none
  NamedEdid wmiEdid;   // the matched WMI report; empty when none
  DisplayDeviceEntry displayDevice;  // the matched display-device entry; empty driverKey if none
  WindowsGpuDisplay gpuDisplay;      // the attached graphics-library display; empty when none
  bool present = false;  // connected now, as SetupAPI judges it; absent records match nothing
};

}  // namespace TAV
