/*
 * Checks that loadGpuDisplays first empties the list it is given, then appends AMD displays, then
 * NVIDIA displays. The cases show it returns true when either library loads and succeeds, even if
 * that library lists nothing, and false when neither does. Each case starts from a fresh machine
 * and a scenario with one display per library, and installs only the libraries the case names.
 */
#include <vector>

#include "gpu/load_gpu_displays.h"
#include "tests/gpu/vendor_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

using LoadGpuDisplaysTest = VendorTest;

TEST_F(LoadGpuDisplaysTest, EmptiesTheListThenAsksAmdThenNvidia) {
  const Bytes amdEdid = realEdid("0256-6dcc1501b4ae");
  const Bytes nvEdid = realEdid("0512-f306b0f1b7aa");
  // types lists the vendors of the expected entries in order; an empty list with result true means
  // a library worked but nothing could be read.
  struct Case {
    const char* name;
    bool amdInstalled;
    bool nvInstalled;
    std::map<std::string, std::map<int, std::int32_t>> failures;
    bool result;
    std::vector<WindowsGpuTypeEnum::Enum> types;
  } cases[] = {
      {"neither library", false, false, {}, false, {}},
      {"both", true, true, {}, true, {WindowsGpuTypeEnum::AMD, WindowsGpuTypeEnum::NVIDIA}},
      {"AMD fails, NVIDIA works",
       true,
       true,
       {{"ADL_Adapter_NumberOfAdapters_Get", {{0, -1}}}},
       true,
       {WindowsGpuTypeEnum::NVIDIA}},
      {"only AMD", true, false, {}, true, {WindowsGpuTypeEnum::AMD}},
      {"both fail",
       true,
       true,
       {{"ADL_Adapter_AdapterInfo_Get", {{0, -1}}}, {"NvAPI_EnumPhysicalGPUs", {{0, -1}}}},
       false,
       {}},
      {"one works with nothing readable, the other fails",
       true,
       true,
       {{"ADL_Display_EdidData_Get", {{0, -1}}}, {"NvAPI_Initialize", {{0, -1}}}},
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    vendor::Scenario scenario;
    vendor::AdlDisplay amd;
    amd.edid = amdEdid;
    scenario.adl.adapters = {{0, "\\\\.\\DISPLAY1", "card", true, {amd}, {}, {}, false}};
    vendor::NvDisplay nv;
    nv.displayId = 0x80061086;
    nv.name = "\\\\.\\DISPLAY2";
    nv.edid = nvEdid;
    scenario.nv.gpus = {{{nv}, {}, {}}};
    scenario.failures = c.failures;
    vendor::reset(scenario);
    // A library that is not installed behaves as absent, as in the "neither library" and "only
    // AMD" cases.
    if (c.amdInstalled) vendor::installAdl();
    if (c.nvInstalled) vendor::installNvapi();

    // The list is emptied first, whatever the outcome.
    std::vector<WindowsGpuDisplay> list(3);
    EXPECT_EQ(loadGpuDisplays(list), c.result);
    std::vector<WindowsGpuTypeEnum::Enum> types;
    for (const auto& handle : list) types.push_back(handle.type());
    EXPECT_EQ(types, c.types);
    for (const auto& handle : list) {
      // Each entry must carry its own library's EDID, which shows that AMD and NVIDIA entries are
      // not mixed up.
      EXPECT_EQ(handle.info().edid, handle.type() == WindowsGpuTypeEnum::AMD ? amdEdid : nvEdid);
    }
    list.clear();
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace TAV::test
