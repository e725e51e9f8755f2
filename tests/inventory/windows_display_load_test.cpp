#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "inventory/windows_display.h"
#include "tests/inventory/registry_scenarios.h"
#include "tests/support/fake_gpu_display.h"
#include "tests/support/standin_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

constexpr char16_t kDevice[] = u"DISPLAY\\DEL41F4\\5&2B1C7E4&0&UID4352";
constexpr char16_t kDriverKey[] = u"{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001";

// A record with something in every field, to see what a load writes and what a failed one keeps.
WindowsDisplay usedRecord() {
  WindowsDisplay record;
  record.instanceId = Text("OLD");
  record.driverKey = Text("{old}\\0009");
  record.edid = Bytes(128, 1);
  record.baseEdid = Bytes(128, 2);
  record.overrideEdid = Bytes(128, 3);
  record.wmiEdid = NamedEdid{Text("OLD"), Bytes(128, 4)};
  record.displayDevice = DisplayDeviceEntry{Text("{old}\\0009"), Text("\\\\.\\DISPLAY9"),
                                            Text("\\\\.\\DISPLAY9\\Monitor0")};
  record.gpuDisplay = fakeGpuDisplay(Text("\\\\.\\DISPLAY1"), Bytes(128, 0x33));
  record.present = true;
  return record;
}

// gpuDisplay is only checked for being non-empty; every other field is compared with usedRecord's.
void expectUsedRecord(const WindowsDisplay& record) {
  const WindowsDisplay used = usedRecord();
  EXPECT_EQ(record.instanceId, used.instanceId);
  EXPECT_EQ(record.driverKey, used.driverKey);
  EXPECT_EQ(record.edid, used.edid);
  EXPECT_EQ(record.baseEdid, used.baseEdid);
  EXPECT_EQ(record.overrideEdid, used.overrideEdid);
  EXPECT_EQ(record.wmiEdid, used.wmiEdid);
  EXPECT_EQ(record.displayDevice, used.displayDevice);
  EXPECT_FALSE(record.gpuDisplay.empty());
  EXPECT_TRUE(record.present);
}

class LoadFromDeviceTest : public StandinTest {
 protected:
  standin::Monitor& addDevice() { return machine().devices.addMonitor(kDevice); }
};

// A successful load writes instanceId, driverKey, baseEdid, overrideEdid and present. It clears
// edid, wmiEdid, displayDevice and gpuDisplay even when they held values. The override is read
// whether or not the device is present.
TEST_F(LoadFromDeviceTest, PresentAbsentAndAbsentWithOverride) {
  const Bytes e128 = realEdid("0128-81de6294a9a9");
  const Bytes e256 = realEdid("0256-a1dd6637ff89");
  struct Case {
    const char* name;
    bool present;
    bool withOverride;
    bool expectedPresent;
    Bytes expectedOverride;
  };
  const Case cases[] = {
      {"present", true, false, true, {}},
      {"present with override", true, true, true, e128},
      {"absent", false, false, false, {}},
      {"absent with override", false, true, false, e128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    standin::Monitor& monitor = addDevice();
    monitor.present = c.present;
    monitor.setDriverKey(kDriverKey).setEdid(e256);
    if (c.withOverride) monitor.edidOverride().setValue(u"0", e128);

    WindowsDisplay record = usedRecord();
    ASSERT_TRUE(record.loadFromDevice(textOf(kDevice)));
    EXPECT_EQ(record.instanceId, textOf(kDevice));
    EXPECT_EQ(record.driverKey, textOf(kDriverKey));
    EXPECT_TRUE(record.edid.empty()) << "settled later by the inventory";
    EXPECT_EQ(record.baseEdid, e256);
    EXPECT_EQ(record.overrideEdid, c.expectedOverride);
    EXPECT_EQ(record.wmiEdid, NamedEdid{});
    EXPECT_EQ(record.displayDevice, DisplayDeviceEntry{});
    EXPECT_TRUE(record.gpuDisplay.empty());
    EXPECT_EQ(record.present, c.expectedPresent);
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

// Every length loads, and the device is reported present. A 130-byte value, which is not a whole
// number of 128-byte blocks, leaves baseEdid empty, like a missing or empty value.
TEST_F(LoadFromDeviceTest, EdidValueOfEveryLengthStillLoads) {
  struct Case {
    const char* name;
    std::optional<Bytes> value;
    Bytes expected;
  };
  const Bytes e128 = realEdid("0128-2de75687f2a4");
  const Bytes e256 = realEdid("0256-d7ea591742d8");
  const Case cases[] = {
      {"none", std::nullopt, {}}, {"0 bytes", Bytes{}, {}},
      {"128 bytes", e128, e128},  {"130 bytes", join({e128, {0, 0}}), {}},
      {"256 bytes", e256, e256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    standin::Monitor& monitor = addDevice();
    if (c.value) monitor.setEdid(*c.value);
    WindowsDisplay record;
    ASSERT_TRUE(record.loadFromDevice(textOf(kDevice)));
    EXPECT_EQ(record.baseEdid, c.expected);
    EXPECT_TRUE(record.present);
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

// Only letters change case. The underscore, digits, ampersands and backslashes stay as they are.
TEST_F(LoadFromDeviceTest, InstanceIdIsUpperCasedInTheLettersOnly) {
  machine().devices.addMonitor(u"DISPLAY\\DEL_41F4\\5&2B1C7E4&0&UID4352");
  WindowsDisplay record;
  ASSERT_TRUE(record.loadFromDevice(Text("display\\del_41f4\\5&2b1c7e4&0&uid4352")));
  EXPECT_EQ(record.instanceId, Text("DISPLAY\\DEL_41F4\\5&2B1C7E4&0&UID4352"));
}

// With no driver-key property the load still succeeds and driverKey keeps what it held: the used
// record's key, or empty for a fresh record.
TEST_F(LoadFromDeviceTest, MissingDriverKeyKeepsTheFieldAndTheLoadSucceeds) {
  addDevice();
  WindowsDisplay record = usedRecord();
  ASSERT_TRUE(record.loadFromDevice(textOf(kDevice)));
  EXPECT_EQ(record.driverKey, usedRecord().driverKey);
  WindowsDisplay fresh;
  ASSERT_TRUE(fresh.loadFromDevice(textOf(kDevice)));
  EXPECT_TRUE(fresh.driverKey.empty());
}

// Each case stops the load before it writes anything: the device cannot be opened or enumerated,
// or its hardware key does not open.
TEST_F(LoadFromDeviceTest, DeviceThatCannotBeOpenedLeavesTheRecordUntouched) {
  struct Case {
    const char* name;
    std::function<void(standin::Machine&)> arrange;
  };
  const Case cases[] = {
      {"no monitor interface",
       [](standin::Machine& m) { m.devices.monitors[0].hasInterface = false; }},
      {"hardware key does not open",
       [](standin::Machine& m) { m.devices.monitors[0].hardwareKeyOpens = false; }},
      {"interface set fails",
       [](standin::Machine& m) {
         m.failures.failCall("SetupDiGetClassDevsW", 1, ERROR_NO_SUCH_DEVINST);
       }},
      {"member cannot be read",
       [](standin::Machine& m) {
         m.failures.failCall("SetupDiEnumDeviceInfo", 1, ERROR_NO_MORE_ITEMS);
       }},
      {"hardware key refused",
       [](standin::Machine& m) {
         m.failures.failCall("SetupDiOpenDevRegKey", 1, ERROR_ACCESS_DENIED);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    addDevice().setDriverKey(kDriverKey).setEdid(realEdid("0128-2de75687f2a4"));
    c.arrange(machine());
    WindowsDisplay record = usedRecord();
    EXPECT_FALSE(record.loadFromDevice(textOf(kDevice)));
    expectUsedRecord(record);
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(LoadFromDeviceTest, HardwareKeyIsOpenedGloballyForReadingOnTheDevicesOwnSet) {
  addDevice();
  WindowsDisplay record;
  ASSERT_TRUE(record.loadFromDevice(textOf(kDevice)));
  const auto& opens = machine().devices.calls.openDevRegKey;
  ASSERT_EQ(opens.size(), 1u);
  // The key is opened on the set from the device's own open, the first set enumerated.
  EXPECT_EQ(opens[0].set, machine().devices.calls.enumDeviceInfo[0].set);
  EXPECT_EQ(opens[0].scope, 1u);             // DICS_FLAG_GLOBAL
  EXPECT_EQ(opens[0].hwProfile, 0u);         // the current profile
  EXPECT_EQ(opens[0].keyType, 1u);           // DIREG_DEV
  EXPECT_EQ(opens[0].samDesired, 0x20019u);  // KEY_READ
}

// The calls a load makes, each as often as its reading needs; their order is the load's own but
// for the releases: the override's key is closed while the hardware key is open, and the hardware
// key while the device's own set is open, so that no key outlives what it was opened from.
TEST_F(LoadFromDeviceTest, EveryKeyIsClosedBeforeWhatItWasOpenedFrom) {
  standin::Monitor& monitor = addDevice();
  monitor.setDriverKey(kDriverKey).setEdid(realEdid("0128-2de75687f2a4"));
  monitor.edidOverride().setValue(u"0", realEdid("0128-2de75687f2a4"));
  const std::u16string hardwareKey = std::u16string(kDevice) + u"\\Device Parameters";
  std::vector<std::string> calls;
  std::vector<std::u16string> closed;
  // Records every call in order. For each RegCloseKey it checks, before the close, what is still
  // open.
  machine().devices.beforeCall = [&](std::string_view function, int call) {
    calls.emplace_back(function);
    if (function != "RegCloseKey") return;
    // The hook runs before the close: what is open now is what the key may still rely on.
    const std::u16string key = machine().failures.subjectOf("RegCloseKey", call).path;
    closed.push_back(key);
    const standin::Ledger& ledger = machine().ledger;
    const HDEVINFO deviceSet = machine().devices.calls.enumDeviceInfo.front().set;
    // One key outstanding means the hardware key itself, so the override key was already closed.
    if (key == hardwareKey) {
      EXPECT_EQ(ledger.outstanding(standin::Resource::RegistryKey), 1)
          << "the hardware key closed before its override key";
      EXPECT_TRUE(ledger.isOpen(standin::Resource::DeviceInfoSet, deviceSet))
          << "the hardware key closed after the device's set";
    } else {
      EXPECT_EQ(key, hardwareKey + u"\\EDID_OVERRIDE");
      // Two keys outstanding: this override key and the hardware key it was opened from.
      EXPECT_EQ(ledger.outstanding(standin::Resource::RegistryKey), 2)
          << "the override key closed after the hardware key";
    }
  };
  WindowsDisplay record;
  ASSERT_TRUE(record.loadFromDevice(textOf(kDevice)));
  EXPECT_THAT(closed,
              ::testing::UnorderedElementsAre(hardwareKey, hardwareKey + u"\\EDID_OVERRIDE"));
  // The calls are matched as a multiset, so their order is checked only through the hook above.
  // Each value read costs two RegQueryValueExW calls, a size query and a read.
  EXPECT_THAT(calls,
              ::testing::UnorderedElementsAre(
                  "SetupDiGetClassDevsW", "SetupDiEnumDeviceInfo",           // open
                  "SetupDiOpenDevRegKey",                                    // hardware key
                  "SetupDiGetDevicePropertyW", "SetupDiGetDevicePropertyW",  // driver key
                  "RegQueryValueExW", "RegQueryValueExW",                    // "EDID"
                  "RegOpenKeyExW", "RegQueryValueExW", "RegQueryValueExW",   // override block 0
                  "RegEnumValueW", "RegEnumValueW", "RegCloseKey",           // numbered; its key
                  "SetupDiGetClassDevsW", "SetupDiEnumDeviceInfo",
                  "SetupDiDestroyDeviceInfoList",                   // present?
                  "RegCloseKey", "SetupDiDestroyDeviceInfoList"));  // the hardware key; the set
}

// Every call that loadFromDevice makes is made to fail in turn, once each: whatever fails, every
// device information set and every key is released exactly once.
TEST_F(LoadFromDeviceTest, EverySetAndKeyIsReleasedOnceWhateverCallFails) {
  const Bytes e384 = realEdid("0384-8a327ba0ac64");
  const std::vector<std::function<void(standin::Monitor&)>> scenarios = {
      [&](standin::Monitor& m) {  // numbered override
        m.setDriverKey(kDriverKey).setEdid(realEdid("0256-a1dd6637ff89"));
        // Numbered values 0 and 2 with a gap, plus a non-numeric name, unlike the second
        // scenario's consecutive 0 and 1.
        m.edidOverride()
            .setValue(u"0", blockOf(e384, 0))
            .setValue(u"notes", {1})
            .setValue(u"2", blockOf(e384, 2));
      },
      [&](standin::Monitor& m) {  // sequential override, device absent
        Bytes block0 = blockOf(e384, 0);
        block0[0] = 0xFF;
        m.present = false;
        m.edidOverride().setValue(u"0", block0).setValue(u"1", blockOf(e384, 1));
      },
  };
  const std::vector<std::string> functions = {"SetupDiGetClassDevsW", "SetupDiEnumDeviceInfo",
                                              "SetupDiOpenDevRegKey", "SetupDiGetDevicePropertyW",
                                              "GetLastError",         "RegOpenKeyExW",
                                              "RegQueryValueExW",     "RegEnumValueW"};

  std::set<std::string> exercised;
  for (std::size_t s = 0; s < scenarios.size(); ++s) {
    // A clean run tells how often each function is called.
    standin::resetMachine();
    scenarios[s](addDevice());
    WindowsDisplay clean;
    ASSERT_TRUE(clean.loadFromDevice(textOf(kDevice)));
    std::map<std::string, int> calls;
    for (const std::string& f : functions) calls[f] = machine().failures.calls(f);

    for (const std::string& f : functions) {
      if (calls[f] > 0) exercised.insert(f);
      for (int n = 1; n <= calls[f]; ++n) {
        SCOPED_TRACE("scenario " + std::to_string(s) + ": " + f + " call " + std::to_string(n) +
                     " fails");
        standin::resetMachine();
        scenarios[s](addDevice());
        // GetLastError fails by returning ERROR_SUCCESS, so a size query's failure does not look
        // like a too-small buffer.
        machine().failures.failCall(f, n,
                                    f == "GetLastError" ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
        WindowsDisplay record;
        const bool loaded = record.loadFromDevice(textOf(kDevice));
        // Only call 1 of SetupDiGetClassDevsW and SetupDiEnumDeviceInfo belongs to opening the
        // device. Later calls belong to the presence query, whose failure reads as not present, so
        // the load still succeeds.
        const bool opening =
            (f == "SetupDiGetClassDevsW" || f == "SetupDiEnumDeviceInfo") && n == 1;
        // The load fails only when the device or its hardware key cannot be opened. Any other
        // failure loses only what that call would have read.
        EXPECT_EQ(loaded, !(opening || f == "SetupDiOpenDevRegKey"));

        const standin::Ledger& ledger = machine().ledger;
        EXPECT_THAT(ledger.problems(), ::testing::IsEmpty());
        for (auto kind : {standin::Resource::DeviceInfoSet, standin::Resource::RegistryKey}) {
          EXPECT_EQ(ledger.released(kind), ledger.acquired(kind)) << standin::resourceName(kind);
        }
        // Each acquired set and key must have had exactly one destroy or close call of its own.
        EXPECT_EQ(machine().failures.calls("SetupDiDestroyDeviceInfoList"),
                  ledger.acquired(standin::Resource::DeviceInfoSet));
        EXPECT_EQ(machine().failures.calls("RegCloseKey"),
                  ledger.acquired(standin::Resource::RegistryKey));
      }
    }
  }
  // Every listed function was called in at least one scenario, so none of the failure loops ran
  // zero times.
  EXPECT_EQ(exercised, std::set<std::string>(functions.begin(), functions.end()));
}

}  // namespace
}  // namespace TAV::test
