// The stand-in's SetupAPI, registry, EnumDisplayDevicesW and last error: what the inventory's
// tests rely on it to answer, as Windows does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/standin_test.h"

namespace TAV::test {
namespace {

constexpr char16_t kFirst[] = u"DISPLAY\\ACR0100\\5&1A2B3C4D&0&UID4352";
constexpr char16_t kSecond[] = u"DISPLAY\\DEL41F4\\5&2B1C7E4&0&UID4353";
constexpr char16_t kThird[] = u"DISPLAY\\GSM774B\\4&19E0A6B5&0&UID256";

// The tests build monitors, adapters and modules through machine() and then call the Windows API
// functions to check what they answer.
class StandinDevicesTest : public StandinTest {
 protected:
  // The monitors are added in the order that class enumeration must return. The first is present
  // and has the monitor interface, the second is marked not present, and the third lacks the
  // interface.
  void addThree() {
    machine().devices.addMonitor(kFirst);
    machine().devices.addMonitor(kSecond).present = false;
    machine().devices.addMonitor(kThird).hasInterface = false;
  }

  // The instance IDs of a set's members, read with the two-call protocol.
  static std::vector<std::u16string> members(HDEVINFO set) {
    // Members are read until SetupDiEnumDeviceInfo fails. The end of the set must show as
    // ERROR_NO_MORE_ITEMS, not as another error.
    std::vector<std::u16string> ids;
    for (DWORD i = 0;; ++i) {
      SP_DEVINFO_DATA data{};
      data.cbSize = sizeof data;
      if (!SetupDiEnumDeviceInfo(set, i, &data)) {
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
        return ids;
      }
      DWORD size = 0;
      // The first call, made with no buffer, must fail with ERROR_INSUFFICIENT_BUFFER and report
      // the needed size in char16_t units, counting the terminating zero.
      EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set, &data, nullptr, 0, &size));
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
      // For example, kSecond needs its length plus 1 units. The zero that is read last is then
      // checked and removed.
      std::u16string id(size, u'\0');
      EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &data, id.data(), size, nullptr));
      EXPECT_EQ(id.back(), u'\0');
      id.pop_back();
      ids.push_back(id);
    }
  }

  // Opens the first member's device key with DICS_FLAG_GLOBAL and DIREG_DEV, the only combination
  // that succeeds in HardwareKeyOpensOnlyForDirectDevAndWhenOpenable. The caller must close the
  // key with RegCloseKey.
  static HKEY hardwareKey(HDEVINFO set, REGSAM access = KEY_READ) {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    return SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, access);
  }
};

// Without flags the class set lists all three monitors in the order they were added; DIGCF_PRESENT
// drops kSecond.
TEST_F(StandinDevicesTest, ClassSetHoldsEveryDeviceInOrderOrOnlyThePresentOnes) {
  addThree();
  HDEVINFO all = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0);
  ASSERT_NE(all, INVALID_HANDLE_VALUE);
  EXPECT_THAT(members(all), ::testing::ElementsAre(kFirst, kSecond, kThird));
  HDEVINFO present = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, DIGCF_PRESENT);
  EXPECT_THAT(members(present), ::testing::ElementsAre(kFirst, kThird));
  // The interface GUID, used as a class without DIGCF_DEVICEINTERFACE, gives an empty set rather
  // than a failure.
  HDEVINFO other = SetupDiGetClassDevsW(&standin::kMonitorInterface, nullptr, nullptr, 0);
  EXPECT_THAT(members(other), ::testing::IsEmpty()) << "not a setup class";
  // Only a null GUID makes the call itself fail, with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  for (HDEVINFO set : {all, present, other}) EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(StandinDevicesTest, InterfaceSetForAnInstanceIdMatchesWithoutCase) {
  addThree();
  struct Case {
    const char16_t* id;
    DWORD flags;
    std::vector<std::u16string> expected;
  };
  // The first case differs from kFirst only in letter case and still matches. Filtering kSecond
  // with DIGCF_PRESENT, or asking for kThird, gives an empty set, not an error.
  const Case cases[] = {
      {u"display\\acr0100\\5&1a2b3c4d&0&uid4352", DIGCF_DEVICEINTERFACE, {kFirst}},
      {kSecond, DIGCF_DEVICEINTERFACE, {kSecond}},
      {kSecond, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, {}},
      {kThird, DIGCF_DEVICEINTERFACE, {}},  // no monitor interface
  };
  for (const Case& c : cases) {
    HDEVINFO set = SetupDiGetClassDevsW(&standin::kMonitorInterface, wide(c.id), nullptr, c.flags);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    EXPECT_EQ(members(set), c.expected);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  }
  // An instance ID that matches no device fails the call with ERROR_NO_SUCH_DEVINST, unlike the
  // empty sets above.
  EXPECT_EQ(SetupDiGetClassDevsW(&standin::kMonitorInterface, u"DISPLAY\\NONE\\0", nullptr,
                                 DIGCF_DEVICEINTERFACE),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST);
}

// Covers three rules: cbSize must be exact, a successful call sets the last error to
// ERROR_SUCCESS, and member data works only with the set that filled it.
TEST_F(StandinDevicesTest, MembersNeedTheStructureSizeAndTheirOwnSet) {
  addThree();
  HDEVINFO set = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0);
  HDEVINFO other = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data - 1;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &data));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(data.ClassGuid == standin::kMonitorClass);
  DWORD size = 0;
  // Both sets list the same monitors, yet data filled from set is refused when passed with other.
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(other, &data, nullptr, 0, &size))
      << "data of another set";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // One unit short of the zero is still too small.
  ASSERT_FALSE(SetupDiGetDeviceInstanceIdW(set, &data, nullptr, 0, &size));
  // Member 1 is kSecond, so the size is its length plus 1 for the zero.
  EXPECT_EQ(size, std::char_traits<char16_t>::length(kSecond) + 1);
  std::u16string id(size, u'\0');
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set, &data, id.data(), size - 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &data, id.data(), size, nullptr));
  EXPECT_EQ(id, std::u16string(kSecond) + u'\0');

  // Once a set is destroyed its handle is invalid, and every call on it fails with
  // ERROR_INVALID_HANDLE.
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data)) << "a destroyed set";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(other));
}

// The driver-key property follows the same two-call protocol, with its size in bytes. Worked size:
// the value is 8 characters plus a zero, 9 char16_t units of 2 bytes each, which makes 18.
TEST_F(StandinDevicesTest, DriverKeyPropertyTwoCallProtocol) {
  machine().devices.addMonitor(kFirst).setDriverKey(u"{k}\\0001");
  machine().devices.addMonitor(kSecond);
  HDEVINFO set = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  EXPECT_FALSE(SetupDiGetDevicePropertyW(set, &data, &standin::kDriverProperty, &type, nullptr, 0,
                                         &size, 0));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 18u);
  EXPECT_EQ(type, DEVPROP_TYPE_STRING);
  // Nine units give exactly the 18 bytes reported.
  std::u16string value(9, u'x');
  // The only nonzero flag value tried here, 1, fails with ERROR_INVALID_FLAGS even though the
  // buffer is large enough.
  EXPECT_FALSE(SetupDiGetDevicePropertyW(set, &data, &standin::kDriverProperty, &type,
                                         reinterpret_cast<BYTE*>(value.data()), 18, nullptr, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_TRUE(SetupDiGetDevicePropertyW(set, &data, &standin::kDriverProperty, &type,
                                        reinterpret_cast<BYTE*>(value.data()), 18, nullptr, 0));
  EXPECT_EQ(value, std::u16string(u"{k}\\0001") + u'\0');

  // A key that differs only in pid is unknown, so the call fails with ERROR_NOT_FOUND.
  DEVPROPKEY otherKey = standin::kDriverProperty;
  otherKey.pid = 12;
  EXPECT_FALSE(SetupDiGetDevicePropertyW(set, &data, &otherKey, &type, nullptr, 0, &size, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
  // The second monitor got no setDriverKey, so the same error comes back.
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &data));
  EXPECT_FALSE(SetupDiGetDevicePropertyW(set, &data, &standin::kDriverProperty, &type, nullptr, 0,
                                         &size, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND) << "a device without the property";
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

// Both opening paths are tried on the first monitor. DIREG_DRV yields ERROR_KEY_DOES_NOT_EXIST,
// and a scope of 0 yields ERROR_INVALID_FLAGS. With hardwareKeyOpens set to false, even the
// correct DIREG_DEV call fails.
TEST_F(StandinDevicesTest, HardwareKeyOpensOnlyForDirectDevAndWhenOpenable) {
  machine().devices.addMonitor(kFirst);
  machine().devices.addMonitor(kSecond).hardwareKeyOpens = false;
  HDEVINFO set = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
  // Failure returns INVALID_HANDLE_VALUE cast to HKEY, not null, so that is the value compared
  // against.
  const HKEY invalid = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ), invalid);
  EXPECT_EQ(GetLastError(), ERROR_KEY_DOES_NOT_EXIST);
  EXPECT_EQ(SetupDiOpenDevRegKey(set, &data, 0, 0, DIREG_DEV, KEY_READ), invalid);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  ASSERT_NE(key, invalid);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &data));
  EXPECT_EQ(SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ), invalid);
  EXPECT_EQ(GetLastError(), ERROR_KEY_DOES_NOT_EXIST);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

// Covers four rules: value and subkey names match without case, a query with no data reports the
// size, a size that is too small yields ERROR_MORE_DATA, and values are enumerated in the order
// they were set.
TEST_F(StandinDevicesTest, RegistryQueriesSizesAndEnumeratesInOrder) {
  standin::Monitor& monitor = machine().devices.addMonitor(kFirst);
  monitor.hardwareKey.setValue(u"EDID", {1, 2, 3});
  monitor.edidOverride().setValue(u"0", {4}).setValue(u"Long name", {5, 6});
  HDEVINFO set = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0);
  HKEY key = hardwareKey(set);

  DWORD size = 0;
  // Type starts at 99 so the test sees it overwritten with REG_BINARY.
  DWORD type = 99;
  EXPECT_EQ(RegQueryValueExW(key, u"edid", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(type, REG_BINARY);
  BYTE data[3] = {};
  // A size of 2 is one byte short; the call fails and sets size to the 3 bytes needed, which the
  // next call then uses.
  size = 2;
  EXPECT_EQ(RegQueryValueExW(key, u"EDID", nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(RegQueryValueExW(key, u"EDID", nullptr, nullptr, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(data[2], 3);
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);

  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExW(key, u"Nothing", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
  // The subkey was made by edidOverride(); it is opened here in lower case.
  ASSERT_EQ(RegOpenKeyExW(key, u"edid_override", 0, KEY_READ, &sub), ERROR_SUCCESS);
  WCHAR name[10];
  DWORD units = 10;
  ASSERT_EQ(RegEnumValueW(sub, 0, name, &units, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // On success the count returned leaves out the zero, so "0" gives 1.
  EXPECT_EQ(units, 1u);
  EXPECT_EQ(std::u16string(name), u"0");
  units = 9;  // "Long name" and its zero need 10
  EXPECT_EQ(RegEnumValueW(sub, 1, name, &units, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  units = 10;
  EXPECT_EQ(RegEnumValueW(sub, 1, name, &units, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Long name");
  // Likewise, the 10 units offered come back as 9.
  EXPECT_EQ(units, 9u);
  units = 10;
  // The subkey holds two values, so index 2 is past the end.
  EXPECT_EQ(RegEnumValueW(sub, 2, name, &units, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);

  EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(StandinDevicesTest, KeyWithoutQueryRightRefusesReads) {
  machine().devices.addMonitor(kFirst).setEdid({1});
  HDEVINFO set = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0);
  // Opened with only KEY_ENUMERATE_SUB_KEYS, the key may not be queried, so both reading values
  // and enumerating them are refused.
  HKEY key = hardwareKey(set, KEY_ENUMERATE_SUB_KEYS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"EDID", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  WCHAR name[8];
  DWORD units = 8;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &units, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  // Closing still succeeds on a key opened with reduced rights.
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(StandinDevicesTest, PlannedFailuresAndTheHook) {
  machine().devices.addMonitor(kFirst);
  // The second call to SetupDiGetClassDevsW is planned to fail with ERROR_NOT_FOUND. The seen list
  // shows that calls are counted from 1 and that the hook runs for the failing call as well.
  machine().failures.failCall("SetupDiGetClassDevsW", 2, ERROR_NOT_FOUND);
  std::vector<int> seen;
  machine().devices.beforeCall = [&](std::string_view function, int call) {
    if (function == "SetupDiGetClassDevsW") seen.push_back(call);
  };
  HDEVINFO first = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0);
  EXPECT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
  // Only the first call made a set, so the ledger counts a single acquisition.
  EXPECT_EQ(machine().ledger.acquired(standin::Resource::DeviceInfoSet), 1)
      << "a failed call hands out nothing";
  EXPECT_THAT(seen, ::testing::ElementsAre(1, 2));
  EXPECT_EQ(machine().devices.calls.getClassDevs.size(), 2u) << "failed calls are recorded too";

  // GetLastError itself can be given a planned failure; here it answers 1234.
  machine().failures.failCall("GetLastError", 0, 1234);
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(first));
}

// Each call notes the device or key it concerned, so that a test can tell which device a failed
// call could reach; GetLastError concerns what the call before it concerned.
TEST_F(StandinDevicesTest, CallsNoteWhatTheyConcerned) {
  // The calls below run in a fixed order, and the cases then ask what the nth call of each
  // function concerned. Adding or reordering calls here shifts the call numbers in the cases.
  addThree();
  machine().devices.monitors[0].edidOverride().setValue(u"0", standin::RawBytes(128, 1));
  HDEVINFO all = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(all, 1, &data));
  DWORD size = 0;
  SetupDiGetDeviceInstanceIdW(all, &data, nullptr, 0, &size);
  GetLastError();
  EXPECT_FALSE(SetupDiEnumDeviceInfo(all, 3, &data));
  HDEVINFO one =
      SetupDiGetClassDevsW(&standin::kMonitorInterface, kFirst, nullptr, DIGCF_DEVICEINTERFACE);
  HKEY key = hardwareKey(one);
  HKEY overrideKey = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key, u"EDID_OVERRIDE", 0, KEY_READ, &overrideKey), ERROR_SUCCESS);
  DWORD bytes = 0;
  RegQueryValueExW(overrideKey, u"0", nullptr, nullptr, nullptr, &bytes);
  EXPECT_EQ(RegCloseKey(overrideKey), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(one));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(all));

  // Registry paths start from the device's instance ID plus "\\Device Parameters", followed by the
  // subkey and the value name.
  const std::u16string first = kFirst, keyPath = first + u"\\Device Parameters";
  const struct Case {
    const char* function;
    int call;
    std::u16string path;
    bool wholeClass;
  } cases[] = {
      {"SetupDiGetClassDevsW", 1, u"", false},  // the whole class: no single device
      {"SetupDiEnumDeviceInfo", 1, kSecond, true},
      {"SetupDiGetDeviceInstanceIdW", 1, kSecond, true},
      {"GetLastError", 1, kSecond, true},
      {"SetupDiEnumDeviceInfo", 2, u"", false},  // past the last member
      {"SetupDiGetClassDevsW", 2, kFirst, false},
      {"SetupDiEnumDeviceInfo", 3, kFirst, false},
      {"SetupDiOpenDevRegKey", 1, kFirst, false},
      {"RegOpenKeyExW", 1, keyPath + u"\\EDID_OVERRIDE", false},
      {"RegQueryValueExW", 1, keyPath + u"\\EDID_OVERRIDE\\0", false},
      {"RegCloseKey", 2, keyPath, false},
  };
  for (const Case& c : cases) {
    const standin::CallSubject subject = machine().failures.subjectOf(c.function, c.call);
    EXPECT_TRUE(subject.path == c.path) << c.function << " call " << c.call;
    EXPECT_EQ(subject.wholeClass, c.wholeClass) << c.function << " call " << c.call;
  }
}

// This test does not use the fixture, so it resets the machine itself, both before and after.
TEST(StandinLedgerTest, SecondReleaseAndUnknownHandlesAreProblems) {
  standin::resetMachine();
  standin::machine().devices.addMonitor(kFirst);
  HDEVINFO set = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0);
  // Three problems are expected: destroying the same set a second time, destroying
  // INVALID_HANDLE_VALUE, and closing a null key, which returns ERROR_INVALID_HANDLE.
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(INVALID_HANDLE_VALUE));
  EXPECT_EQ(RegCloseKey(nullptr), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(standin::machine().ledger.problems().size(), 3u);
  standin::resetMachine();
}

// A close made to fail leaves its handle open, as on Windows; the ledger tells that leak apart
// from others, and reports a retried close.
TEST(StandinLedgerTest, AFailedCloseLeavesItsHandleOpen) {
  // Each case opens one kind of handle and closes it. The RegCloseKey case destroys its set before
  // returning, so the key is the only handle left open.
  struct Case {
    const char* function;
    void* (*open)();
    bool (*close)(void*);
  } cases[] = {
      {"SetupDiDestroyDeviceInfoList",
       [] { return SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0); },
       [](void* set) -> bool { return SetupDiDestroyDeviceInfoList(set); }},
      {"RegCloseKey",
       []() -> void* {
         HDEVINFO set = SetupDiGetClassDevsW(&standin::kMonitorClass, nullptr, nullptr, 0);
         SP_DEVINFO_DATA data{};
         data.cbSize = sizeof data;
         SetupDiEnumDeviceInfo(set, 0, &data);
         HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
         SetupDiDestroyDeviceInfoList(set);
         return key;
       },
       [](void* key) { return RegCloseKey(static_cast<HKEY>(key)) == ERROR_SUCCESS; }},
      {"FreeLibrary", []() -> void* { return LoadLibraryW(wide(u"x.dll")); },
       [](void* module) -> bool { return FreeLibrary(static_cast<HMODULE>(module)); }},
  };
  for (const Case& c : cases) {
    // Each case runs twice. Left alone, the failed close shows up only as a leak. Retried, it
    // succeeds but is reported as released after its release had failed.
    for (bool retried : {false, true}) {
      SCOPED_TRACE(std::string(c.function) + (retried ? ", retried" : ""));
      standin::resetMachine();
      standin::machine().devices.addMonitor(kFirst);
      standin::machine().modules.add(u"x.dll", {});
      // Only the first close is made to fail, so the ledger's refusals hold exactly that one.
      standin::machine().failures.failCall(c.function, 1, ERROR_INVALID_HANDLE);
      void* handle = c.open();
      EXPECT_FALSE(c.close(handle));
      const standin::Ledger& ledger = standin::machine().ledger;
      EXPECT_THAT(ledger.refusals(), ::testing::SizeIs(1));
      if (retried) {
        EXPECT_TRUE(c.close(handle));
        EXPECT_THAT(
            ledger.problemsBesidesRefused(),
            ::testing::ElementsAre(::testing::HasSubstr("released after its release had failed")));
      } else {
        EXPECT_THAT(ledger.problemsBesidesRefused(), ::testing::IsEmpty());
        EXPECT_THAT(ledger.problems(), ::testing::ElementsAre(::testing::StartsWith("leaked")));
      }
    }
  }
  // The last pass unloaded x.dll through the retried FreeLibrary, so no load is left.
  EXPECT_EQ(standin::machine().modules.loadedCount(u"x.dll"), 0);
  standin::resetMachine();
}

// Covers how EnumDisplayDevicesW answers. With a null device name it lists adapters by index. An
// adapter's name, matched without case, lists that adapter's monitors. Text too long for a field
// is cut, and cb must be 840.
TEST_F(StandinDevicesTest, EnumDisplayDevicesListsAdaptersThenTheirMonitors) {
  standin::Adapter& adapter = machine().devices.addAdapter(u"\\\\.\\DISPLAY1", u"PCI\\VEN_10DE");
  adapter.addMonitor(u"\\\\.\\DISPLAY1\\Monitor0", std::u16string(200, u'M'));
  // This second adapter has no monitors, so asking for its monitor 0 fails.
  machine().devices.addAdapter(u"\\\\.\\DISPLAY2");

  DISPLAY_DEVICEW device{};
  device.cb = 840;
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 1, &device, 0));
  EXPECT_EQ(std::u16string(device.DeviceName), u"\\\\.\\DISPLAY2");
  EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 2, &device, 0));
  EXPECT_FALSE(EnumDisplayDevicesW(u"\\\\.\\DISPLAY2", 0, &device, 0)) << "no monitors";
  ASSERT_TRUE(EnumDisplayDevicesW(u"\\\\.\\display1", 0, &device, 0));
  EXPECT_EQ(std::u16string(device.DeviceName), u"\\\\.\\DISPLAY1\\Monitor0");
  // DeviceID holds 128 units, so the 200 characters are cut to 127, leaving room for the zero.
  EXPECT_EQ(std::u16string(device.DeviceID), std::u16string(127, u'M'))
      << "cut to fit with its zero";
  EXPECT_FALSE(EnumDisplayDevicesW(u"\\\\.\\DISPLAY3", 0, &device, 0));
  device.cb = 836;
  EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 0, &device, 0)) << "cb must be 840";

  const auto& calls = machine().devices.calls.enumDisplayDevices;
  // All six calls are recorded, failed ones included. Index 3 is the lower-case "display1" call
  // and index 5 is the call with cb set to 836.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[3].device, u"\\\\.\\display1");
  EXPECT_EQ(calls[3].index, 0u);
  EXPECT_EQ(calls[3].cb, 840u);
  EXPECT_EQ(calls[3].structure, &device);
  EXPECT_EQ(calls[5].cb, 836u);
}

}  // namespace
}  // namespace TAV::test
