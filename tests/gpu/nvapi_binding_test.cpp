// What only the NVAPI binding has: its interfaces queried one by one, and the display that holds
// the last reference. What both bindings share is in vendor_binding_test.cpp.
#include <string>
#include <vector>

#include "gpu/amd/windows_amd_gpu_display.h"
#include "gpu/nvidia/nv_api.h"
#include "gpu/nvidia/windows_nvidia_gpu_display.h"
#include "gpu/windows_gpu_display.h"
#include "platform/function_address.h"
#include "tests/gpu/vendor_test.h"

namespace TAV::test {
namespace {

using NvapiBindingTest = VendorTest;

// Turns the simulated library's integer handle for GPU `index` into the type the display
// constructor takes.
NvPhysicalGpuHandle gpu(std::size_t index) {
  return reinterpret_cast<NvPhysicalGpuHandle>(vendor::nvGpuHandle(index));
}

TEST_F(NvapiBindingTest, AMissingInterfaceFreesTheLibraryAndStopsTheQueries) {
  const auto& ids = vendor::nvapiInterfaceIds();
  // Each index in turn is the interface that is missing. The index one past the end stands for a
  // library that does not export nvapi_QueryInterface at all.
  for (std::size_t missing = 0; missing <= ids.size(); ++missing) {
    // Missing from the library, or a query made to fail.
    for (bool planned : {false, true}) {
      const bool noExport = missing == ids.size();
      if (noExport && planned) continue;
      SCOPED_TRACE(noExport ? std::string("no nvapi_QueryInterface")
                            : "id #" + std::to_string(missing) + (planned ? ", planned" : ""));
      standin::resetMachine();
      vendor::Scenario scenario;
      if (!noExport && !planned) scenario.nv.missingInterfaces = {ids[missing]};
      // A planned failure makes query number missing+1 fail, which is the one for ids[missing].
      if (planned) scenario.failures["nvapi_QueryInterface"][static_cast<int>(missing) + 1] = -1;
      vendor::reset(scenario);
      vendor::installNvapi(u"nvapi.dll", !noExport);
      // After a failed acquire, nvApi() is null but the reference is still counted. The library
      // has been freed, the queries stopped at the failing id, and NvAPI_Initialize was never
      // called. The release below balances the acquire.
      NvApiRef::acquire();
      EXPECT_EQ(nvApi(), nullptr);
      EXPECT_EQ(nvApiReferences(), 1);
      const std::vector<std::uint32_t> expected(ids.begin(),
                                                ids.begin() + (noExport ? 0 : missing + 1));
      EXPECT_EQ(vendor::log().queriedIds, expected);
      EXPECT_EQ(calls("NvAPI_Initialize"), 0);
      EXPECT_EQ(loaded(u"nvapi.dll"), 0);
      NvApiRef::release();
      EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
    }
  }
}

TEST_F(NvapiBindingTest, TheLastDisplayUnloadsTheLibrary) {
  vendor::installNvapi();
  auto* first = new WindowsNvidiaGpuDisplay(Text("\\\\.\\DISPLAY2"), gpu(0), 0x80061086u);
  // The clone holds its own reference, so deleting the original leaves the library loaded.
  WindowsGpuDisplay clone(first->clone());
  EXPECT_EQ(nvApiReferences(), 2);
  delete first;
  EXPECT_EQ(loaded(u"nvapi.dll"), 1);
  EXPECT_EQ(calls("NvAPI_Unload"), 0);

  WindowsAmdGpuDisplay amd(Text("amd"), 0, 0);
  EXPECT_FALSE(clone.get().isEqual(amd));
  // Comparing with or assigning from another vendor's display fails and leaves the clone's name as
  // it was.
  EXPECT_FALSE(const_cast<AnyWindowsGpuDisplay&>(clone.get()).assign(amd))
      << "another vendor's display";
  EXPECT_EQ(clone.info().name, Text("\\\\.\\DISPLAY2"));

  // Replacing the clone with an empty handle drops the last reference, which calls NvAPI_Unload
  // once and unloads the library.
  clone = WindowsGpuDisplay();
  EXPECT_EQ(calls("NvAPI_Unload"), 1);
  EXPECT_EQ(loaded(u"nvapi.dll"), 0);
}

}  // namespace
}  // namespace TAV::test
