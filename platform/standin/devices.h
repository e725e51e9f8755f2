// The stand-in machine's monitor devices (instance ID, driver-key property, presence, hardware registry key) and the display adapters with their monitors, as SetupAPI, the registry and EnumDisplayDevicesW see them.
#pragma once

namespace standin {

struct Devices {};

}  // namespace standin
