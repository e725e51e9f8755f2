#include <string>
#include <vector>

#include "gpu/amd/adl_api.h"
#include "gpu/amd/windows_amd_gpu_display.h"
#include "gpu/windows_gpu_display.h"
#include "platform/function_address.h"
#include "tests/gpu/vendor_test.h"

namespace TAV::test {
namespace {

using AdlBindingTest = VendorTest;

const std::vector<std::string> kAdlExports = {
    "ADL_Main_Control_Create",     "ADL_Adapter_NumberOfAdapters_Get",
    "ADL_Adapter_AdapterInfo_Get", "ADL_Display_NumberOfDisplays_Get",
    "ADL_Display_DisplayInfo_Get", "ADL_Adapter_Active_Get",
    "ADL_Display_EdidData_Get",    "ADL_Display_DDCBlockAccess_Get",
    "ADL_Main_Control_Destroy",
};

TEST_F(AdlBindingTest, LoadsTheFirstFileThatExists) {
  struct Case {
    const char* name;
    std::vector<std::u16string> installed;
    const char16_t* bound;  // null: no binding
    int loadAttempts;
  } cases[] = {
      {"first file", {u"atiadlxx.dll"}, u"atiadlxx.dll", 1},
      {"second file", {u"atiadlxy.dll"}, u"atiadlxy.dll", 2},
      {"both: the first wins", {u"atiadlxx.dll", u"atiadlxy.dll"}, u"atiadlxx.dll", 1},
      {"upper-case file name", {u"ATIADLXX.DLL"}, u"atiadlxx.dll", 1},
      {"neither", {}, nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    vendor::reset();
    for (const auto& file : c.installed) vendor::installAdl(file);
    {
      const AdlApiRef ref;
      EXPECT_EQ(machine().failures.calls("LoadLibraryW"), c.loadAttempts);
      ASSERT_EQ(adlApi() != nullptr, c.bound != nullptr);
      if (c.bound != nullptr) {
        EXPECT_EQ(loaded(c.bound), 1);
        EXPECT_TRUE(adlApi()->initialised);
        EXPECT_EQ(calls("ADL_Main_Control_Create"), 1);
      }
      EXPECT_EQ(loaded(u"atiadlxy.dll") + loaded(u"atiadlxx.dll"), c.bound != nullptr ? 1 : 0);
    }
    EXPECT_EQ(adlApi(), nullptr);
    EXPECT_EQ(calls("ADL_Main_Control_Destroy"), c.bound != nullptr ? 1 : 0);
    EXPECT_EQ(machine().modules.loadedCount(u"atiadlxx.dll"), 0);
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(AdlBindingTest, AMissingExportFreesTheLibraryAndStopsTheLookUp) {
  for (std::size_t missing = 0; missing < kAdlExports.size(); ++missing) {
    SCOPED_TRACE(kAdlExports[missing]);
    standin::resetMachine();
    vendor::reset();
    vendor::installAdl(u"atiadlxx.dll", {kAdlExports[missing]});
    AdlApiRef::acquire();
    EXPECT_EQ(adlApi(), nullptr);
    EXPECT_EQ(adlApiReferences(), 1) << "a failed load still counts as a reference";
    EXPECT_EQ(machine().failures.calls("GetProcAddress"), static_cast<int>(missing) + 1);
    EXPECT_EQ(calls("ADL_Main_Control_Create"), 0);
    EXPECT_EQ(loaded(u"atiadlxx.dll"), 0) << "freed at once";
    AdlApiRef::release();
    EXPECT_EQ(adlApiReferences(), 0);
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(AdlBindingTest, FailedInitialisationFreesWithoutDestroy) {
  vendor::installAdl();
  vendor::scenario().failures["ADL_Main_Control_Create"][1] = -1;
  AdlApiRef::acquire();
  EXPECT_EQ(adlApi(), nullptr);
  EXPECT_EQ(calls("ADL_Main_Control_Destroy"), 0);
  EXPECT_EQ(loaded(u"atiadlxx.dll"), 0);

  // Only the binding's absence is tested: the next acquire loads again, and this time succeeds.
  AdlApiRef::acquire();
  ASSERT_NE(adlApi(), nullptr);
  EXPECT_EQ(machine().modules.loadCount(u"atiadlxx.dll"), 2);
  EXPECT_EQ(adlApiReferences(), 2);
  AdlApiRef::release();
  EXPECT_NE(adlApi(), nullptr);
  AdlApiRef::release();
  EXPECT_EQ(adlApi(), nullptr);
  EXPECT_EQ(calls("ADL_Main_Control_Destroy"), 1);
}

TEST_F(AdlBindingTest, TheLastDisplayUnloadsTheLibrary) {
  vendor::installAdl();
  auto* first = new WindowsAmdGpuDisplay(Text("\\\\.\\DISPLAY1"), 3, 7);
  ASSERT_NE(adlApi(), nullptr);
  EXPECT_EQ(adlApiReferences(), 1);
  WindowsGpuDisplay handle(first->clone());
  EXPECT_EQ(adlApiReferences(), 2);
  WindowsGpuDisplay copy = handle;
  EXPECT_EQ(adlApiReferences(), 3);
  EXPECT_TRUE(copy.get() == *first) << "a clone compares equal";

  delete first;
  handle = WindowsGpuDisplay();
  EXPECT_EQ(adlApiReferences(), 1);
  EXPECT_EQ(loaded(u"atiadlxx.dll"), 1) << "still used by the copy";
  EXPECT_EQ(calls("ADL_Main_Control_Destroy"), 0);

  // assign copies the value but not the reference.
  WindowsAmdGpuDisplay other(Text("other"), 1, 2);
  EXPECT_TRUE(other.assign(copy.get()));
  EXPECT_EQ(other.info().name, Text("\\\\.\\DISPLAY1"));
  EXPECT_EQ(other.adapterIndex(), 3);
  EXPECT_EQ(other.displayIndex(), 7);
  EXPECT_EQ(adlApiReferences(), 2);

  copy = WindowsGpuDisplay();
  EXPECT_EQ(loaded(u"atiadlxx.dll"), 1);
  EXPECT_EQ(adlApiReferences(), 1);
}

void* TAV_STDCALL allocateNothing(int) { return nullptr; }

// The unload order is checked by the library itself, in every test: a shutdown call that comes
// after FreeLibrary is recorded as a violation, which the fixture rejects.
TEST_F(AdlBindingTest, TheLibraryNoticesAShutdownAfterItsModuleWasFreed) {
  vendor::installAdl();
  HMODULE module = LoadLibraryW(wide(u"atiadlxx.dll"));
  ASSERT_NE(module, nullptr);
  const auto create =
      functionFrom<AdlMainControlCreate>(GetProcAddress(module, "ADL_Main_Control_Create"));
  const auto destroy =
      functionFrom<AdlMainControlDestroy>(GetProcAddress(module, "ADL_Main_Control_Destroy"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(destroy, nullptr);
  ASSERT_EQ(create(allocateNothing, 1), ADL_OK);
  EXPECT_TRUE(FreeLibrary(module));
  destroy();
  EXPECT_THAT(vendor::log().violations,
              ::testing::ElementsAre("ADL_Main_Control_Destroy called after its module was freed"));
  vendor::log().violations.clear();
}

TEST_F(AdlBindingTest, DisplayOperationsWithoutALibraryCallNothing) {
  WindowsAmdGpuDisplay display(Text("x"), 0, 0);
  EXPECT_EQ(adlApi(), nullptr);
  EXPECT_EQ(adlApiReferences(), 1);
  std::uint8_t buffer[4] = {0x6E, 1, 2, 3};
  EXPECT_FALSE(display.readEdid());
  EXPECT_FALSE(display.readI2c(0x37, buffer, 4));
  EXPECT_FALSE(display.writeI2c(buffer, 4));
  EXPECT_TRUE(vendor::log().calls.empty());
}

}  // namespace
}  // namespace TAV::test
