#include "inventory/load_displays.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/standin_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

using standin::RawBytes;

RawBytes raw(const Bytes& bytes) { return RawBytes(bytes.begin(), bytes.end()); }

// Instance IDs of the records in list order, narrowed so that ElementsAre can match them against
// plain string literals.
std::vector<std::string> names(const std::vector<WindowsDisplay>& displays) {
  std::vector<std::string> out;
  for (const WindowsDisplay& display : displays) out.push_back(toNarrow(display.instanceId));
  return out;
}

class LoadDisplaysTest : public StandinTest {
 protected:
  // A monitor device whose override is `override` (128-byte blocks "0", "1", ...), if any.
  standin::Monitor& addDevice(std::u16string_view id, const Bytes& edid, bool present = true,
                              const Bytes& override = {}) {
    standin::Monitor& monitor = machine().devices.addMonitor(id);
    monitor.present = present;
    monitor.setEdid(raw(edid));
    // One value per 128-byte block, named by its index. A 384-byte override becomes values "0",
    // "1" and "2". An empty override never calls edidOverride() at all.
    for (std::size_t block = 0; block * 128 < override.size(); ++block) {
      const auto begin = override.begin() + static_cast<std::ptrdiff_t>(block * 128);
      monitor.edidOverride().setValue(toU16(block), RawBytes(begin, begin + 128));
    }
    return monitor;
  }
  // Decimal digits of n as UTF-16 units; for example, 12 gives u"12". The digits are ASCII, so
  // each char converts to the char16_t of the same value.
  static std::u16string toU16(std::size_t n) {
    std::u16string out;
    for (char c : std::to_string(n)) out += static_cast<char16_t>(c);
    return out;
  }
};

// Seven devices are added, and four records are expected. The absent device with no override and
// both devices without a monitor interface are left out. The first interface-less device sits
// between others, so the walk must go on past it.
TEST_F(LoadDisplaysTest, KeepsPresentDevicesAndAbsentOnesWithAnOverride) {
  const Bytes e128 = realEdid("0128-25a65a325132");
  const Bytes e256 = realEdid("0256-d455dd55f5d2");
  const Bytes e384 = realEdid("0384-a10e57e5380b");
  addDevice(u"DISPLAY\\DEL4184\\5&2a0e5f1&0&UID4352", e128);
  addDevice(u"DISPLAY\\PNP0010\\gone", e256, /*present=*/false);
  addDevice(u"DISPLAY\\LEN8AB1\\ghost", e128, /*present=*/false, /*override=*/e384);
  machine().devices.addMonitor(u"DISPLAY\\NOINTERFACE\\0").hasInterface =
      false;  // dropped, not the end
  addDevice(u"DISPLAY\\NOEDID\\1", {});
  addDevice(u"DISPLAY\\OVERRIDDEN\\1", e128, /*present=*/true, /*override=*/e256);
  machine().devices.addMonitor(u"DISPLAY\\NOINTERFACE\\1").hasInterface = false;

  // The three default records must not survive: the list is replaced, not appended to.
  std::vector<WindowsDisplay> displays(3);  // whatever the list held is discarded
  ASSERT_TRUE(loadDisplays(displays));
  // Records keep device order, and their instance IDs are upper-cased: 5&2a0e5f1 becomes
  // 5&2A0E5F1, and ghost becomes GHOST.
  EXPECT_THAT(
      names(displays),
      ::testing::ElementsAre("DISPLAY\\DEL4184\\5&2A0E5F1&0&UID4352", "DISPLAY\\LEN8AB1\\GHOST",
                             "DISPLAY\\NOEDID\\1", "DISPLAY\\OVERRIDDEN\\1"));
  EXPECT_EQ(displays[0].edid, e128);
  EXPECT_TRUE(displays[0].present);
  EXPECT_EQ(displays[1].edid, e384) << "an absent device is kept for its override";
  // baseEdid keeps the registry EDID even when an override supplies edid.
  EXPECT_EQ(displays[1].baseEdid, e128);
  EXPECT_FALSE(displays[1].present);
  // A device whose registry EDID is empty is still listed, with an empty edid.
  EXPECT_TRUE(displays[2].edid.empty());
  EXPECT_EQ(displays[3].edid, e256) << "the override wins over the registry EDID";
  EXPECT_EQ(displays[3].baseEdid, e128);
}

// Failing to get the class's device set is the only case where loadDisplays returns false. The
// list it was given, two records here, is then empty too.
TEST_F(LoadDisplaysTest, FailingToEnumerateTheClassIsTheOneFailure) {
  addDevice(u"DISPLAY\\A\\1", Bytes(128, 0));
  machine().failures.failCall("SetupDiGetClassDevsW", 1, ERROR_INVALID_PARAMETER);
  std::vector<WindowsDisplay> displays(2);
  EXPECT_FALSE(loadDisplays(displays));
  EXPECT_TRUE(displays.empty());
}

// A machine with no monitors is a successful load of zero records.
TEST_F(LoadDisplaysTest, NoDevicesIsNoFailure) {
  std::vector<WindowsDisplay> displays;
  EXPECT_TRUE(loadDisplays(displays));
  EXPECT_TRUE(displays.empty());
}

// A failure while reading B's instance ID stops the device walk at B, so C is never listed. A
// stays listed, and the later display-device pass still attaches DISPLAY1\Monitor0 to A through
// the driver key they share.
TEST_F(LoadDisplaysTest, AnUnreadableInstanceIdEndsTheDevicePassOnly) {
  const char16_t* kKey = u"{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000";
  // A's driver key kKey ends Monitor0's ID below, which is what attaches DISPLAY1 to A.
  addDevice(u"DISPLAY\\A\\1", Bytes(128, 1)).setDriverKey(kKey);
  addDevice(u"DISPLAY\\B\\1", Bytes(128, 2));
  addDevice(u"DISPLAY\\C\\1", Bytes(128, 3));
  machine()
      .devices.addAdapter(u"\\\\.\\DISPLAY1")
      .addMonitor(u"\\\\.\\DISPLAY1\\Monitor0", std::u16string(u"MONITOR\\X\\") + kKey);
  struct Case {
    const char* name;
    const char* function;
    int call;  // SetupDiGetDeviceInstanceIdW: two per device; GetLastError: A's size query, A's
               // driver key, B's size query
    DWORD code;
  } cases[] = {
      {"size query of B reports another error", "SetupDiGetDeviceInstanceIdW", 3,
       ERROR_INVALID_PARAMETER},
      {"size query of B fails with no last error", "SetupDiGetDeviceInstanceIdW", 3, ERROR_SUCCESS},
      {"size query of B fails, but not for want of a buffer", "GetLastError", 3, ERROR_SUCCESS},
      {"reading B's ID fails", "SetupDiGetDeviceInstanceIdW", 4, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Drops the previous case's armed failure, so that the call numbers in the table count from
    // this case's run.
    machine().failures = standin::Failures();
    machine().failures.failCall(c.function, c.call, c.code);
    std::vector<WindowsDisplay> displays;
    // None of these failures is reported as a failed load.
    ASSERT_TRUE(loadDisplays(displays)) << c.name;
    EXPECT_THAT(names(displays), ::testing::ElementsAre("DISPLAY\\A\\1")) << c.name;
    EXPECT_EQ(displays[0].displayDevice.adapterName, Text("\\\\.\\DISPLAY1"))
        << c.name << ": later passes still run";
    EXPECT_EQ(displays[0].edid, Bytes(128, 1)) << c.name;
  }
}

// A monitor entry attaches to the device whose driver key ends its ID. DISPLAY1\Monitor0 ends in
// kFirst and goes to B; DISPLAY2\Monitor1 ends in kSecond and goes to A. C shares kFirst but is
// absent, and the NOBRACE entry attaches to no device.
TEST_F(LoadDisplaysTest, DisplayDevicesAttachByDriverKey) {
  const char16_t* kFirst = u"{4D36E96E-E325-11CE-BFC1-08002BE10318}\\0000";
  const char16_t* kSecond = u"{4D36E96E-E325-11CE-BFC1-08002BE10318}\\0001";
  addDevice(u"DISPLAY\\A\\1", Bytes(128, 1)).setDriverKey(kSecond);
  addDevice(u"DISPLAY\\B\\1", Bytes(128, 2)).setDriverKey(kFirst);
  addDevice(u"DISPLAY\\C\\1", Bytes(128, 3), /*present=*/false, Bytes(128, 4)).setDriverKey(kFirst);
  auto& adapter1 = machine().devices.addAdapter(u"\\\\.\\DISPLAY1");
  adapter1.addMonitor(u"\\\\.\\DISPLAY1\\Monitor0", std::u16string(u"MONITOR\\DEL\\") + kFirst);
  machine().devices.addAdapter(u"\\\\.\\DISPLAY3");  // no monitors: the adapters go on after it
  auto& adapter2 =
      machine().devices.addAdapter(u"\\\\.\\DISPLAY2", u"", 0);  // not attached: still listed
  adapter2.addMonitor(u"\\\\.\\DISPLAY2\\Monitor0", u"MONITOR\\NOBRACE\\0001", 0);
  adapter2.addMonitor(u"\\\\.\\DISPLAY2\\Monitor1", std::u16string(u"MONITOR\\GSM\\") + kSecond, 0);

  std::vector<WindowsDisplay> displays;
  ASSERT_TRUE(loadDisplays(displays));
  ASSERT_EQ(displays.size(), 3u);
  // The records stay in device order A, B, C. A is matched through DISPLAY2, an adapter passed
  // state flags 0.
  EXPECT_EQ(displays[0].displayDevice.adapterName, Text("\\\\.\\DISPLAY2"));
  EXPECT_EQ(displays[0].displayDevice.monitorName, Text("\\\\.\\DISPLAY2\\Monitor1"));
  EXPECT_EQ(displays[1].displayDevice.adapterName, Text("\\\\.\\DISPLAY1"));
  EXPECT_TRUE(displays[2].displayDevice.driverKey.empty())
      << "an absent device takes no display device";

  // Adapters with no device name and flags 0, monitors by the adapter's name; two structures,
  // each with cb 840 on every call, reused throughout.
  const auto& calls = machine().devices.calls.enumDisplayDevices;
  // The distinct DISPLAY_DEVICEW addresses passed to EnumDisplayDevicesW, grouped by whether a
  // device name was given.
  std::set<const DISPLAY_DEVICEW*> adapterStructures, monitorStructures;
  for (const auto& call : calls) {
    EXPECT_EQ(call.cb, 840u);
    EXPECT_EQ(call.flags, 0u);
    (call.device ? monitorStructures : adapterStructures).insert(call.structure);
  }
  EXPECT_EQ(adapterStructures.size(), 1u);
  EXPECT_EQ(monitorStructures.size(), 1u);
  // One address per kind, and the two kinds differ. The call count checked next works out as
  // follows. Adapter calls find DISPLAY1, DISPLAY3 and DISPLAY2, and a fourth ends the list.
  // Monitor calls are DISPLAY1's monitor plus its ending call (2), DISPLAY3's ending call alone
  // (1), and DISPLAY2's two monitors plus its ending call (3).
  EXPECT_NE(*adapterStructures.begin(), *monitorStructures.begin());
  // 4 adapter calls (the last ends the list); 2 + 1 + 3 monitor calls.
  EXPECT_EQ(calls.size(), 4u + 6u);
}

// Checks the arguments of the class-wide walk. The device set is asked for the monitor class with
// no enumerator, no parent window and flags 0. Members are asked for by consecutive index from 0.
// Each instance ID takes a size query and then a read.
TEST_F(LoadDisplaysTest, CallsSetupApiWithTheDocumentedArguments) {
  addDevice(u"DISPLAY\\A\\1", Bytes(128, 1));
  addDevice(u"DISPLAY\\BB\\22", Bytes(128, 2));
  std::vector<WindowsDisplay> displays;
  ASSERT_TRUE(loadDisplays(displays));

  const auto& calls = machine().devices.calls;
  ASSERT_FALSE(calls.getClassDevs.empty());
  const auto& classDevs = calls.getClassDevs.front();
  ASSERT_TRUE(classDevs.classGuid.has_value());
  EXPECT_EQ(*classDevs.classGuid, standin::kMonitorClass);
  EXPECT_FALSE(classDevs.enumerator.has_value());
  EXPECT_EQ(classDevs.parent, nullptr);
  EXPECT_EQ(classDevs.flags, 0u) << "every monitor ever installed, present or not";

  // The first enumeration call is on the class-wide set. Calls on any other set come from each
  // device's own open and are skipped.
  const HDEVINFO set = calls.enumDeviceInfo.front().set;
  int enumerations = 0;
  for (const auto& call : calls.enumDeviceInfo) {
    if (call.set != set) continue;  // loadFromDevice's own sets
    EXPECT_EQ(call.memberIndex, static_cast<DWORD>(enumerations++));
    EXPECT_EQ(call.cbSize, sizeof(SP_DEVINFO_DATA));
    EXPECT_TRUE(call.restZero);
  }
  EXPECT_EQ(enumerations, 3) << "members 0 and 1, and the index that ends the set";

  // Two devices, two calls each.
  ASSERT_EQ(calls.getInstanceId.size(), 4u);
  const DWORD lengths[] = {12, 14};  // "DISPLAY\A\1" and "DISPLAY\BB\22" with their zeros
  for (int device = 0; device < 2; ++device) {
    // Even entries are size queries and odd entries are reads sized from them. DISPLAY\A\1 is 11
    // units plus a terminating zero, so its read buffer holds 12.
    const auto& query = calls.getInstanceId[2 * device];
    const auto& read = calls.getInstanceId[2 * device + 1];
    EXPECT_FALSE(query.hasBuffer);
    EXPECT_EQ(query.bufferSize, 0u);
    EXPECT_TRUE(query.hasRequiredSize);
    EXPECT_TRUE(read.hasBuffer);
    EXPECT_EQ(read.bufferSize, lengths[device]);
    EXPECT_TRUE(read.bufferZeroed);
    EXPECT_FALSE(read.hasRequiredSize);
  }
}

// Each of nine functions is made to fail on each of its first eight calls, against a fresh
// machine. Whatever loadDisplays returns, the ledger must list no problems.
TEST_F(LoadDisplaysTest, EveryFailingCallLeavesNothingOpen) {
  const char* functions[] = {"SetupDiGetClassDevsW",
                             "SetupDiEnumDeviceInfo",
                             "SetupDiGetDeviceInstanceIdW",
                             "SetupDiOpenDevRegKey",
                             "SetupDiGetDevicePropertyW",
                             "RegOpenKeyExW",
                             "RegQueryValueExW",
                             "RegEnumValueW",
                             "EnumDisplayDevicesW"};
  for (const char* function : functions) {
    for (int call = 1; call <= 8; ++call) {
      // A fresh machine each time, so the armed failure and the call counts start over.
      standin::resetMachine();
      // A is present, with an override and driver key {k}, which DISPLAY1\Monitor0's ID ends with.
      // B is absent with no override.
      addDevice(u"DISPLAY\\A\\1", realEdid("0256-9f1fcac586ce"), true,
                realEdid("0256-9f1fcac586ce"))
          .setDriverKey(u"{k}");
      addDevice(u"DISPLAY\\B\\1", realEdid("0128-a6f914336e87"), false);
      machine()
          .devices.addAdapter(u"\\\\.\\DISPLAY1")
          .addMonitor(u"\\\\.\\DISPLAY1\\Monitor0", u"MONITOR\\X\\{k}");
      machine().failures.failCall(function, call, ERROR_INVALID_PARAMETER);
      std::vector<WindowsDisplay> displays;
      // The result is deliberately not checked: only what was left open or released matters here.
      loadDisplays(displays);
      EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty())
          << function << " call " << call;
    }
  }
}

}  // namespace
}  // namespace TAV::test

namespace TAV::test {
namespace {

// A WMI instance named by a device's instance ID plus _0 supplies that present device's EDID. Its
// 256 bytes replace the 128-byte registry value, and wmiEdid.name records the upper-cased ID
// without the suffix.
TEST_F(LoadDisplaysTest, WmiEdidsReplaceTheRegistryOnesOfPresentDevices) {
  const Bytes e256 = realEdid("0256-20c8b09a8305");
  addDevice(u"DISPLAY\\GSM5A3A\\5&1a2b3c4d&0&UID4352", prefix(e256, 128));
  addDevice(u"DISPLAY\\GSM5A3A\\absent", prefix(e256, 128), /*present=*/false,
            /*override=*/Bytes(128, 9));
  addDevice(u"DISPLAY\\EMPTY\\1", e256);
  machine().wmi.addMonitor(u"DISPLAY\\GSM5A3A\\5&1a2b3c4d&0&UID4352_0",
                           std::vector<BYTE>(e256.begin(), e256.end()));
  machine().wmi.addMonitor(u"DISPLAY\\GSM5A3A\\absent_0",
                           std::vector<BYTE>(e256.begin(), e256.end()));
  machine().wmi.addMonitor(u"DISPLAY\\EMPTY\\1_0", {});

  std::vector<WindowsDisplay> displays;
  ASSERT_TRUE(loadDisplays(displays));
  ASSERT_EQ(displays.size(), 3u);
  EXPECT_EQ(displays[0].edid, e256);
  EXPECT_EQ(displays[0].wmiEdid.name, Text("DISPLAY\\GSM5A3A\\5&1A2B3C4D&0&UID4352"));
  EXPECT_EQ(displays[1].baseEdid, prefix(e256, 128)) << "an absent device takes no WMI report";
  EXPECT_TRUE(displays[1].wmiEdid.name.empty());
  EXPECT_EQ(displays[2].edid, e256) << "an empty WMI EDID leaves the record's own";
  EXPECT_EQ(displays[2].wmiEdid.name, Text("DISPLAY\\EMPTY\\1"));
  // No WMI read failed, so no message box was shown.
  EXPECT_TRUE(machine().wmi.messageBoxes.empty());
}

// Get(BlockContent) calls 1 and 2 read the first instance's two blocks, so call 3 is the second
// instance's first. Although the first instance read in full, neither record takes a WMI EDID or
// name, and a single message box is shown.
TEST_F(LoadDisplaysTest, AFailedWmiReadContributesNothing) {
  const Bytes e256 = realEdid("0256-20c8b09a8305");
  addDevice(u"DISPLAY\\A\\1", prefix(e256, 128));
  addDevice(u"DISPLAY\\B\\1", prefix(e256, 128));
  machine().wmi.addMonitor(u"DISPLAY\\A\\1_0", std::vector<BYTE>(e256.begin(), e256.end()));
  machine().wmi.addMonitor(u"DISPLAY\\B\\1_0", std::vector<BYTE>(e256.begin(), e256.end()));
  // The first instance reads whole; the second fails at its first block's content.
  machine().failures.failCall("IWbemClassObject::Get(BlockContent)", 3, E_FAIL);

  std::vector<WindowsDisplay> displays;
  ASSERT_TRUE(loadDisplays(displays));
  ASSERT_EQ(displays.size(), 2u);
  for (const WindowsDisplay& display : displays) {
    EXPECT_EQ(display.edid, prefix(e256, 128)) << toNarrow(display.instanceId);
    EXPECT_TRUE(display.wmiEdid.name.empty());
  }
  ASSERT_EQ(machine().wmi.messageBoxes.size(), 1u);
}

}  // namespace
}  // namespace TAV::test
