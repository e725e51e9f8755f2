// When the list cannot grow to take a display, the display made for it is not left alive: no
// library reference and no module stay behind. A program of its own, since it replaces the global
// allocation functions (tests/support/failing_allocation.h), which would hide mismatched new and
// delete from AddressSanitizer in the other tests.
#include <new>
#include <vector>

#include "gpu/amd/load_amd_displays.h"
#include "gpu/nvidia/load_nvidia_displays.h"
#include "tests/gpu/vendor_test.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

using ListGrowthTest = VendorTest;

// A full list of 37 empty handles, whose growth (to twice its capacity) fails.
void expectGrowthFails(bool (*load)(std::vector<WindowsGpuDisplay>&)) {
  std::vector<WindowsGpuDisplay> list(37);
  ASSERT_EQ(list.capacity(), 37u);
  {
    const FailingAllocation failing(2 * list.capacity() * sizeof(WindowsGpuDisplay));
    EXPECT_THROW(load(list), std::bad_alloc);
    EXPECT_TRUE(failing.happened());
  }
  EXPECT_EQ(list.size(), 37u);
}

// One display of each library, on a machine where only that library is installed.
vendor::Scenario amdScenario() {
  vendor::Scenario scenario;
  vendor::AdlDisplay display;
  display.edid = realEdid("0256-d09fa45a1717");
  scenario.adl.adapters = {{0, "A", "p0", true, {display}, {}, {}, false}};
  return scenario;
}

vendor::Scenario nvidiaScenario() {
  vendor::Scenario scenario;
  vendor::NvDisplay display;
  display.displayId = 0x100;
  display.name = "\\\\.\\DISPLAY1";
  display.edid = realEdid("0256-d455dd55f5d2");
  scenario.nv.gpus = {{{display}, {}, {}}};
  return scenario;
}

TEST_F(ListGrowthTest, NeitherLibraryKeepsADisplayAlive) {
  const struct Case {
    const char* name;
    vendor::Scenario (*scenario)();
    void (*install)();
    bool (*load)(std::vector<WindowsGpuDisplay>&);
    int (*references)();
    const char16_t* file;
    const char* shutdown;
  } cases[] = {
      {"AMD", amdScenario, [] { vendor::installAdl(); }, &loadAmdDisplays, &adlApiReferences,
       u"atiadlxx.dll", "ADL_Main_Control_Destroy"},
      {"NVIDIA", nvidiaScenario, [] { vendor::installNvapi(); }, &loadNvidiaDisplays,
       &nvApiReferences, u"nvapi.dll", "NvAPI_Unload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    vendor::reset(c.scenario());
    c.install();
    expectGrowthFails(c.load);
    EXPECT_EQ(c.references(), 0) << "the display made for the list was destroyed";
    EXPECT_EQ(loaded(c.file), 0);
    EXPECT_EQ(calls(c.shutdown), 1);
    // The fixture checks the last machine; each earlier one is checked here before it goes.
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
    EXPECT_THAT(vendor::log().violations, ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace TAV::test
