/*
 * Tests DisplayDeviceEntry::fromDisplayDevices, which takes an adapter and a monitor
 * DISPLAY_DEVICEW. It keeps the adapter's DeviceName, the monitor's DeviceName, and, as the driver
 * key, the monitor's DeviceID from its last '{' to the end. Structures are built by hand with
 * put() and are also filled by EnumDisplayDevicesW, as the inventory does. Together the cases show
 * that each fixed-size array is read up to its zero or its end, whichever comes first.
 */
#include "inventory/display_device_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/standin_test.h"

namespace TAV::test {
namespace {

// Copies at most N units. A text of exactly N units fills the array and leaves it with no
// terminator.
template <std::size_t N>
void put(WCHAR (&field)[N], const std::u16string& text) {
  std::fill(field, field + N, WCHAR{0x7E});  // no zero after the text unless put writes one
  for (std::size_t i = 0; i < text.size() && i < N; ++i) field[i] = text[i];
  if (text.size() < N) field[text.size()] = 0;
}

DISPLAY_DEVICEW device(const std::u16string& name, const std::u16string& id) {
  DISPLAY_DEVICEW d{};
  d.cb = sizeof(DISPLAY_DEVICEW);
  put(d.DeviceName, name);
  put(d.DeviceString, u"Generic PnP Monitor");
  put(d.DeviceID, id);
  put(d.DeviceKey,
      u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e96e}\\0001");
  return d;
}

Text textOf(const std::u16string& units) { return Text(units.c_str()); }

TEST(DisplayDeviceEntryTest, DriverKeyIsTheTailFromTheLastBrace) {
  struct Case {
    const char* name;
    std::u16string deviceId;
    std::u16string driverKey;
  };
  // 128 braces fill DeviceID completely, so the last brace is the final unit. The driver key is
  // that one brace, and reading stops at the end of the array.
  const std::u16string full128(128, u'{');
  const Case cases[] = {
      {"Windows monitor", u"MONITOR\\DEL41F4\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001",
       u"{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"},
      {"Wine's default monitor",
       u"MONITOR\\Default_Monitor\\{4D36E96E-E325-11CE-BFC1-08002BE10318}\\0000",
       u"{4D36E96E-E325-11CE-BFC1-08002BE10318}\\0000"},
      {"several braces", u"MONITOR\\{a}\\{b}\\{c}\\0002", u"{c}\\0002"},
      {"a brace at the end", u"MONITOR\\X\\{", u"{"},
      {"no brace", u"MONITOR\\Default_Monitor\\0000", u""},
      {"empty", u"", u""},
      {"all 128 units used, no zero", full128, u"{"},
  };
  const DISPLAY_DEVICEW adapter = device(u"\\\\.\\DISPLAY1", u"PCI\\VEN_10DE&DEV_1C82");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DisplayDeviceEntry entry = DisplayDeviceEntry::fromDisplayDevices(
        adapter, device(u"\\\\.\\DISPLAY1\\Monitor0", c.deviceId));
    EXPECT_EQ(entry.driverKey, textOf(c.driverKey));
    EXPECT_EQ(entry.adapterName, Text("\\\\.\\DISPLAY1"));
    EXPECT_EQ(entry.monitorName, Text("\\\\.\\DISPLAY1\\Monitor0"));
  }
}

TEST(DisplayDeviceEntryTest, NamesAreReadUpToTheirZeroAndNeverPastTheirArray) {
  // 32 units fill DeviceName with no zero after them. The whole name is still kept, and nothing
  // past the array is read.
  const std::u16string fullName(32, u'N');
  const DisplayDeviceEntry entry = DisplayDeviceEntry::fromDisplayDevices(
      device(fullName, u"PCI\\X"), device(u"\\\\.\\DISPLAY2\\Monitor1", u"MONITOR\\X\\{k}\\1"));
  EXPECT_EQ(entry.adapterName, textOf(fullName));
  EXPECT_EQ(entry.monitorName, Text("\\\\.\\DISPLAY2\\Monitor1"));
  EXPECT_EQ(entry.driverKey, Text("{k}\\1"));
}

class DisplayDeviceEntryStandinTest : public StandinTest {};

// The way the inventory meets it: two structures zeroed once with cb = 840 and reused.
TEST_F(DisplayDeviceEntryStandinTest, EntriesFromEnumDisplayDevices) {
  standin::Adapter& first =
      machine().devices.addAdapter(u"\\\\.\\DISPLAY1", u"PCI\\VEN_1002&DEV_67DF");
  first.addMonitor(u"\\\\.\\DISPLAY1\\Monitor0",
                   u"MONITOR\\GSM774B\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0003");
  first.addMonitor(u"\\\\.\\DISPLAY1\\Monitor1",
                   u"MONITOR\\DEL41F4\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0012");
  machine()
      .devices.addAdapter(u"\\\\.\\DISPLAY2")
      .addMonitor(u"\\\\.\\DISPLAY2\\Monitor0", u"MONITOR\\Default_Monitor");

  DISPLAY_DEVICEW adapter{};
  DISPLAY_DEVICEW monitor{};
  // 840 is sizeof(DISPLAY_DEVICEW): 4 + 2×32 + 2×128 + 4 + 2×128 + 2×128 bytes.
  adapter.cb = monitor.cb = 840;
  std::vector<DisplayDeviceEntry> entries;
  // Adapters, and the monitors of each adapter, are enumerated by index until the call returns
  // false. The same two structures are refilled on every call.
  for (DWORD a = 0; EnumDisplayDevicesW(nullptr, a, &adapter, 0); ++a) {
    for (DWORD m = 0; EnumDisplayDevicesW(adapter.DeviceName, m, &monitor, 0); ++m) {
      entries.push_back(DisplayDeviceEntry::fromDisplayDevices(adapter, monitor));
    }
  }
  // DISPLAY2's monitor DeviceID has no '{', so its driver key is an empty Text.
  EXPECT_THAT(
      entries,
      ::testing::ElementsAre(
          DisplayDeviceEntry{Text("{4d36e96e-e325-11ce-bfc1-08002be10318}\\0003"),
                             Text("\\\\.\\DISPLAY1"), Text("\\\\.\\DISPLAY1\\Monitor0")},
          DisplayDeviceEntry{Text("{4d36e96e-e325-11ce-bfc1-08002be10318}\\0012"),
                             Text("\\\\.\\DISPLAY1"), Text("\\\\.\\DISPLAY1\\Monitor1")},
          DisplayDeviceEntry{Text(), Text("\\\\.\\DISPLAY2"), Text("\\\\.\\DISPLAY2\\Monitor0")}));
}

}  // namespace
}  // namespace TAV::test
