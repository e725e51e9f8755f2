// runProgram, which is all WinMain runs: Windows' own error boxes and crash window are kept away
// before anything loads a library, the error mode the process was started with keeps its other
// bits, and the library search is limited before the dump runs.
#include "app/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "inventory/load_displays.h"
#include "tests/gpu/vendor_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

using ProgramTest = VendorTest;

TEST_F(ProgramTest, SystemErrorBoxesAreOffBeforeAnyLibraryLoads) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("edid-dump-program-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string path = (directory / kDumpFileName).string();
  const Bytes e128 = realEdid("0128-72b635bf9f83");
  const struct Case {
    const char* name;
    UINT inherited;
  } cases[] = {
      {"nothing inherited", 0},
      {"other bits inherited", SEM_NOALIGNMENTFAULTEXCEPT | SEM_NOOPENFILEERRORBOX},
      {"one already set", SEM_FAILCRITICALERRORS},
      {"both already set", SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    vendor::reset();
    machine()
        .devices.addMonitor(u"DISPLAY\\ACR0716\\1")
        .setEdid(standin::RawBytes(e128.begin(), e128.end()));
    // A library in the system folder: one load that succeeds beside three that fail.
    vendor::installNvapi();
    machine().errorMode.mode = c.inherited;

    EXPECT_EQ(runProgram(path.c_str(), &loadDisplays), 0);

    const standin::ErrorMode& mode = machine().errorMode;
    // No system box for a failed load, nor a "stopped working" window for a crash.
    const UINT quiet = c.inherited | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX;
    EXPECT_EQ(mode.mode, quiet);
    EXPECT_EQ(mode.sets, 1);
    EXPECT_EQ(mode.atLoads.size(), 3u) << "both AMD file names, then NVIDIA's first";
    for (UINT atLoad : mode.atLoads) EXPECT_EQ(atLoad, quiet);
    EXPECT_EQ(machine().modules.defaultDirectories, LOAD_LIBRARY_SEARCH_SYSTEM32);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace TAV::test
