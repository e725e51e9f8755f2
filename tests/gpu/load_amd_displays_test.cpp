/*
 * Checks loadAmdDisplays against the simulated ADL library. It covers which adapters and displays
 * become list entries, which adapter's name each display takes, and how failing calls and odd
 * counts change the result. It also checks when atiadlxx.dll stays loaded. The helpers build
 * AdlDisplay and AdlAdapter values, and seen() turns each AMD handle back into its name, adapter
 * index, display index and EDID for comparison.
 */
#include <new>
#include <string>
#include <vector>

#include "gpu/amd/load_amd_displays.h"
#include "gpu/amd/windows_amd_gpu_display.h"
#include "tests/gpu/vendor_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

using LoadAmdDisplaysTest = VendorTest;

// logicalAdapter picks the adapter whose display name the display takes. In the first test, -1
// makes the display keep its own adapter's name, and an unknown index leaves the name empty.
vendor::AdlDisplay display(std::int32_t logicalIndex, std::int32_t logicalAdapter, Bytes edid) {
  vendor::AdlDisplay d;
  d.logicalIndex = logicalIndex;
  d.logicalAdapterIndex = logicalAdapter;
  d.edid = std::move(edid);
  return d;
}

vendor::AdlAdapter adapter(std::int32_t index, std::string name, std::string path,
                           std::vector<vendor::AdlDisplay> displays = {}, bool active = true) {
  vendor::AdlAdapter a;
  a.index = index;
  a.displayName = std::move(name);
  a.driverPathExt = std::move(path);
  a.displays = std::move(displays);
  a.active = active;
  return a;
}

// The defaulted == compares all four fields. The << operator prints only the EDID's length, which
// keeps failure messages short.
struct Seen {
  std::string name;
  std::int32_t adapterIndex;
  std::int32_t displayIndex;
  Bytes edid;
  friend bool operator==(const Seen&, const Seen&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << '{' << s.name << ", " << s.adapterIndex << ", " << s.displayIndex << ", "
               << s.edid.size() << " bytes}";
  }
};

// Every handle must be AMD for the static_cast to hold. Each name unit is cast to char, which
// keeps the ASCII names these tests use.
std::vector<Seen> seen(const std::vector<WindowsGpuDisplay>& list) {
  std::vector<Seen> out;
  for (const WindowsGpuDisplay& handle : list) {
    EXPECT_EQ(handle.type(), WindowsGpuTypeEnum::AMD);
    const auto& amd = static_cast<const WindowsAmdGpuDisplay&>(handle.get());
    std::string name;
    for (char32_t unit : amd.info().name.units()) name += static_cast<char>(unit);
    out.push_back({name, amd.adapterIndex(), amd.displayIndex(), amd.info().edid});
  }
  return out;
}

// Adapter 1 repeats adapter 0's driver path, and adapter 4 repeats the empty path adapter 3
// already used, so both are skipped. Adapter 2 is inactive, and display 4 has no EDID, so neither
// adds an entry. That leaves five displays.
TEST_F(LoadAmdDisplaysTest, ListsDisplaysAdapterByAdapterWithTheirLogicalAdaptersNames) {
  const Bytes a = realEdid("0256-20c8b09a8305");
  const Bytes b = realEdid("0512-2e550b273fd0");
  const Bytes c = realEdid("0768-897679ad0b27");
  const Bytes d = realEdid("0384-8a327ba0ac64");
  vendor::Scenario scenario;
  scenario.adl.adapters = {
      adapter(0, "\\\\.\\DISPLAY1", "card0",
              {display(0, 0, a), display(1, 1, b), display(2, 2, c), display(3, -1, d),
               display(4, 0, {})}),
      adapter(1, "\\\\.\\DISPLAY2", "card0", {display(9, 1, a)}),  // same driver path: skipped
      adapter(2, "\\\\.\\DISPLAY3", "card1", {}, false),
      adapter(3, "\\\\.\\DISPLAY4", "", {display(0, 7, b)}),  // logical adapter 7 unknown
      adapter(4, "\\\\.\\DISPLAY5", "", {display(1, 4, c)}),  // empty path seen already
  };
  vendor::reset(scenario);
  vendor::installAdl();

  std::vector<WindowsGpuDisplay> list;
  list.emplace_back();  // the source appends; what was there stays
  ASSERT_TRUE(loadAmdDisplays(list));
  // The 6 entries are the empty handle placed first plus the five AMD displays.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0].type(), WindowsGpuTypeEnum::NONE);
  list.erase(list.begin());
  EXPECT_THAT(seen(list), ::testing::ElementsAre(Seen{"\\\\.\\DISPLAY1", 0, 0, a},
                                                 Seen{"\\\\.\\DISPLAY2", 0, 1, b},
                                                 Seen{"", 0, 2, c},  // inactive logical adapter
                                                 Seen{"\\\\.\\DISPLAY1", 0, 3, d},  // negative: own
                                                 Seen{"", 3, 0, b}));
  EXPECT_EQ(calls("ADL_Display_NumberOfDisplays_Get"), 3) << "adapters 0, 2 and 3 only";
  // These are one call per display except the one whose logical adapter is -1: four on adapter 0
  // and one on adapter 3.
  EXPECT_EQ(calls("ADL_Adapter_Active_Get"), 5) << "not for the negative logical adapter";
  EXPECT_EQ(loaded(u"atiadlxx.dll"), 1) << "the listed displays keep the library";
  // One reference per listed display; clearing the list drops them all, which unloads the library
  // and destroys the ADL context exactly once.
  EXPECT_EQ(adlApiReferences(), 5);
  list.clear();
  EXPECT_EQ(loaded(u"atiadlxx.dll"), 0);
  EXPECT_EQ(calls("ADL_Main_Control_Destroy"), 1);
}

TEST_F(LoadAmdDisplaysTest, OutcomesOfFailuresAndOddAnswers) {
  const Bytes e = realEdid("0256-d09fa45a1717");
  struct Case {
    const char* name;
    std::vector<vendor::AdlAdapter> adapters;
    std::optional<std::int32_t> adapterCount;
    // Failures are keyed by call number, 1 being the first call, so the first adapter's call fails
    // and "B" survives. The cases keyed by 0 expect every such call to fail.
    std::map<std::string, std::map<int, std::int32_t>> failures;
    bool result;
    std::vector<std::string> names;  // of the displays listed
  };
  auto two = [&] {
    return std::vector<vendor::AdlAdapter>{adapter(0, "A", "p0", {display(0, 0, e)}),
                                           adapter(1, "B", "p1", {display(0, 1, e)})};
  };
  // Only adapter 0's answers change, so a case expecting just "B" shows that adapter 0's display
  // was dropped while adapter 1 still worked.
  auto withCounts = [&](std::optional<std::int32_t> displays, std::optional<std::int32_t> listed,
                        bool nullList) {
    auto adapters = two();
    adapters[0].reportedDisplayCount = displays;
    adapters[0].reportedListCount = listed;
    adapters[0].nullDisplayList = nullList;
    return adapters;
  };
  auto foreignList = [&] {
    auto adapters = two();
    adapters[0].foreignDisplayList = true;
    return adapters;
  };
  // The 300-character name keeps 256 characters. The two driver paths match in their first 256
  // characters, so adapter 1 counts as a repeat and adds nothing.
  auto longNames = [&] {
    auto adapters = two();
    adapters[0].displayName = std::string(300, 'N');
    adapters[0].driverPathExt = std::string(256, 'P');
    adapters[1].driverPathExt = std::string(256, 'P') + "different only past the buffer";
    return adapters;
  };
  const Case cases[] = {
      {"both adapters", two(), {}, {}, true, {"A", "B"}},
      {"no adapters", {}, {}, {}, true, {}},
      {"adapter count fails",
       two(),
       {},
       {{"ADL_Adapter_NumberOfAdapters_Get", {{1, -1}}}},
       false,
       {}},
      {"adapter array fails", two(), {}, {{"ADL_Adapter_AdapterInfo_Get", {{1, -1}}}}, false, {}},
      {"negative adapter count counts as none", two(), -3, {}, true, {}},
      {"display count fails for one adapter",
       two(),
       {},
       {{"ADL_Display_NumberOfDisplays_Get", {{1, -1}}}},
       true,
       {"B"}},
      {"display list fails for one adapter",
       two(),
       {},
       {{"ADL_Display_DisplayInfo_Get", {{1, -1}}}},
       true,
       {"B"}},
      {"activity unknown: no name",
       two(),
       {},
       {{"ADL_Adapter_Active_Get", {{0, -1}}}},
       true,
       {"", ""}},
      {"every EDID fails", two(), {}, {{"ADL_Display_EdidData_Get", {{0, -1}}}}, true, {}},
      // The count goes back to the library as 0; the list it then returns is what counts.
      {"negative display count is passed on as none",
       withCounts(-2, {}, false),
       {},
       {},
       true,
       {"A", "B"}},
      {"negative listed count counts as none", withCounts({}, -1, false), {}, {}, true, {"B"}},
      {"null display list counts as none", withCounts({}, {}, true), {}, {}, true, {"B"}},
      // One display allocated, four claimed: only the allocated entry is read.
      {"listed count beyond the allocated list",
       withCounts({}, 4, false),
       {},
       {},
       true,
       {"A", "B"}},
      {"a list not allocated through the callback counts as none, and is not freed",
       foreignList(),
       {},
       {},
       true,
       {"B"}},
      {"names end with their buffers", longNames(), {}, {}, true, {std::string(256, 'N')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vendor::Scenario scenario;
    scenario.adl.adapters = c.adapters;
    scenario.adl.reportedAdapterCount = c.adapterCount;
    scenario.failures = c.failures;
    vendor::reset(scenario);
    vendor::installAdl();
    std::vector<WindowsGpuDisplay> list;
    EXPECT_EQ(loadAmdDisplays(list), c.result);
    std::vector<std::string> names;
    for (const Seen& s : seen(list)) names.push_back(s.name);
    EXPECT_EQ(names, c.names);
    // The library stays loaded after the call exactly when at least one display was listed.
    EXPECT_EQ(loaded(u"atiadlxx.dll"), list.empty() ? 0 : 1)
        << "unloaded before returning exactly when nothing was kept";
    if (c.adapters.empty() || c.adapterCount.value_or(0) < 0) {
      // With no adapters or a negative count, the adapter array is still asked for once.
      EXPECT_EQ(calls("ADL_Adapter_AdapterInfo_Get"), 1) << "still asked, with no array";
    }
    list.clear();
    EXPECT_THAT(vendor::log().violations, ::testing::IsEmpty());
  }
}

TEST_F(LoadAmdDisplaysTest, WithoutTheLibraryNothingIsListed) {
  std::vector<WindowsGpuDisplay> list;
  EXPECT_FALSE(loadAmdDisplays(list));
  EXPECT_TRUE(list.empty());
  // Two load attempts are expected before loadAmdDisplays gives up.
  EXPECT_EQ(machine().failures.calls("LoadLibraryW"), 2);
}

}  // namespace
}  // namespace TAV::test
