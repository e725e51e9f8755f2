// Helpers for the inventory's registry tests: EDID blocks cut from real EDIDs, and the hardware key
// of a stand-in monitor opened the way WindowsDisplay::loadFromDevice opens it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "inventory/monitor_device.h"
#include "inventory/registry_key.h"
#include "text/bytes.h"
#include "text/text.h"

namespace TAV::test {

// Block n (128 bytes) of `edid`.
inline Bytes blockOf(const Bytes& edid, std::size_t n) {
  return Bytes(edid.begin() + static_cast<std::ptrdiff_t>(n * 128),
               edid.begin() + static_cast<std::ptrdiff_t>((n + 1) * 128));
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A Text of the same units as a UTF-16 string of the stand-in.
inline Text textOf(const std::u16string& units) { return Text(units.c_str()); }

// The device's hardware key, opened through SetupAPI with `access` as loadFromDevice does; the
// device information set is destroyed again before this returns.
inline RegistryKey openHardwareKey(const std::u16string& instanceId, REGSAM access = KEY_READ) {
  MonitorDevice device;
  EXPECT_TRUE(device.open(textOf(instanceId)));
  SP_DEVINFO_DATA data = device.deviceInfoData;
  return RegistryKey(SetupDiOpenDevRegKey(device.deviceInfoSet.get(), &data, DICS_FLAG_GLOBAL, 0,
                                          DIREG_DEV, access));
}

}  // namespace TAV::test
