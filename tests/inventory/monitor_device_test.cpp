#include "inventory/monitor_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/inventory/registry_scenarios.h"
#include "tests/support/standin_test.h"

namespace TAV::test {
namespace {

constexpr char16_t kDevice[] = u"DISPLAY\\ACR0100\\5&1A2B3C4D&0&UID4352";
constexpr char16_t kDriverKey[] = u"{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001";

class MonitorDeviceTest : public StandinTest {
 protected:
  standin::Monitor& addDevice() { return machine().devices.addMonitor(kDevice); }
};

// True when every one of the n bytes at p is zero; true as well when n is zero.
bool allZero(const void* p, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  return std::all_of(bytes, bytes + n, [](unsigned char b) { return b == 0; });
}

TEST_F(MonitorDeviceTest, ConstantsAreTheOnesWindowsUses) {
  EXPECT_TRUE(kMonitorClassGuid == standin::kMonitorClass);
  EXPECT_TRUE(kMonitorInterfaceGuid == standin::kMonitorInterface);
  EXPECT_TRUE(kDriverKeyProperty == standin::kDriverProperty);
  EXPECT_EQ(kDriverKeyProperty.pid, 11u);
}

// A default MonitorDevice has a zeroed GUID and device data and no set. Both queries answer
// without any SetupAPI call: readDriverKey fails and leaves its argument as it was, and isPresent
// reports false.
TEST_F(MonitorDeviceTest, UnopenedDeviceIsAllZero) {
  const MonitorDevice device;
  EXPECT_TRUE(allZero(&device.interfaceGuid, sizeof(GUID)));
  EXPECT_TRUE(device.instanceId.empty());
  EXPECT_TRUE(device.deviceInfoSet.isEmpty());
  EXPECT_TRUE(allZero(&device.deviceInfoData, sizeof(SP_DEVINFO_DATA)));
  Text key("unchanged");
  EXPECT_FALSE(device.readDriverKey(key));
  EXPECT_FALSE(device.isPresent());
  EXPECT_EQ(key, Text("unchanged"));
  EXPECT_EQ(machine().failures.calls("SetupDiGetClassDevsW"), 0);
  EXPECT_EQ(machine().failures.calls("SetupDiGetDevicePropertyW"), 0);
}

TEST_F(MonitorDeviceTest, OpenAsksForTheInterfaceOfThisInstanceWithoutPresentFlag) {
  addDevice();
  // Windows matches instance IDs without case: the ID is passed and kept exactly as given.
  const std::u16string asGiven = u"display\\acr0100\\5&1a2b3c4d&0&uid4352";
  MonitorDevice device;
  ASSERT_TRUE(device.open(textOf(asGiven)));

  const auto& sets = machine().devices.calls.getClassDevs;
  ASSERT_EQ(sets.size(), 1u);
  ASSERT_TRUE(sets[0].classGuid.has_value());
  EXPECT_TRUE(*sets[0].classGuid == standin::kMonitorInterface);
  // The enumerator is the lower-case ID exactly as passed, not normalized, and the device keeps
  // that same text.
  EXPECT_EQ(sets[0].enumerator, asGiven);
  EXPECT_EQ(sets[0].parent, nullptr);
  EXPECT_EQ(sets[0].flags, 0x10u);

  const auto& members = machine().devices.calls.enumDeviceInfo;
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].memberIndex, 0u);
  EXPECT_EQ(members[0].cbSize, sizeof(SP_DEVINFO_DATA));
  EXPECT_TRUE(members[0].restZero);

  EXPECT_TRUE(device.interfaceGuid == kMonitorInterfaceGuid);
  EXPECT_EQ(device.instanceId, textOf(asGiven));
  EXPECT_FALSE(device.deviceInfoSet.isEmpty());
  EXPECT_EQ(device.deviceInfoData.cbSize, sizeof(SP_DEVINFO_DATA));
  // The set stays open, held by device, until it is reopened or destroyed.
  EXPECT_EQ(machine().ledger.outstanding(standin::Resource::DeviceInfoSet), 1);
}

// Opening does not need the device to be connected now; only isPresent tells.
TEST_F(MonitorDeviceTest, DeviceThatIsNotConnectedNowOpens) {
  addDevice().present = false;
  MonitorDevice device;
  EXPECT_TRUE(device.open(textOf(kDevice)));
  EXPECT_FALSE(device.isPresent());
}

TEST_F(MonitorDeviceTest, FailedOpenLeavesTheObjectAsItWasAndDestroysWhatItMade) {
  struct Case {
    const char* name;
    const char* failing;  // the call made to fail, or null
    bool hasInterface;
    std::u16string id;
  };
  const Case cases[] = {
      {"no monitor interface: empty set", nullptr, false, kDevice},
      {"no such device", nullptr, true, u"DISPLAY\\NONE000\\1&2&3"},
      {"set cannot be made", "SetupDiGetClassDevsW", true, kDevice},
      {"member cannot be read", "SetupDiEnumDeviceInfo", true, kDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    // The device under test has or lacks its interface. OTHER00 is the device that the first,
    // successful open takes.
    addDevice().hasInterface = c.hasInterface;
    machine().devices.addMonitor(u"DISPLAY\\OTHER00\\1&2&3");
    // The first open succeeds; the second is the one under test.
    if (c.failing != nullptr) machine().failures.failCall(c.failing, 2, ERROR_NOT_FOUND);
    {
      MonitorDevice device;
      ASSERT_TRUE(device.open(Text("DISPLAY\\OTHER00\\1&2&3")));
      const Text idBefore = device.instanceId;
      const HDEVINFO setBefore = device.deviceInfoSet.get();
      SP_DEVINFO_DATA dataBefore = device.deviceInfoData;
      // A failed open must keep the first open's ID, set handle and device data, the last compared
      // byte for byte.
      EXPECT_FALSE(device.open(textOf(c.id)));
      EXPECT_EQ(device.instanceId, idBefore);
      EXPECT_EQ(device.deviceInfoSet.get(), setBefore);
      EXPECT_EQ(std::memcmp(&device.deviceInfoData, &dataBefore, sizeof dataBefore), 0);
    }
    // With the device gone, both the first open's set and any set the failed open made must have
    // been released.
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(MonitorDeviceTest, OpeningAgainLetsGoOfTheFormerSet) {
  addDevice();
  MonitorDevice device;
  ASSERT_TRUE(device.open(textOf(kDevice)));
  const HDEVINFO first = device.deviceInfoSet.get();
  ASSERT_TRUE(device.open(textOf(kDevice)));
  // The second open makes a new set, and the former one is destroyed rather than kept.
  EXPECT_NE(device.deviceInfoSet.get(), first);
  EXPECT_FALSE(machine().ledger.isOpen(standin::Resource::DeviceInfoSet, first));
}

// isPresent builds a second interface set for the ID as given and destroys it before returning.
TEST_F(MonitorDeviceTest, PresenceIsAskedOfAPresentOnlyInterfaceSetThatIsDestroyedAgain) {
  addDevice();
  // Asked in lower case: the presence query passes the ID exactly as the device was opened with.
  constexpr char16_t kAsGiven[] = u"DISPLAY\\ACR0100\\5&1a2b3c4d&0&UID4352";
  MonitorDevice device;
  ASSERT_TRUE(device.open(textOf(kAsGiven)));
  EXPECT_TRUE(device.isPresent());

  const auto& sets = machine().devices.calls.getClassDevs;
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_TRUE(*sets[1].classGuid == standin::kMonitorInterface);
  EXPECT_EQ(sets[1].enumerator, std::u16string(kAsGiven));
  EXPECT_EQ(sets[1].parent, nullptr);
  // The presence set uses flags 0x12, where open's set uses 0x10; per the test name, this set is
  // present-only.
  EXPECT_EQ(sets[1].flags, 0x12u);
  const auto& members = machine().devices.calls.enumDeviceInfo;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].memberIndex, 0u);
  EXPECT_EQ(members[1].cbSize, sizeof(SP_DEVINFO_DATA));
  EXPECT_TRUE(members[1].restZero);
  EXPECT_EQ(machine().ledger.outstanding(standin::Resource::DeviceInfoSet), 1)
      << "only the device's own set";
}

TEST_F(MonitorDeviceTest, FailedPresenceQueryMeansNotPresent) {
  // Call 2 again, since open used call 1. Either failure reads as not present rather than as an
  // error, and the presence set is still released.
  for (const char* failing : {"SetupDiGetClassDevsW", "SetupDiEnumDeviceInfo"}) {
    SCOPED_TRACE(failing);
    standin::resetMachine();
    addDevice();
    {
      MonitorDevice device;
      ASSERT_TRUE(device.open(textOf(kDevice)));
      machine().failures.failCall(failing, 2, ERROR_NOT_FOUND);
      EXPECT_FALSE(device.isPresent());
    }
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(MonitorDeviceTest, DriverKeyDropsOneTerminatingZeroOnly) {
  struct Case {
    const char* name;
    standin::RawBytes property;
    Text expected;
  };
  // Encodes text as UTF-16LE, low byte first, followed by `zeros` zero units. The unit 0x141 gives
  // the bytes 41 01.
  auto utf16 = [](std::u16string_view text, int zeros) {
    standin::RawBytes bytes;
    for (char16_t unit : text) {
      bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.insert(bytes.end(), static_cast<std::size_t>(2 * zeros), 0);
    return bytes;
  };
  const Text key = textOf(kDriverKey);
  // Only one trailing zero unit is dropped. Two zeros leave one U+0000 at the end of the key. A
  // lone zero gives an empty key. A stray odd byte after whole units is ignored. A unit above 255
  // is kept whole.
  const Case cases[] = {
      {"with its terminating zero", utf16(kDriverKey, 1), key},
      {"without a terminating zero", utf16(kDriverKey, 0), key},
      {"with two zeros", utf16(kDriverKey, 2), key + Text(std::u32string(1, U'\0'))},
      {"a zero alone", utf16(u"", 1), Text()},
      {"an odd last byte",
       [&] {
         auto b = utf16(kDriverKey, 0);
         b.push_back(0x41);
         return b;
       }(),
       key},
      {"a unit above 255", utf16(u"{\x0141}\\0", 1),
       Text(std::u32string{U'{', 0x141, U'}', U'\\', U'0'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    addDevice().driverKey = c.property;
    {
      MonitorDevice device;
      ASSERT_TRUE(device.open(textOf(kDevice)));
      // out starts as "old", so a match shows that the read replaced its contents rather than
      // appending to them.
      Text out("old");
      ASSERT_TRUE(device.readDriverKey(out));
      EXPECT_EQ(out, c.expected);
    }
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(MonitorDeviceTest, DriverKeyIsReadWithASizeQueryThenAnExactZeroedBuffer) {
  addDevice().setDriverKey(kDriverKey);
  MonitorDevice device;
  ASSERT_TRUE(device.open(textOf(kDevice)));
  Text out;
  ASSERT_TRUE(device.readDriverKey(out));

  const auto& calls = machine().devices.calls.getProperty;
  ASSERT_EQ(calls.size(), 2u);
  // The property's bytes including its terminating zero. kDriverKey has 43 units, so (43 + 1) × 2
  // = 88.
  const DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(kDriverKey) + 1) * 2);
  for (const auto& call : calls) {
    EXPECT_EQ(call.set, device.deviceInfoSet.get());
    EXPECT_TRUE(call.key == standin::kDriverProperty);
    EXPECT_TRUE(call.hasType);
    EXPECT_EQ(call.flags, 0u);
  }
  // The first call only learns the size. The second passes a zeroed buffer of exactly that size
  // and asks for no size back.
  EXPECT_FALSE(calls[0].hasBuffer);
  EXPECT_EQ(calls[0].bufferSize, 0u);
  EXPECT_TRUE(calls[0].hasRequiredSize);
  EXPECT_TRUE(calls[1].hasBuffer);
  EXPECT_EQ(calls[1].bufferSize, bytes);
  EXPECT_TRUE(calls[1].bufferZeroed);
  EXPECT_FALSE(calls[1].hasRequiredSize);
}

TEST_F(MonitorDeviceTest, DriverKeyThatCannotBeReadLeavesOutAlone) {
  struct Case {
    const char* name;
    bool hasProperty;
    const char* failing;
    int call;
    std::int64_t code;
  };
  // GetLastError's call 1 comes right after the failed size query. Returning ERROR_SUCCESS there
  // makes that failure something other than a too-small buffer.
  const Case cases[] = {
      {"no property", false, nullptr, 0, 0},
      {"size query fails otherwise", true, "SetupDiGetDevicePropertyW", 1, ERROR_NOT_FOUND},
      {"last error is not 122", true, "GetLastError", 1, ERROR_SUCCESS},
      {"second call fails", true, "SetupDiGetDevicePropertyW", 2, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    if (c.hasProperty) {
      addDevice().setDriverKey(kDriverKey);
    } else {
      addDevice();
    }
    if (c.failing != nullptr) machine().failures.failCall(c.failing, c.call, c.code);
    {
      MonitorDevice device;
      ASSERT_TRUE(device.open(textOf(kDevice)));
      Text out("unchanged");
      EXPECT_FALSE(device.readDriverKey(out));
      // Every failed read must leave out exactly as it was.
      EXPECT_EQ(out, Text("unchanged"));
    }
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace TAV::test
