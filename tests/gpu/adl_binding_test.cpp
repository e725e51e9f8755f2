// What only the AMD binding has: its exports looked up one by one, and the display that holds the
// last reference. What both bindings share is in vendor_binding_test.cpp.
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

// The order in which the binding looks the exports up: with the export at index n missing,
// GetProcAddress runs n + 1 times.
const std::vector<std::string> kAdlExports = {
    "ADL_Main_Control_Create",     "ADL_Adapter_NumberOfAdapters_Get",
    "ADL_Adapter_AdapterInfo_Get", "ADL_Display_NumberOfDisplays_Get",
    "ADL_Display_DisplayInfo_Get", "ADL_Adapter_Active_Get",
    "ADL_Display_EdidData_Get",    "ADL_Display_DDCBlockAccess_Get",
    "ADL_Main_Control_Destroy",
};

TEST_F(AdlBindingTest, AMissingExportFreesTheLibraryAndStopsTheLookUp) {
  // Each pass leaves out one export, from the first to the last, on a fresh machine and library.
  for (std::size_t missing = 0; missing < kAdlExports.size(); ++missing) {
    SCOPED_TRACE(kAdlExports[missing]);
    standin::resetMachine();
    vendor::reset();
    // The second argument names the exports this library leaves out.
    vendor::installAdl(u"atiadlxx.dll", {kAdlExports[missing]});
    AdlApiRef::acquire();
    EXPECT_EQ(adlApi(), nullptr);
    EXPECT_EQ(adlApiReferences(), 1) << "a failed load still counts as a reference";
    // The look-up stops at the missing export, so later names are never asked for.
    EXPECT_EQ(machine().failures.calls("GetProcAddress"), static_cast<int>(missing) + 1);
    // Without every export found, the library is never initialised.
    EXPECT_EQ(calls("ADL_Main_Control_Create"), 0);
    EXPECT_EQ(loaded(u"atiadlxx.dll"), 0) << "freed at once";
    AdlApiRef::release();
    EXPECT_EQ(adlApiReferences(), 0);
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(AdlBindingTest, TheLastDisplayUnloadsTheLibrary) {
  vendor::installAdl();
  // Constructing a display acquires the first reference and loads the library.
  auto* first = new WindowsAmdGpuDisplay(Text("\\\\.\\DISPLAY1"), 3, 7);
  ASSERT_NE(adlApi(), nullptr);
  EXPECT_EQ(adlApiReferences(), 1);
  WindowsGpuDisplay handle(first->clone());
  EXPECT_EQ(adlApiReferences(), 2);
  WindowsGpuDisplay copy = handle;
  EXPECT_EQ(adlApiReferences(), 3);
  EXPECT_TRUE(copy.get() == *first) << "a clone compares equal";

  delete first;
  // Deleting the original and emptying the handle each release one reference: 3 goes to 1, the
  // copy's.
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
  // The count goes from 1 to 2 through the construction of `other`, so assign added none.
  EXPECT_EQ(adlApiReferences(), 2);

  // With the copy gone, `other` holds the last reference, so the library stays loaded and not
  // destroyed.
  copy = WindowsGpuDisplay();
  EXPECT_EQ(loaded(u"atiadlxx.dll"), 1);
  EXPECT_EQ(adlApiReferences(), 1);
}

}  // namespace
}  // namespace TAV::test
