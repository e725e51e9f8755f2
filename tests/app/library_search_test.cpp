// Where the program's vendor libraries come from: the start of WinMain limits the library search,
// then the GPU pass loads from the system folder by full path. A library planted beside the exe,
// as anyone may put one into a download folder, must never load, on any system.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/dll_search.h"
#include "gpu/load_gpu_displays.h"
#include "tests/gpu/vendor_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

using standin::Folder;
using LibrarySearchTest = VendorTest;

const std::vector<std::u16string> kVendorFiles = {u"atiadlxx.dll", u"atiadlxy.dll", u"nvapi.dll",
                                                  u"nvapi64.dll"};

constexpr char16_t kSystem[] = u"C:\\Windows\\system32";
// Longer than the first buffer the loader offers, so that it must ask again at the size given.
const std::u16string kLongSystem = u"C:\\" + std::u16string(300, u'w') + u"\\system32";

TEST_F(LibrarySearchTest, VendorLibrariesComeOnlyFromTheSystemFolder) {
  using enum WindowsGpuTypeEnum::Enum;
  // Every case plants all four vendor file names beside the exe, each a working library.
  struct Case {
    const char* name = "";
    std::vector<std::u16string> inSystem = {};
    std::map<std::string, int> failingCalls = {};  // function -> call that fails (0: every call)
    bool kernel32HasSetter = true;
    std::u16string systemFolder = kSystem;
    bool searchLimited = true;                   // what searchSystemFolderOnly reports
    std::vector<std::u16string> requested = {};  // file names LoadLibraryW got, each by full path
    std::u16string pathPrefix = u"C:\\Windows\\system32\\";  // the folder part of those paths
    int directoryCalls = 0;
    std::vector<WindowsGpuTypeEnum::Enum> displays = {};
  } cases[] = {
      {.name = "nothing in the system folder", .requested = kVendorFiles, .directoryCalls = 4},
      {.name = "in the system folder too",
       .inSystem = {u"atiadlxx.dll", u"nvapi.dll"},
       .requested = {u"atiadlxx.dll", u"nvapi.dll"},
       .directoryCalls = 2,
       .displays = {AMD, NVIDIA}},
      {.name = "second names in the system folder",
       .inSystem = {u"atiadlxy.dll", u"nvapi64.dll"},
       .requested = kVendorFiles,
       .directoryCalls = 4,
       .displays = {AMD, NVIDIA}},
      {.name = "kernel32 without SetDefaultDllDirectories",
       .inSystem = {u"atiadlxx.dll", u"nvapi.dll"},
       .kernel32HasSetter = false,
       .searchLimited = false,
       .requested = {u"atiadlxx.dll", u"nvapi.dll"},
       .directoryCalls = 2,
       .displays = {AMD, NVIDIA}},
      {.name = "kernel32 without it, nothing in the system folder",
       .kernel32HasSetter = false,
       .searchLimited = false,
       .requested = kVendorFiles,
       .directoryCalls = 4},
      {.name = "SetDefaultDllDirectories fails",
       .inSystem = {u"atiadlxx.dll", u"nvapi.dll"},
       .failingCalls = {{"SetDefaultDllDirectories", 1}},
       .searchLimited = false,
       .requested = {u"atiadlxx.dll", u"nvapi.dll"},
       .directoryCalls = 2,
       .displays = {AMD, NVIDIA}},
      {.name = "GetModuleHandleW fails",
       .failingCalls = {{"GetModuleHandleW", 1}},
       .searchLimited = false,
       .requested = kVendorFiles,
       .directoryCalls = 4},
      {.name = "the system folder cannot be read",
       .inSystem = {u"atiadlxx.dll", u"nvapi.dll"},
       .failingCalls = {{"GetSystemDirectoryW", 0}},
       .directoryCalls = 4},
      // The one case where a bare file name would find the planted libraries: the search is
      // not limited and no full path can be made.
      {.name = "kernel32 without it, and the system folder cannot be read",
       .inSystem = {u"atiadlxx.dll", u"nvapi.dll"},
       .failingCalls = {{"GetSystemDirectoryW", 0}},
       .kernel32HasSetter = false,
       .searchLimited = false,
       .directoryCalls = 4},
      {.name = "a long system folder",
       .inSystem = {u"atiadlxx.dll", u"nvapi.dll"},
       .systemFolder = kLongSystem,
       .requested = {u"atiadlxx.dll", u"nvapi.dll"},
       .pathPrefix = kLongSystem + u"\\",
       .directoryCalls = 4,
       .displays = {AMD, NVIDIA}},
      {.name = "a long system folder whose second read fails",
       .inSystem = {u"atiadlxx.dll", u"nvapi.dll"},
       .failingCalls = {{"GetSystemDirectoryW", 2}},
       .systemFolder = kLongSystem,
       .requested = {u"atiadlxy.dll", u"nvapi.dll"},
       .pathPrefix = kLongSystem + u"\\",
       .directoryCalls = 6,
       .displays = {NVIDIA}},
      {.name = "a system folder at the root",
       .inSystem = {u"nvapi.dll"},
       .systemFolder = u"C:\\",
       .requested = {u"atiadlxx.dll", u"atiadlxy.dll", u"nvapi.dll"},
       .pathPrefix = u"C:\\",
       .directoryCalls = 3,
       .displays = {NVIDIA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    vendor::Scenario scenario;
    vendor::AdlDisplay amd;
    amd.edid = realEdid("0256-6dcc1501b4ae");
    scenario.adl.adapters = {{0, "\\\\.\\DISPLAY1", "card", true, {amd}, {}, {}, false}};
    vendor::NvDisplay nv;
    nv.displayId = 0x80061086;
    nv.name = "\\\\.\\DISPLAY2";
    nv.edid = realEdid("0512-f306b0f1b7aa");
    scenario.nv.gpus = {{{nv}, {}, {}}};
    vendor::reset(scenario);
    standin::Modules& modules = machine().modules;
    modules.systemFolder = c.systemFolder;
    const auto install = [](const std::u16string& file, Folder folder) {
      if (file.rfind(u"ati", 0) == 0) {
        vendor::installAdl(file, {}, folder);
      } else {
        vendor::installNvapi(file, true, folder);
      }
    };
    for (const auto& file : kVendorFiles) install(file, Folder::BesideExe);
    for (const auto& file : c.inSystem) install(file, Folder::System);
    for (const auto& [function, nth] : c.failingCalls) {
      machine().failures.failCall(function, nth, ERROR_ACCESS_DENIED);
    }
    if (!c.kernel32HasSetter) modules.removeExport(u"kernel32.dll", "SetDefaultDllDirectories");

    EXPECT_EQ(searchSystemFolderOnly(), c.searchLimited);
    EXPECT_EQ(modules.defaultDirectories, c.searchLimited ? LOAD_LIBRARY_SEARCH_SYSTEM32 : 0u);
    std::vector<WindowsGpuDisplay> list;
    loadGpuDisplays(list);

    std::vector<WindowsGpuTypeEnum::Enum> types;
    for (const auto& handle : list) types.push_back(handle.type());
    EXPECT_EQ(types, c.displays);
    std::vector<std::u16string> requested = {};
    for (const auto& file : c.requested) requested.push_back(c.pathPrefix + file);
    EXPECT_EQ(modules.requests(), requested);
    EXPECT_EQ(machine().failures.calls("GetSystemDirectoryW"), c.directoryCalls);
    for (const auto& file : kVendorFiles) {
      EXPECT_EQ(modules.loadCount(file, Folder::BesideExe), 0) << "planted library loaded";
    }
    int loadedFromSystem = 0;
    for (const auto& file : c.inSystem)
      loadedFromSystem += modules.loadedCount(file, Folder::System);
    EXPECT_EQ(loadedFromSystem, static_cast<int>(c.displays.size()));
    list.clear();
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace TAV::test
