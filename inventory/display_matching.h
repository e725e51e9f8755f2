// The rules that tie the sources' reports to display records. Each report is taken by at most one
// record: a report that is taken leaves its list at once, the others keeping their order. Records
// that are not present take nothing. WindowsDisplay::attachDisplayDevice and
// WindowsDisplay::attachGpuDisplay (inventory/windows_display.h) belong here too.
#pragma once

#include <cstdint>
#include <vector>

#include "inventory/windows_display.h"
#include "text/named_edid.h"

namespace TAV {

// For a present record with an instance ID: takes the first WMI report of that name out of
// `reports`; the record's wmiEdid becomes the report and its baseEdid the report's EDID, unless
// that is empty (baseEdid then keeps what it had). True when one was taken.
bool attachWmiEdid(WindowsDisplay& display, std::vector<NamedEdid>& reports);

// Erases entry `index`, moving the later ones down. False when the index is out of range.
bool removeAt(std::vector<WindowsGpuDisplay>& displays, std::int32_t index);

}  // namespace TAV
