/*
 * Tests how a WindowsDisplay record takes its data from three lists. attachWmiEdid takes a WMI
 * report by instance ID, attachDisplayDevice takes a display-device entry by driver key, and
 * attachGpuDisplay takes a GPU display under one GpuMatchRule from kGpuMatchPasses at a time. Each
 * attach removes what it takes from its list, keeps the rest in order, and gives nothing to an
 * absent record. The eight passes go from an exact EDID on the same adapter to a shorter EDID on
 * any adapter, and the fixture checks that every fake GPU display was freed once.
 */
#include "inventory/display_matching.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tests/support/fake_gpu_display.h"
#include "tests/support/test_data.h"

namespace TAV {
namespace {

using test::concat;
using test::prefix;

using test::fakeGpuDisplay;
using test::FakeGpuDisplay;
using test::fakeId;
using test::realEdid;

// Builds a record with only the fields that matching reads; present defaults to true.
WindowsDisplay record(const char* instanceId, const char* driverKey, Bytes baseEdid,
                      bool present = true) {
  WindowsDisplay display;
  display.instanceId = Text(instanceId);
  display.driverKey = Text(driverKey);
  display.baseEdid = std::move(baseEdid);
  display.present = present;
  return display;
}

// Runs the eight passes as the inventory does: each over every record before the next.
void runGpuPasses(std::vector<WindowsDisplay>& displays, std::vector<WindowsGpuDisplay>& gpus) {
  for (GpuMatchRule rule : kGpuMatchPasses) {
    for (WindowsDisplay& display : displays) display.attachGpuDisplay(gpus, rule);
  }
}

class DisplayMatchingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(FakeGpuDisplay::live, 0) << "GPU displays leaked or freed twice";
  }
};

TEST_F(DisplayMatchingTest, WmiReportsGoToTheFirstPresentRecordWithTheirName) {
  // Record 2 takes the first "DISPLAY\A\1" report and record 3 the second, empty one. A record
  // with no instance ID does not take the report named "" either.
  std::vector<WindowsDisplay> displays = {
      record("DISPLAY\\A\\1", "", Bytes(128, 1), false),  // absent: takes nothing
      record("", "", Bytes(128, 2)),                      // no instance ID: takes nothing
      record("DISPLAY\\A\\1", "", Bytes(128, 3)),
      record("DISPLAY\\A\\1", "", Bytes(128, 4)),
      record("DISPLAY\\B\\1", "", Bytes(128, 5)),
  };
  std::vector<NamedEdid> reports = {
      {Text("DISPLAY\\A\\1"), Bytes(256, 0xA1)},
      {Text(""), Bytes(128, 0xEE)},
      {Text("display\\b\\1"), Bytes(128, 0xB1)},  // names compare exactly, no case folding
      {Text("DISPLAY\\A\\1"), Bytes()},
  };
  std::vector<bool> taken;
  for (WindowsDisplay& display : displays) taken.push_back(attachWmiEdid(display, reports));

  EXPECT_EQ(taken, (std::vector<bool>{false, false, true, true, false}));
  EXPECT_EQ(displays[0].baseEdid, Bytes(128, 1));
  EXPECT_EQ(displays[1].baseEdid, Bytes(128, 2));
  EXPECT_EQ(displays[2].wmiEdid.edid, Bytes(256, 0xA1));
  EXPECT_EQ(displays[2].baseEdid, Bytes(256, 0xA1));
  EXPECT_EQ(displays[3].baseEdid, Bytes(128, 4)) << "an empty WMI EDID leaves the registry one";
  EXPECT_EQ(displays[3].wmiEdid.name, Text("DISPLAY\\A\\1")) << "but the report is taken";
  EXPECT_EQ(displays[4].wmiEdid, NamedEdid{});
  // Only the two reports nobody took remain: the unnamed one and the lower-case one.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].edid, Bytes(128, 0xEE)) << "the rest keep their order";
  EXPECT_EQ(reports[1].name, Text("display\\b\\1"));
}

// WMI's EDID replaces the record's own whenever WMI read any of it, even fewer bytes; a reading
// of nothing (WMI refused block 0) is taken all the same but leaves the record's EDID alone.
TEST_F(DisplayMatchingTest, OnlyAWmiReadingOfSomeBytesReplacesTheRecordsEdid) {
  const Bytes e256 = realEdid("0256-d09fa45a1717");
  const struct Case {
    const char* name;
    Bytes registry, wmi, base;
  } cases[] = {
      {"nothing read, the registry's stays", prefix(e256, 128), {}, prefix(e256, 128)},
      {"nothing read and nothing in the registry", {}, {}, {}},
      {"more bytes replace", prefix(e256, 128), e256, e256},
      {"fewer bytes replace", e256, prefix(e256, 128), prefix(e256, 128)},
      {"bytes where the registry had none", {}, Bytes(100, 0x5A), Bytes(100, 0x5A)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // c.registry becomes the record's baseEdid. The single report always matches and is always
    // removed from the list.
    WindowsDisplay display = record("DISPLAY\\A\\1", "", c.registry);
    std::vector<NamedEdid> reports = {{Text("DISPLAY\\A\\1"), c.wmi}};
    EXPECT_TRUE(attachWmiEdid(display, reports));
    EXPECT_TRUE(reports.empty()) << "the report is taken";
    EXPECT_EQ(display.wmiEdid.name, Text("DISPLAY\\A\\1"));
    EXPECT_EQ(display.wmiEdid.edid, c.wmi);
    EXPECT_EQ(display.baseEdid, c.base);
  }
}

TEST_F(DisplayMatchingTest, DisplayDevicesGoByDriverKey) {
  const char* key = "{4D36E96E-E325-11CE-BFC1-08002BE10318}\\0001";
  // Record B has an empty driver key and does not take the entry whose key is empty.
  std::vector<WindowsDisplay> displays = {
      record("A", key, {}, false),
      record("B", "", {}),
      record("C", key, {}),
      record("D", key, {}),
  };
  std::vector<DisplayDeviceEntry> entries = {
      {Text(""), Text("\\\\.\\DISPLAY9"),
       Text("\\\\.\\DISPLAY9\\Monitor0")},  // a DeviceID without "{"
      {Text(key), Text("\\\\.\\DISPLAY1"), Text("\\\\.\\DISPLAY1\\Monitor0")},
      {Text("{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"), Text("\\\\.\\DISPLAY2"), Text("m")},
  };
  std::vector<bool> taken;
  for (WindowsDisplay& display : displays) taken.push_back(display.attachDisplayDevice(entries));
  // D finds nothing. The exact key went to C, and the remaining key differs from D's only in
  // letter case, so keys compare exactly.
  EXPECT_EQ(taken, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(displays[2].displayDevice.adapterName, Text("\\\\.\\DISPLAY1"));
  EXPECT_TRUE(displays[3].displayDevice.driverKey.empty())
      << "one report, the earlier record takes it";
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].adapterName, Text("\\\\.\\DISPLAY9"));
  EXPECT_EQ(entries[1].adapterName, Text("\\\\.\\DISPLAY2"));
}

// Which pass attaches a GPU display, for one record and one display, by the record's EDIDs and
// whether the adapter names agree.
TEST_F(DisplayMatchingTest, TheFirstPassThatAcceptsTakesTheDisplay) {
  const Bytes e256 = realEdid("0256-d09fa45a1717");
  const Bytes e128 = realEdid("0128-72b635bf9f83");
  // gap is block 0 of e256 followed by 128 zero bytes, so it agrees with the library's 256-byte
  // EDID only in the first 128 bytes.
  const Bytes gap = [&] {
    Bytes g = prefix(e256, 128);
    g.resize(256, 0);
    return g;
  }();
  // The table shows the pass order. Passes 1 to 4 need the record's adapter name to equal the GPU
  // display's name, and passes 5 to 8 repeat the same tests without that need. Within each half
  // the order is: exact EDID, override equal, override with a gap, then the registry EDID being
  // the shorter start of the library's. An empty registry EDID or an empty library EDID matches in
  // no pass.
  struct Case {
    const char* name;
    Bytes base, override;
    bool sameAdapter;
    bool hasDisplayDevice;
    Bytes reported;
    int pass;  // 0: never attached
  } cases[] = {
      {"exact EDID on its own output", e256, {}, true, true, e256, 1},
      {"exact EDID on another output", e256, {}, false, true, e256, 5},
      {"exact EDID, record without display device", e256, {}, true, false, e256, 5},
      {"library reports more blocks than the record holds",
       prefix(e256, 128),
       {},
       true,
       true,
       e256,
       4},
      {"... on another output", prefix(e256, 128), {}, false, true, e256, 8},
      {"override equal to the library's EDID", prefix(e256, 128), e256, true, true, e256, 2},
      {"override with a gap", prefix(e256, 128), gap, true, true, e256, 3},
      {"override with a gap, another output", prefix(e256, 128), gap, false, true, e256, 7},
      {"override equal, another output", prefix(e256, 128), e256, false, true, e256, 6},
      {"different monitor", e256, {}, true, true, e128, 0},
      {"empty registry EDID takes nothing, even with an override", {}, e256, true, true, e256, 0},
      {"empty library EDID", e256, {}, true, true, {}, 0},
  };
  for (const Case& c : cases) {
    WindowsDisplay display = record("R", "k", c.base);
    display.overrideEdid = c.override;
    // The display-device entry gives the record the adapter name DISPLAY1. The GPU display is
    // named DISPLAY1 or DISPLAY2 according to sameAdapter.
    if (c.hasDisplayDevice) display.displayDevice = {Text("k"), Text("\\\\.\\DISPLAY1"), Text("m")};
    std::vector<WindowsGpuDisplay> gpus;
    gpus.push_back(
        fakeGpuDisplay(Text(c.sameAdapter ? "\\\\.\\DISPLAY1" : "\\\\.\\DISPLAY2"), c.reported, 7));
    int attachedIn = 0;
    // All eight passes run even after a match, so a record that already holds a display must
    // refuse every later pass.
    for (int pass = 1; pass <= 8; ++pass) {
      if (display.attachGpuDisplay(gpus, kGpuMatchPasses[pass - 1])) {
        EXPECT_EQ(attachedIn, 0) << c.name << ": attached twice";
        attachedIn = pass;
      }
    }
    EXPECT_EQ(attachedIn, c.pass) << c.name;
    // A taken display leaves the list, so the list is empty exactly when some pass attached it.
    EXPECT_EQ(gpus.empty(), c.pass != 0) << c.name;
    if (c.pass != 0) {
      EXPECT_EQ(fakeId(display.gpuDisplay), 7) << c.name;
    }
  }
}

// A record without a display-device report has no adapter name; neither has an unnamed library
// display, but empty names do not make the same output: the adapter passes are not for it.
TEST_F(DisplayMatchingTest, AnUnnamedDisplayIsNoMatchByAdapterForARecordWithoutDisplayDevice) {
  const Bytes e256 = realEdid("0256-d455dd55f5d2");
  const struct Case {
    const char* name;
    Bytes base;
    int pass;
  } cases[] = {
      {"exact EDID: the first EDID-only pass", e256, 5},
      {"fewer blocks than the library's: the last pass", prefix(e256, 128), 8},
  };
  for (const Case& c : cases) {
    WindowsDisplay display = record("R", "k", c.base);
    std::vector<WindowsGpuDisplay> gpus;
    // The library display has an empty name and the record has no display device, so both adapter
    // names are empty, yet passes 1 to 4 still refuse them.
    gpus.push_back(fakeGpuDisplay(Text(), e256, 4));
    int attachedIn = 0;
    // The loop stops at the first pass that attaches.
    for (int pass = 1; pass <= 8 && attachedIn == 0; ++pass) {
      if (display.attachGpuDisplay(gpus, kGpuMatchPasses[pass - 1])) attachedIn = pass;
    }
    EXPECT_EQ(attachedIn, c.pass) << c.name;
    EXPECT_EQ(fakeId(display.gpuDisplay), 4) << c.name;
  }
}

TEST_F(DisplayMatchingTest, AnEarlierPassWinsOverAnEarlierRecord) {
  const Bytes e256 = realEdid("0256-20c8b09a8305");
  // Record 0 would take the display in pass 5 (no display device), but record 1 takes it in pass 1.
  std::vector<WindowsDisplay> displays = {record("A", "", e256), record("B", "kb", e256)};
  displays[1].displayDevice = {Text("kb"), Text("\\\\.\\DISPLAY2"), Text("m")};
  std::vector<WindowsGpuDisplay> gpus;
  gpus.push_back(fakeGpuDisplay(Text("\\\\.\\DISPLAY2"), e256, 1));
  // runGpuPasses finishes each pass over every record before starting the next, so record 1's
  // pass-1 match comes before record 0's pass 5.
  runGpuPasses(displays, gpus);
  EXPECT_TRUE(displays[0].gpuDisplay.empty());
  EXPECT_EQ(fakeId(displays[1].gpuDisplay), 1);
}

TEST_F(DisplayMatchingTest, IdenticalEdidsOnTwoOutputsGoByAdapterName) {
  const Bytes e256 = realEdid("0256-cb64907cad7f");
  std::vector<WindowsDisplay> displays = {record("A", "ka", e256), record("B", "kb", e256),
                                          record("C", "", e256)};
  displays[0].displayDevice = {Text("ka"), Text("\\\\.\\DISPLAY1"), Text("m")};
  displays[1].displayDevice = {Text("kb"), Text("\\\\.\\display2"), Text("m")};
  std::vector<WindowsGpuDisplay> gpus;
  gpus.push_back(fakeGpuDisplay(Text("\\\\.\\DISPLAY2"), e256, 2));
  gpus.push_back(fakeGpuDisplay(Text("\\\\.\\DISPLAY1"), e256, 1));
  gpus.push_back(fakeGpuDisplay(Text("\\\\.\\DISPLAY3"), e256, 3));
  // In pass 1 only A matches by name, and it takes id 1 from the middle of the list. The other two
  // go in pass 5, in list order.
  runGpuPasses(displays, gpus);
  EXPECT_EQ(fakeId(displays[0].gpuDisplay), 1);
  // Names differing only in case do not match: B falls to the EDID-only passes and takes the first
  // display left, before C does.
  EXPECT_EQ(fakeId(displays[1].gpuDisplay), 2);
  EXPECT_EQ(fakeId(displays[2].gpuDisplay), 3);
  EXPECT_TRUE(gpus.empty());
}

TEST_F(DisplayMatchingTest, AbsentRecordsAndRecordsThatHoldADisplayTakeNothing) {
  const Bytes e128 = realEdid("0128-b01e1b931de5");
  WindowsDisplay absent = record("A", "", e128, false);
  WindowsDisplay holding = record("B", "", e128);
  // holding already has a GPU display, so no pass replaces it or takes anything from the list.
  holding.gpuDisplay = fakeGpuDisplay(Text("x"), e128, 9);
  std::vector<WindowsGpuDisplay> gpus;
  gpus.push_back(fakeGpuDisplay(Text("y"), e128, 1));
  for (GpuMatchRule rule : kGpuMatchPasses) {
    EXPECT_FALSE(absent.attachGpuDisplay(gpus, rule));
    EXPECT_FALSE(holding.attachGpuDisplay(gpus, rule));
  }
  EXPECT_EQ(gpus.size(), 1u);
  EXPECT_EQ(fakeId(holding.gpuDisplay), 9);
  std::vector<WindowsGpuDisplay> none;
  // An empty GPU list gives false.
  EXPECT_FALSE(record("C", "", e128).attachGpuDisplay(none, GpuMatchRule::AnyPartial));
}

TEST_F(DisplayMatchingTest, RemoveAtKeepsTheOrderOfTheRest) {
  std::vector<WindowsGpuDisplay> gpus;
  for (int id = 0; id < 4; ++id) gpus.push_back(fakeGpuDisplay(Text("g"), {}, id));
  // removeAt returns false for an index below zero or at the size and leaves the list alone. A
  // valid index removes that element and shifts the rest down.
  EXPECT_FALSE(removeAt(gpus, -1));
  EXPECT_FALSE(removeAt(gpus, 4));
  EXPECT_TRUE(removeAt(gpus, 1));
  ASSERT_EQ(gpus.size(), 3u);
  EXPECT_EQ(fakeId(gpus[0]), 0);
  EXPECT_EQ(fakeId(gpus[1]), 2);
  EXPECT_EQ(fakeId(gpus[2]), 3);
  // The removed display was destroyed, leaving three live.
  EXPECT_EQ(FakeGpuDisplay::live, 3);
}

}  // namespace
}  // namespace TAV
