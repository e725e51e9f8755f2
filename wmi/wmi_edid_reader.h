// The WMI raw EDID reader: every monitor's EDID blocks as the monitor driver
// publishes them through WMI ("ROOT\WMI", class "WmiMonitorDescriptorMethods", method
// "WmiGetMonitorRawEEdidV1Block").
#pragma once

#include <vector>

#include "text/named_edid.h"

namespace TAV {

// Empties `list`, then appends one entry per WMI monitor instance, in the order WMI enumerates
// them: `name` is the instance name cut before its last underscore and upper-cased a..z, `edid`
// the instance's blocks 0, 1, ... (at most 256) as far as WMI answers, possibly empty.
//
// Returns true when the enumeration ran to its end, also when it found no instance. Returns false
// when a step failed, after showing that step's message in a message box (caption "Error"), but
// only where someone can see it: on a window station that is not visible (a service's, a task's
// with nobody logged on) nothing shows and the answer is the same. The list may then hold the
// entries read before the failure, which callers must ignore.
//
// Joins the calling thread to the multithreaded COM apartment for the call only, and sets the
// process's COM security, which COM allows once per process: call it once per run. Every COM
// resource it acquires is released before it returns.
bool loadWmiEdids(std::vector<NamedEdid>& list);

}  // namespace TAV
