// loadDisplays with the graphics libraries: the GPU pass and the EDID settlement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/load_displays.h"
#include "tests/gpu/vendor_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

using standin::RawBytes;

constexpr char16_t kKey0[] = u"{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000";
constexpr char16_t kKey1[] = u"{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001";

class LoadDisplaysGpuTest : public VendorTest {
 protected:
  // A present monitor device with a registry EDID and a driver key, driven by adapter output
  // `adapterName`, as the window manager lists it.
  standin::Monitor& addMonitor(std::u16string_view id, const Bytes& edid, const char16_t* key,
                               std::u16string_view adapterName) {
    standin::Monitor& monitor = machine().devices.addMonitor(id);
    monitor.setEdid(RawBytes(edid.begin(), edid.end()));
    monitor.setDriverKey(key);
    std::u16string monitorName = std::u16string(adapterName) + u"\\Monitor0";
    machine()
        .devices.addAdapter(adapterName)
        .addMonitor(monitorName, std::u16string(u"MONITOR\\X\\") + key);
    return monitor;
  }

  static vendor::NvDisplay nvDisplay(std::uint32_t id, const char* name, const Bytes& edid) {
    vendor::NvDisplay display;
    display.displayId = id;
    display.name = name;
    display.edid = edid;
    return display;
  }

  static vendor::AdlAdapter adlAdapter(std::int32_t index, const char* name, const char* path,
                                       const Bytes& edid) {
    vendor::AdlDisplay display;
    display.logicalIndex = 0;
    display.edid = edid;
    return {index, name, path, true, {display}, {}, {}, false};
  }
};

TEST_F(LoadDisplaysGpuTest, ALongerLibraryEdidLengthensTheRegistryOne) {
  const Bytes e512 = realEdid("0512-c77f23609b98");
  addMonitor(u"DISPLAY\\AUS27A6\\1", prefix(e512, 128), kKey0, u"\\\\.\\DISPLAY1");
  vendor::Scenario scenario;
  scenario.nv.gpus = {{{nvDisplay(0x80061086, "\\\\.\\DISPLAY1", e512)}, {}, {}}};
  vendor::reset(scenario);
  vendor::installNvapi();
  {
    std::vector<WindowsDisplay> displays;
    ASSERT_TRUE(loadDisplays(displays));
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].gpuDisplay.type(), WindowsGpuTypeEnum::NVIDIA);
    EXPECT_EQ(displays[0].baseEdid, e512);
    EXPECT_EQ(displays[0].edid, e512);
    EXPECT_NE(nvApi(), nullptr) << "the library stays loaded while a record holds its display";
  }
  EXPECT_EQ(nvApi(), nullptr) << "and is unloaded with the last record";
}

// A present device with no "EDID" value gets its EDID from WMI first; only then can a library
// match it and lengthen it. Were the GPU pass run before the WMI pass, the record would have
// nothing to match by and keep WMI's 128 bytes.
TEST_F(LoadDisplaysGpuTest, TheWmiEdidIsInPlaceBeforeTheLibrariesAreMatched) {
  const Bytes e256 = realEdid("0256-cb64907cad7f");
  machine().devices.addMonitor(u"DISPLAY\\LEN66BE\\5&1a2b&0&UID1").setDriverKey(kKey0);
  machine()
      .devices.addAdapter(u"\\\\.\\DISPLAY1")
      .addMonitor(u"\\\\.\\DISPLAY1\\Monitor0", std::u16string(u"MONITOR\\X\\") + kKey0);
  const Bytes wmiEdid = prefix(e256, 128);
  machine().wmi.addMonitor(u"DISPLAY\\LEN66BE\\5&1a2b&0&UID1_0",
                           std::vector<BYTE>(wmiEdid.begin(), wmiEdid.end()));
  vendor::Scenario scenario;
  scenario.nv.gpus = {{{nvDisplay(0x80061086, "\\\\.\\DISPLAY1", e256)}, {}, {}}};
  vendor::reset(scenario);
  vendor::installNvapi();

  std::vector<WindowsDisplay> displays;
  ASSERT_TRUE(loadDisplays(displays));
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].wmiEdid.edid, wmiEdid);
  EXPECT_EQ(displays[0].gpuDisplay.type(), WindowsGpuTypeEnum::NVIDIA);
  EXPECT_EQ(displays[0].edid, e256);
}

// WMI refusing a monitor's block 0 (access denied, not supported) reads nothing for it: the
// record keeps its registry EDID, which a library can then still match and lengthen, as if WMI
// had had nothing to say. Any bytes WMI did read replace the registry's, even fewer of them.
TEST_F(LoadDisplaysGpuTest, AWmiReadingOfNothingKeepsTheRegistryEdidForTheLibraries) {
  const Bytes e256 = realEdid("0256-cb64907cad7f");
  const struct Case {
    const char* name;
    Bytes registry, wmi;
    bool library;
    Bytes edid;
  } cases[] = {
      {"nothing read", prefix(e256, 128), {}, false, prefix(e256, 128)},
      {"nothing read, a library lengthens the registry's", prefix(e256, 128), {}, true, e256},
      {"nothing read and nothing in the registry", {}, {}, true, {}},
      {"fewer bytes read", e256, prefix(e256, 128), false, prefix(e256, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    addMonitor(u"DISPLAY\\LEN66BE\\5&1a2b&0&UID1", c.registry, kKey0, u"\\\\.\\DISPLAY1");
    // No blocks: ExecMethod fails at block 0.
    machine().wmi.addMonitor(u"DISPLAY\\LEN66BE\\5&1a2b&0&UID1_0",
                             std::vector<BYTE>(c.wmi.begin(), c.wmi.end()));
    vendor::Scenario scenario;
    if (c.library) scenario.nv.gpus = {{{nvDisplay(0x80061086, "\\\\.\\DISPLAY1", e256)}, {}, {}}};
    vendor::reset(scenario);
    vendor::installNvapi();
    {
      std::vector<WindowsDisplay> displays;
      ASSERT_TRUE(loadDisplays(displays));
      ASSERT_EQ(displays.size(), 1u);
      EXPECT_EQ(displays[0].wmiEdid.name, Text("DISPLAY\\LEN66BE\\5&1A2B&0&UID1"));
      EXPECT_EQ(displays[0].edid, c.edid);
      EXPECT_THAT(machine().wmi.messageBoxes, ::testing::IsEmpty());
    }
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(LoadDisplaysGpuTest, AnInstalledOverrideKeepsWinning) {
  const Bytes e256 = realEdid("0256-d7ea591742d8");
  standin::Monitor& monitor =
      addMonitor(u"DISPLAY\\AOC246A\\1", prefix(e256, 128), kKey0, u"\\\\.\\DISPLAY1");
  const Bytes overrideBlock = prefix(e256, 128);
  monitor.edidOverride().setValue(u"0", RawBytes(overrideBlock.begin(), overrideBlock.end()));
  vendor::Scenario scenario;
  scenario.adl.adapters = {adlAdapter(0, "\\\\.\\DISPLAY1", "card0", e256)};
  vendor::reset(scenario);
  vendor::installAdl();

  std::vector<WindowsDisplay> displays;
  ASSERT_TRUE(loadDisplays(displays));
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].gpuDisplay.type(), WindowsGpuTypeEnum::AMD);
  EXPECT_EQ(displays[0].baseEdid, e256) << "the longer EDID still lands in baseEdid";
  EXPECT_EQ(displays[0].edid, overrideBlock);
}

TEST_F(LoadDisplaysGpuTest, IdenticalEdidsOnTwoOutputsAreToldApartByAdapterName) {
  const Bytes e256 = realEdid("0256-f69eda675697");
  // The records come in the opposite order of the library's displays.
  addMonitor(u"DISPLAY\\RJT003A\\1", prefix(e256, 128), kKey0, u"\\\\.\\DISPLAY2");
  addMonitor(u"DISPLAY\\RJT003A\\2", prefix(e256, 128), kKey1, u"\\\\.\\DISPLAY1");
  vendor::Scenario scenario;
  scenario.adl.adapters = {adlAdapter(0, "\\\\.\\DISPLAY1", "card0", e256),
                           adlAdapter(1, "\\\\.\\DISPLAY2", "card1", e256)};
  vendor::reset(scenario);
  vendor::installAdl();

  std::vector<WindowsDisplay> displays;
  ASSERT_TRUE(loadDisplays(displays));
  ASSERT_EQ(displays.size(), 2u);
  for (const WindowsDisplay& display : displays) {
    EXPECT_EQ(display.gpuDisplay.info().name, display.displayDevice.adapterName)
        << toNarrow(display.instanceId);
    EXPECT_EQ(display.edid, e256);
  }
}

TEST_F(LoadDisplaysGpuTest, WithoutLibrariesEveryRecordIsStillSettled) {
  const Bytes e128 = realEdid("0128-178794cfc9d5");
  addMonitor(u"DISPLAY\\ACR001B\\1", e128, kKey0, u"\\\\.\\DISPLAY1");
  vendor::reset();

  std::vector<WindowsDisplay> displays;
  ASSERT_TRUE(loadDisplays(displays));
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_TRUE(displays[0].gpuDisplay.empty());
  EXPECT_EQ(displays[0].edid, e128);
}

TEST_F(LoadDisplaysGpuTest, AnEqualLengthLibraryEdidDoesNotReplaceTheRegistryOne) {
  // Announces no extension, so a library EDID with other bytes after block 0 still matches.
  const Bytes quiet = realEdid("0256-f92598a3d2c8");
  Bytes reported = quiet;
  reported[200] ^= 0xFF;
  addMonitor(u"DISPLAY\\HWP2869\\1", quiet, kKey0, u"\\\\.\\DISPLAY1");
  vendor::Scenario scenario;
  scenario.nv.gpus = {{{nvDisplay(7, "\\\\.\\DISPLAY1", reported)}, {}, {}}};
  vendor::reset(scenario);
  vendor::installNvapi();

  std::vector<WindowsDisplay> displays;
  ASSERT_TRUE(loadDisplays(displays));
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].gpuDisplay.info().edid, reported);
  EXPECT_EQ(displays[0].edid, quiet);
}

}  // namespace
}  // namespace TAV::test
