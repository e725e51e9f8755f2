#include "inventory/registry_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>

#include "tests/inventory/registry_scenarios.h"
#include "tests/support/standin_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

constexpr char16_t kDevice[] = u"DISPLAY\\DEL41F4\\5&2B1C7E4&0&UID4352";

class RegistryKeyTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    // monitor_ points into this machine. A test that resets the machine must add the monitor again
    // and set monitor_ anew.
    monitor_ = &machine().devices.addMonitor(kDevice);
  }

  // Changes the value "EDID" right before the n-th RegQueryValueExW call.
  void changeEdidBeforeQuery(int call, Bytes data) {
    // The lambda captures this, so it reads monitor_ when it runs, not when it is installed.
    machine().devices.beforeCall = [this, call, data](std::string_view function, int number) {
      if (function == "RegQueryValueExW" && number == call) monitor_->setEdid(data);
    };
  }

  standin::Monitor* monitor_ = nullptr;
};

TEST_F(RegistryKeyTest, ReadsAValueWholeWithASizeQueryFirst) {
  const Bytes edid = realEdid("0256-a1dd6637ff89");
  monitor_->setEdid(edid);
  const RegistryKey key = openHardwareKey(kDevice);
  Bytes out;
  ASSERT_TRUE(key.readValue(Text("EDID"), out));
  EXPECT_EQ(out, edid);

  const auto& calls = machine().devices.calls.regQueryValue;
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.name, u"EDID");
    EXPECT_FALSE(call.hasReserved);
    EXPECT_FALSE(call.hasType) << "the registry type is never asked for";
    EXPECT_TRUE(call.hasSize);
  }
  EXPECT_FALSE(calls[0].hasData) << "the first call only learns the size";
  EXPECT_TRUE(calls[1].hasData);
  // The read's buffer is exactly the size the first query reported, 256 for this value.
  EXPECT_EQ(calls[1].sizeIn, 256u);
}

// A default holder has no key: readValue fails, leaves out as it was and makes no registry call.
TEST_F(RegistryKeyTest, EmptyHolderReadsNothingAndCallsNothing) {
  const RegistryKey key;
  Bytes out{1, 2, 3};
  EXPECT_FALSE(key.readValue(Text("EDID"), out));
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
  EXPECT_EQ(machine().failures.calls("RegQueryValueExW"), 0);
}

// SetUp added no EDID value, so the value is missing.
TEST_F(RegistryKeyTest, MissingValueFailsAndLeavesOutAlone) {
  const RegistryKey key = openHardwareKey(kDevice);
  Bytes out{9};
  EXPECT_FALSE(key.readValue(Text("EDID"), out));
  EXPECT_EQ(out, Bytes{9});
}

TEST_F(RegistryKeyTest, ValueOfZeroBytesReadsAsEmpty) {
  monitor_->setEdid({});
  const RegistryKey key = openHardwareKey(kDevice);
  Bytes out{9};
  ASSERT_TRUE(key.readValue(Text("EDID"), out));
  EXPECT_TRUE(out.empty());
  const auto& calls = machine().devices.calls.regQueryValue;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].hasData) << "a buffer even for 0 bytes, so that growth is noticed";
  EXPECT_EQ(calls[1].sizeIn, 0u);
}

// The mend: a value that shrank between the two queries gives only the bytes the second query
// reports, with no zero bytes after them passed off as data.
TEST_F(RegistryKeyTest, ValueThatShrankBetweenTheQueriesKeepsOnlyWhatIsThere) {
  const Bytes before = realEdid("0256-a1dd6637ff89");
  const Bytes after = realEdid("0128-2de75687f2a4");
  monitor_->setEdid(before);
  // Call 1, the size query, still sees 256 bytes; the value becomes 128 bytes before call 2, the
  // read.
  changeEdidBeforeQuery(2, after);
  const RegistryKey key = openHardwareKey(kDevice);
  Bytes out;
  ASSERT_TRUE(key.readValue(Text("EDID"), out));
  EXPECT_EQ(out, after);
}

// A value that is larger at the read than at the size query fails the read, even when it grew from
// 0 bytes, and out is left as it was.
TEST_F(RegistryKeyTest, ValueThatGrewBetweenTheQueriesFails) {
  struct Case {
    const char* name;
    Bytes before;
    Bytes after;
  };
  const Case cases[] = {
      {"128 to 256", realEdid("0128-2de75687f2a4"), realEdid("0256-a1dd6637ff89")},
      {"0 to 128", Bytes{}, realEdid("0128-2de75687f2a4")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    // The old monitor_ belonged to the machine just reset.
    monitor_ = &machine().devices.addMonitor(kDevice);
    monitor_->setEdid(c.before);
    changeEdidBeforeQuery(2, c.after);
    {
      const RegistryKey key = openHardwareKey(kDevice);
      Bytes out{7};
      EXPECT_FALSE(key.readValue(Text("EDID"), out));
      EXPECT_EQ(out, Bytes{7});
    }
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(RegistryKeyTest, FailureOfEitherQueryFailsTheRead) {
  // Call 1 is the size query and call 2 the read; each failure must fail the whole read with out
  // unchanged.
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    standin::resetMachine();
    machine().devices.addMonitor(kDevice).setEdid(realEdid("0128-2de75687f2a4"));
    machine().failures.failCall("RegQueryValueExW", call, ERROR_ACCESS_DENIED);
    {
      const RegistryKey key = openHardwareKey(kDevice);
      Bytes out{7};
      EXPECT_FALSE(key.readValue(Text("EDID"), out));
      EXPECT_EQ(out, Bytes{7});
    }
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(RegistryKeyTest, OpenReadsTheSubkeyWithKeyReadAndReseatsTheHolder) {
  monitor_->edidOverride().setValue(u"0", realEdid("0128-2de75687f2a4"));
  const RegistryKey device = openHardwareKey(kDevice);
  RegistryKey key = openHardwareKey(kDevice);
  const HKEY before = key.get();
  ASSERT_TRUE(key.open(device.get(), Text("EDID_OVERRIDE")));
  EXPECT_NE(key.get(), before);
  EXPECT_FALSE(machine().ledger.isOpen(standin::Resource::RegistryKey, before))
      << "the old key is let go";
  // The reseated holder is not shared with any copy.
  EXPECT_EQ(key.useCount(), 1);

  const auto& calls = machine().devices.calls.regOpenKey;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].subKey, u"EDID_OVERRIDE");
  EXPECT_EQ(calls[0].options, 0u);
  // 0x20019 is KEY_READ, as the test name says.
  EXPECT_EQ(calls[0].samDesired, 0x20019u);
  // The parent is the device's hardware key, under Device Parameters.
  EXPECT_EQ(calls[0].parentPath, std::u16string(kDevice) + u"\\Device Parameters");

  Bytes out;
  EXPECT_TRUE(key.readValue(Text("0"), out));
  EXPECT_EQ(out, realEdid("0128-2de75687f2a4"));
}

TEST_F(RegistryKeyTest, FailedOpenLeavesTheHolderAsItWas) {
  const RegistryKey device = openHardwareKey(kDevice);
  RegistryKey key = openHardwareKey(kDevice);
  const HKEY before = key.get();
  EXPECT_FALSE(key.open(device.get(), Text("EDID_OVERRIDE"))) << "no such subkey";
  machine().failures.failCall("RegOpenKeyExW", 0, ERROR_ACCESS_DENIED);
  // The override subkey now exists, so the second open fails for the armed refusal rather than for
  // a missing subkey.
  monitor_->edidOverride();
  EXPECT_FALSE(key.open(device.get(), Text("EDID_OVERRIDE"))) << "refused";
  EXPECT_EQ(key.get(), before);
  EXPECT_TRUE(machine().ledger.isOpen(standin::Resource::RegistryKey, before));
}

// Copying adds a holder without opening another key. The key stays open until the first holder
// goes too, and is then closed by one RegCloseKey.
TEST_F(RegistryKeyTest, CopiesShareOneKeyThatIsClosedOnceAfterTheLastHolder) {
  {
    const RegistryKey first = openHardwareKey(kDevice);
    const HKEY handle = first.get();
    {
      const RegistryKey second = first;  // NOLINT(performance-unnecessary-copy-initialization)
      EXPECT_EQ(second.useCount(), 2);
    }
    EXPECT_TRUE(machine().ledger.isOpen(standin::Resource::RegistryKey, handle));
  }
  EXPECT_EQ(machine().ledger.acquired(standin::Resource::RegistryKey), 1);
  EXPECT_EQ(machine().ledger.released(standin::Resource::RegistryKey), 1);
  EXPECT_EQ(machine().failures.calls("RegCloseKey"), 1);
}

// When SetupAPI could not open the hardware key, the holder is empty and its destructor makes no
// close call.
TEST_F(RegistryKeyTest, KeyThatSetupApiCouldNotOpenIsNeverClosed) {
  monitor_->hardwareKeyOpens = false;
  {
    const RegistryKey key = openHardwareKey(kDevice);
    EXPECT_TRUE(key.isEmpty());
  }
  EXPECT_EQ(machine().failures.calls("RegCloseKey"), 0);
}

}  // namespace
}  // namespace TAV::test
