// The EDIDs kept in a monitor device's hardware registry key: the value "EDID" that the monitor
// driver stored, and the override installed in the subkey "EDID_OVERRIDE". Both give whole
// 128-byte blocks or nothing; neither looks at headers, checksums or the extension count.
#pragma once

#include "inventory/registry_key.h"
#include "text/bytes.h"

namespace TAV {

// The value "EDID" of the device's key when its length is a whole multiple of 128 bytes (0
// included); empty when it is missing, unreadable or of any other length.
Bytes readEdidValue(const RegistryKey& deviceKey);

// The override EDID assembled from the subkey "EDID_OVERRIDE" of the device's key; empty when the
// subkey or its 128-byte block "0" is missing. When byte 0 of block 0 is not 0, blocks 1, 2, ...
// follow in an unbroken run up to the first missing or wrong-sized one (at most 512 blocks in
// all); when it is 0 (an EDID header), every value named by a plain decimal numeral 1 to 255 with
// 128 bytes lands at its block number, in whatever order the registry lists them, and blocks
// without one stay zero.
Bytes readEdidOverride(const RegistryKey& deviceKey);

}  // namespace TAV
