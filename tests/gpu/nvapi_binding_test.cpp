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

NvPhysicalGpuHandle gpu(std::size_t index) {
  return reinterpret_cast<NvPhysicalGpuHandle>(vendor::nvGpuHandle(index));
}

TEST_F(NvapiBindingTest, LoadsTheFirstFileThatExists) {
  struct Case {
    const char* name;
    std::vector<std::u16string> installed;
    const char16_t* bound;
    int loadAttempts;
  } cases[] = {
      {"nvapi.dll", {u"nvapi.dll"}, u"nvapi.dll", 1},
      {"only nvapi64.dll", {u"nvapi64.dll"}, u"nvapi64.dll", 2},
      {"both: nvapi.dll wins", {u"nvapi64.dll", u"nvapi.dll"}, u"nvapi.dll", 1},
      {"neither", {}, nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    vendor::reset();
    for (const auto& file : c.installed) vendor::installNvapi(file);
    {
      const NvApiRef ref;
      EXPECT_EQ(machine().failures.calls("LoadLibraryW"), c.loadAttempts);
      ASSERT_EQ(nvApi() != nullptr, c.bound != nullptr);
      if (c.bound != nullptr) {
        EXPECT_EQ(loaded(c.bound), 1);
        EXPECT_EQ(vendor::log().queriedIds, vendor::nvapiInterfaceIds());
        EXPECT_EQ(calls("NvAPI_Initialize"), 1);
      }
      EXPECT_EQ(loaded(u"nvapi.dll") + loaded(u"nvapi64.dll"), c.bound != nullptr ? 1 : 0);
    }
    EXPECT_EQ(calls("NvAPI_Unload"), c.bound != nullptr ? 1 : 0);
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(NvapiBindingTest, AMissingInterfaceFreesTheLibraryAndStopsTheQueries) {
  const auto& ids = vendor::nvapiInterfaceIds();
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
      if (planned) scenario.failures["nvapi_QueryInterface"][static_cast<int>(missing) + 1] = -1;
      vendor::reset(scenario);
      vendor::installNvapi(u"nvapi.dll", !noExport);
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

TEST_F(NvapiBindingTest, FailedInitialisationFreesWithoutUnloadAndTheNextAcquireRetries) {
  vendor::installNvapi();
  vendor::scenario().failures["NvAPI_Initialize"][1] = -1;
  NvApiRef::acquire();
  EXPECT_EQ(nvApi(), nullptr);
  EXPECT_EQ(loaded(u"nvapi.dll"), 0);
  NvApiRef::acquire();
  EXPECT_NE(nvApi(), nullptr);
  NvApiRef::release();
  NvApiRef::release();
  EXPECT_EQ(calls("NvAPI_Unload"), 1);
  EXPECT_EQ(machine().modules.loadCount(u"nvapi.dll"), 2);
}

TEST_F(NvapiBindingTest, TheLastDisplayUnloadsTheLibrary) {
  vendor::installNvapi();
  auto* first = new WindowsNvidiaGpuDisplay(Text("\\\\.\\DISPLAY2"), gpu(0), 0x80061086u);
  WindowsGpuDisplay clone(first->clone());
  EXPECT_EQ(nvApiReferences(), 2);
  delete first;
  EXPECT_EQ(loaded(u"nvapi.dll"), 1);
  EXPECT_EQ(calls("NvAPI_Unload"), 0);

  WindowsAmdGpuDisplay amd(Text("amd"), 0, 0);
  EXPECT_FALSE(clone.get().isEqual(amd));
  EXPECT_FALSE(const_cast<AnyWindowsGpuDisplay&>(clone.get()).assign(amd))
      << "another vendor's display";
  EXPECT_EQ(clone.info().name, Text("\\\\.\\DISPLAY2"));

  clone = WindowsGpuDisplay();
  EXPECT_EQ(calls("NvAPI_Unload"), 1);
  EXPECT_EQ(loaded(u"nvapi.dll"), 0);
}

// The unload order is checked by the library itself, in every test: NvAPI_Unload after
// FreeLibrary is recorded as a violation, which the fixture rejects.
TEST_F(NvapiBindingTest, TheLibraryNoticesAnUnloadAfterItsModuleWasFreed) {
  vendor::installNvapi();
  HMODULE module = LoadLibraryW(wide(u"nvapi.dll"));
  ASSERT_NE(module, nullptr);
  const auto query = functionFrom<NvQueryInterface>(GetProcAddress(module, "nvapi_QueryInterface"));
  ASSERT_NE(query, nullptr);
  const auto initialize = functionFrom<NvInitialize>(query(0x0150E828));
  const auto unload = functionFrom<NvUnload>(query(0xD22BDD7E));
  ASSERT_NE(initialize, nullptr);
  ASSERT_NE(unload, nullptr);
  ASSERT_EQ(initialize(), NVAPI_OK);
  EXPECT_TRUE(FreeLibrary(module));
  unload();
  EXPECT_THAT(vendor::log().violations,
              ::testing::ElementsAre("NvAPI_Unload called after its module was freed"));
  vendor::log().violations.clear();
}

TEST_F(NvapiBindingTest, DisplayOperationsWithoutALibraryCallNothing) {
  WindowsNvidiaGpuDisplay display(Text("x"), gpu(0), 1);
  std::uint8_t buffer[2] = {0x6E, 0};
  EXPECT_FALSE(display.readEdid());
  EXPECT_FALSE(display.readI2c(0x37, buffer, 2));
  EXPECT_FALSE(display.writeI2c(buffer, 2));
  EXPECT_TRUE(vendor::log().calls.empty());
}

}  // namespace
}  // namespace TAV::test
