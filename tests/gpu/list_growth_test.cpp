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

TEST_F(ListGrowthTest, AmdKeepsNoDisplayAlive) {
  vendor::Scenario scenario;
  vendor::AdlDisplay display;
  display.edid = realEdid("0256-d09fa45a1717");
  scenario.adl.adapters = {{0, "A", "p0", true, {display}, {}, {}, false}};
  vendor::reset(scenario);
  vendor::installAdl();
  expectGrowthFails(&loadAmdDisplays);
  EXPECT_EQ(adlApiReferences(), 0) << "the display made for the list was destroyed";
  EXPECT_EQ(loaded(u"atiadlxx.dll"), 0);
  EXPECT_EQ(calls("ADL_Main_Control_Destroy"), 1);
}

TEST_F(ListGrowthTest, NvidiaKeepsNoDisplayAlive) {
  vendor::Scenario scenario;
  vendor::NvDisplay display;
  display.displayId = 0x100;
  display.name = "\\\\.\\DISPLAY1";
  display.edid = realEdid("0256-d455dd55f5d2");
  scenario.nv.gpus = {{{display}, {}, {}}};
  vendor::reset(scenario);
  vendor::installNvapi();
  expectGrowthFails(&loadNvidiaDisplays);
  EXPECT_EQ(nvApiReferences(), 0) << "the display made for the list was destroyed";
  EXPECT_EQ(loaded(u"nvapi.dll"), 0);
  EXPECT_EQ(calls("NvAPI_Unload"), 1);
}

}  // namespace
}  // namespace TAV::test
