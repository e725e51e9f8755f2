// What the AMD and NVIDIA bindings share, one table over both: which file loads, how a failed
// initialisation is undone, the library's own check of the unload order, and display operations
// without a library. What only one of them has stays in adl_binding_test.cpp and
// nvapi_binding_test.cpp.
#include <string>
#include <vector>

#include "gpu/amd/adl_api.h"
#include "gpu/amd/windows_amd_gpu_display.h"
#include "gpu/nvidia/nv_api.h"
#include "gpu/nvidia/windows_nvidia_gpu_display.h"
#include "platform/function_address.h"
#include "tests/gpu/vendor_test.h"

namespace TAV::test {
namespace {

using VendorBindingTest = VendorTest;

void* TAV_STDCALL allocateNothing(int) { return nullptr; }

// Loads the library by hand, initialises it, frees the module, then shuts the library down.
void adlShutdownAfterFree() {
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
}

void nvapiShutdownAfterFree() {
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
}

// A display made while no library can be loaded: it holds a reference all the same, and every
// operation fails without calling into a library.
template <typename Display>
void operateWithoutLibrary(Display display, std::int32_t (*references)()) {
  EXPECT_EQ(references(), 1);
  std::uint8_t buffer[4] = {0x6E, 1, 2, 3};
  EXPECT_FALSE(display.readEdid());
  EXPECT_FALSE(display.readI2c(0x37, buffer, 4));
  EXPECT_FALSE(display.writeI2c(buffer, 4));
}

struct Binding {
  const char* name;
  void (*install)(const std::u16string& file);
  void (*acquire)();
  void (*release)();
  bool (*bound)();
  std::int32_t (*references)();
  std::u16string files[2];  // in the order they are tried
  const char* initialise;
  const char* shutdown;
  void (*expectBoundAsDocumented)();  // what a bound library was asked besides initialising
  void (*shutdownAfterFree)();
  void (*operateWithoutLibrary)();
};

const Binding kBindings[] = {
    {"AMD",
     [](const std::u16string& file) { vendor::installAdl(file); },
     &AdlApiRef::acquire,
     &AdlApiRef::release,
     [] { return adlApi() != nullptr; },
     &adlApiReferences,
     {u"atiadlxx.dll", u"atiadlxy.dll"},
     "ADL_Main_Control_Create",
     "ADL_Main_Control_Destroy",
     [] { EXPECT_TRUE(adlApi()->initialised); },
     &adlShutdownAfterFree,
     [] { operateWithoutLibrary(WindowsAmdGpuDisplay(Text("x"), 0, 0), &adlApiReferences); }},
    {"NVIDIA",
     [](const std::u16string& file) { vendor::installNvapi(file); },
     &NvApiRef::acquire,
     &NvApiRef::release,
     [] { return nvApi() != nullptr; },
     &nvApiReferences,
     {u"nvapi.dll", u"nvapi64.dll"},
     "NvAPI_Initialize",
     "NvAPI_Unload",
     [] { EXPECT_EQ(vendor::log().queriedIds, vendor::nvapiInterfaceIds()); },
     &nvapiShutdownAfterFree,
     [] {
       operateWithoutLibrary(
           WindowsNvidiaGpuDisplay(
               Text("x"), reinterpret_cast<NvPhysicalGpuHandle>(vendor::nvGpuHandle(0)), 1),
           &nvApiReferences);
     }},
};

std::u16string upperCase(std::u16string file) {
  for (char16_t& unit : file) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return file;
}

TEST_F(VendorBindingTest, LoadsTheFirstFileThatExists) {
  struct Case {
    const char* name;
    std::vector<int> installed;  // indexes into the binding's files
    bool upperCased;
    int bound;  // the file bound; -1: none
    int loadAttempts;
  } cases[] = {
      {"first file", {0}, false, 0, 1},
      {"second file", {1}, false, 1, 2},
      {"both: the first wins", {1, 0}, false, 0, 1},
      {"upper-case file name", {0}, true, 0, 1},
      {"neither", {}, false, -1, 2},
  };
  for (const Binding& b : kBindings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(b.name) + ": " + c.name);
      standin::resetMachine();
      vendor::reset();
      for (int file : c.installed)
        b.install(c.upperCased ? upperCase(b.files[file]) : b.files[file]);
      b.acquire();
      EXPECT_EQ(machine().failures.calls("LoadLibraryW"), c.loadAttempts);
      EXPECT_EQ(b.bound(), c.bound >= 0);
      if (c.bound >= 0 && b.bound()) {
        EXPECT_EQ(loaded(b.files[c.bound]), 1);
        EXPECT_EQ(calls(b.initialise), 1);
        b.expectBoundAsDocumented();
      }
      EXPECT_EQ(loaded(b.files[0]) + loaded(b.files[1]), c.bound >= 0 ? 1 : 0);
      b.release();
      EXPECT_FALSE(b.bound());
      EXPECT_EQ(calls(b.shutdown), c.bound >= 0 ? 1 : 0);
      EXPECT_EQ(loaded(b.files[0]) + loaded(b.files[1]), 0);
      EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
    }
  }
}

// A failed initialisation frees the library without its shutdown call; only the binding's
// absence is remembered, so the next acquire loads again, and this time succeeds.
TEST_F(VendorBindingTest, FailedInitialisationFreesWithoutShutdownAndTheNextAcquireRetries) {
  for (const Binding& b : kBindings) {
    SCOPED_TRACE(b.name);
    standin::resetMachine();
    vendor::reset();
    b.install(b.files[0]);
    vendor::scenario().failures[b.initialise][1] = -1;
    b.acquire();
    EXPECT_FALSE(b.bound());
    EXPECT_EQ(calls(b.shutdown), 0);
    EXPECT_EQ(loaded(b.files[0]), 0);

    b.acquire();
    ASSERT_TRUE(b.bound());
    EXPECT_EQ(machine().modules.loadCount(b.files[0]), 2);
    EXPECT_EQ(b.references(), 2);
    b.release();
    EXPECT_TRUE(b.bound());
    b.release();
    EXPECT_FALSE(b.bound());
    EXPECT_EQ(calls(b.shutdown), 1);
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

// The unload order is checked by the library itself, in every test: a shutdown call that comes
// after FreeLibrary is recorded as a violation, which the fixture rejects.
TEST_F(VendorBindingTest, TheLibraryNoticesAShutdownAfterItsModuleWasFreed) {
  for (const Binding& b : kBindings) {
    SCOPED_TRACE(b.name);
    standin::resetMachine();
    vendor::reset();
    b.install(b.files[0]);
    b.shutdownAfterFree();
    EXPECT_THAT(
        vendor::log().violations,
        ::testing::ElementsAre(std::string(b.shutdown) + " called after its module was freed"));
    vendor::log().violations.clear();
  }
}

TEST_F(VendorBindingTest, DisplayOperationsWithoutALibraryCallNothing) {
  for (const Binding& b : kBindings) {
    SCOPED_TRACE(b.name);
    standin::resetMachine();
    vendor::reset();
    b.operateWithoutLibrary();
    EXPECT_FALSE(b.bound());
    EXPECT_EQ(b.references(), 0);
    EXPECT_TRUE(vendor::log().calls.empty());
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace TAV::test
