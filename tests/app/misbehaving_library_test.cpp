// A graphics library that faults or hangs costs only its own EDIDs: the whole program (runProgram)
// on a machine of three monitors whose registry EDIDs two AMD displays and one NVIDIA display
// lengthen, with one library call after another made to fault, hang, answer late or handle an
// exception of its own. The dump must be the machine's answer without each library that failed
// (never anything it read before it failed), the exit code 0, the failed library never called,
// shut down or freed again, everything else released once, and the process ended by
// TerminateProcess exactly when a library was abandoned. Time is the stand-in's clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "gpu/library_guard.h"
#include "gpu/load_gpu_displays.h"
#include "inventory/load_displays.h"
#include "tests/app/sweep/dump_records.h"
#include "tests/support/standin_test.h"
#include "tests/support/test_data.h"
#include "tests/vendor/standin_libraries.h"
#include "tests/vendor/vendor_scenario.h"

namespace TAV::test::sweep {
// A record as a failure shows it: its name and its EDID's size.
void PrintTo(const DumpRecord& record, std::ostream* out) {
  *out << record.name << " (" << record.edid.size() << " bytes)";
}
}  // namespace TAV::test::sweep

namespace TAV::test {
namespace {

namespace vendor = standin::vendor;
using Kind = vendor::Misbehaviour::Kind;

// Each monitor's registry holds the first block of its EDID; its library reads it whole.
struct Monitor {
  const char* name;
  const char* edid;
};
constexpr Monitor kAmdFirst = {"DISPLAY\\AMD0001\\1&A&0&UID1", "0256-d09fa45a1717"};
constexpr Monitor kAmdSecond = {"DISPLAY\\AMD0002\\1&A&0&UID2", "0256-20c8b09a8305"};
constexpr Monitor kNvidia = {"DISPLAY\\NVD0001\\1&A&0&UID3", "0384-b163051f6b9f"};

void buildMachine() {
  for (const Monitor& monitor : {kAmdFirst, kAmdSecond, kNvidia}) {
    const Bytes block = prefix(realEdid(monitor.edid), 128);
    std::u16string name(monitor.name, monitor.name + std::char_traits<char>::length(monitor.name));
    standin::machine().devices.addMonitor(name).setEdid(
        standin::RawBytes(block.begin(), block.end()));
  }
  vendor::Scenario scenario;
  vendor::AdlAdapter adapter;
  adapter.index = 0;
  adapter.displayName = "\\\\.\\DISPLAY1";
  adapter.driverPathExt = "card0";
  for (const Monitor* monitor : {&kAmdFirst, &kAmdSecond}) {
    vendor::AdlDisplay display;
    display.logicalIndex = static_cast<std::int32_t>(adapter.displays.size());
    display.edid = realEdid(monitor->edid);
    adapter.displays.push_back(display);
  }
  scenario.adl.adapters = {adapter};
  vendor::NvDisplay display;
  display.displayId = 0x1001;
  display.name = "\\\\.\\DISPLAY2";
  display.edid = realEdid(kNvidia.edid);
  scenario.nv.gpus = {{{display}, {}, {}}};
  vendor::reset(scenario);
  vendor::installAdl();
  vendor::installNvapi();
}

// The machine's answer: every monitor with its library's whole EDID, or only its registry's
// block where that library failed.
std::vector<sweep::DumpRecord> answer(bool withAmd, bool withNvidia) {
  std::vector<sweep::DumpRecord> records;
  for (const Monitor& monitor : {kAmdFirst, kAmdSecond, kNvidia}) {
    const bool whole = monitor.name == kNvidia.name ? withNvidia : withAmd;
    const Bytes edid = realEdid(monitor.edid);
    records.push_back({monitor.name, whole ? edid : prefix(edid, 128)});
  }
  return records;
}

struct Plan {
  const char* entry;
  int call;
  vendor::Misbehaviour misbehaviour;
};

struct Case {
  const char* name;
  std::vector<Plan> plans;
  bool amdAbandoned;
  bool nvidiaAbandoned;
  bool libraryEdidsBeforeIt;       // a failing release: the EDIDs were all read before it
  std::uint64_t mostMilliseconds;  // the stand-in's clock at the end, at most
};

const vendor::Misbehaviour kFault{Kind::Fault, 0};
const vendor::Misbehaviour kHang{Kind::Hang, 0};
const vendor::Misbehaviour kHandled{Kind::Handled, 0};
vendor::Misbehaviour late(std::uint32_t milliseconds) { return {Kind::Late, milliseconds}; }

constexpr std::uint64_t kLimit = kLibraryStepLimitMs;

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"AMD faults in ADL_Main_Control_Create",
       {{"ADL_Main_Control_Create", 1, kFault}},
       true,
       false,
       false,
       0},
      {"NVIDIA faults in NvAPI_Initialize",
       {{"NvAPI_Initialize", 1, kFault}},
       false,
       true,
       false,
       0},
      {"AMD faults listing its adapters",
       {{"ADL_Adapter_AdapterInfo_Get", 1, kFault}},
       true,
       false,
       false,
       0},
      {"AMD faults listing an adapter's displays",
       {{"ADL_Display_DisplayInfo_Get", 1, kFault}},
       true,
       false,
       false,
       0},
      {"NVIDIA faults listing its GPUs",
       {{"NvAPI_EnumPhysicalGPUs", 1, kFault}},
       false,
       true,
       false,
       0},
      {"AMD faults in its first EDID read",
       {{"ADL_Display_EdidData_Get", 1, kFault}},
       true,
       false,
       false,
       0},
      // The first display is read whole by then: it must not reach the dump.
      {"AMD faults in a later EDID read",
       {{"ADL_Display_EdidData_Get", 3, kFault}},
       true,
       false,
       false,
       0},
      {"NVIDIA faults in a later window of an EDID read",
       {{"NvAPI_GPU_GetEDID", 2, kFault}},
       false,
       true,
       false,
       0},
      {"NVIDIA hangs in NvAPI_Initialize",
       {{"NvAPI_Initialize", 1, kHang}},
       false,
       true,
       false,
       kLimit},
      {"AMD hangs in a later EDID read",
       {{"ADL_Display_EdidData_Get", 2, kHang}},
       true,
       false,
       false,
       kLimit},
      // The late answer comes while the NVIDIA step still runs (NVIDIA's own first call takes
      // 10 s): the AMD step must then stop, hand nothing over and release nothing.
      {"AMD's first EDID read returns after the limit",
       {{"ADL_Display_EdidData_Get", 1, late(kLimit + 5000)}, {"NvAPI_Initialize", 1, late(10000)}},
       true,
       false,
       false,
       kLimit + 10000},
      // Its step then keeps no display: the step's end gives back the last reference, which
      // must still not shut the library down nor free it.
      {"AMD returns from ADL_Main_Control_Create after the limit",
       {{"ADL_Main_Control_Create", 1, late(kLimit + 5000)}, {"NvAPI_Initialize", 1, late(10000)}},
       true,
       false,
       false,
       kLimit + 10000},
      {"NVIDIA returns from NvAPI_Initialize after the limit",
       {{"NvAPI_Initialize", 1, late(kLimit + 1)}},
       false,
       true,
       false,
       kLimit},
      {"a call just within the limit is waited for",
       {{"ADL_Display_EdidData_Get", 1, late(kLimit - 1)}},
       false,
       false,
       false,
       kLimit - 1},
      {"AMD handles an exception of its own in an EDID read",
       {{"ADL_Display_EdidData_Get", 1, kHandled}},
       false,
       false,
       false,
       0},
      {"NVIDIA handles an exception of its own in NvAPI_Initialize",
       {{"NvAPI_Initialize", 1, kHandled}},
       false,
       false,
       false,
       0},
      {"both libraries fault",
       {{"ADL_Main_Control_Create", 1, kFault}, {"NvAPI_GPU_GetEDID", 1, kFault}},
       true,
       true,
       false,
       0},
      {"AMD faults, NVIDIA hangs",
       {{"ADL_Display_EdidData_Get", 1, kFault}, {"NvAPI_EnumPhysicalGPUs", 1, kHang}},
       true,
       true,
       false,
       kLimit},
      {"AMD faults in ADL_Main_Control_Destroy",
       {{"ADL_Main_Control_Destroy", 1, kFault}},
       true,
       false,
       true,
       0},
      {"NVIDIA hangs in NvAPI_Unload", {{"NvAPI_Unload", 1, kHang}}, false, true, true, kLimit},
  };
  return table;
}

class MisbehavingLibraryTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    forgetGpuLibraries();
    directory_ = std::filesystem::temp_directory_path() /
                 ("edid-dump-misbehaving-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    std::filesystem::remove_all(directory_);
    forgetGpuLibraries();
    vendor::reset();
    standin::resetMachine();
    StandinTest::TearDown();
  }

  // Runs the whole program on a fresh machine with `plans`; returns its dump.
  sweep::ParsedDump run(const std::vector<Plan>& plans, int& exitCode) {
    standin::resetMachine();
    forgetGpuLibraries();
    buildMachine();
    for (const Plan& plan : plans)
      vendor::scenario().misbehaviours[plan.entry][plan.call] = plan.misbehaviour;
    const std::filesystem::path path = directory_ / kDumpFileName;
    std::filesystem::remove(path);
    exitCode = runProgram(path.string().c_str(), &loadDisplays);
    std::ifstream in(path, std::ios::binary);
    return sweep::parseDump(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }

  std::filesystem::path directory_;
};

int calls(const std::string& entry) { return vendor::log().count(entry); }

TEST_F(MisbehavingLibraryTest, ALibraryThatFaultsOrHangsCostsOnlyItsOwnEdids) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    int exitCode = -1;
    const sweep::ParsedDump dump = run(c.plans, exitCode);
    const standin::Machine& m = standin::machine();
    const bool abandoned = c.amdAbandoned || c.nvidiaAbandoned;

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(dump.error, "");
    EXPECT_EQ(dump.records, c.libraryEdidsBeforeIt ? answer(true, true)
                                                   : answer(!c.amdAbandoned, !c.nvidiaAbandoned));
    EXPECT_EQ(m.threads.terminatedWith, abandoned ? std::optional<UINT>(0) : std::nullopt);
    EXPECT_THAT(m.threads.crashes, ::testing::IsEmpty());
    EXPECT_THAT(m.threads.misuse, ::testing::IsEmpty());
    EXPECT_LE(m.threads.clock, c.mostMilliseconds) << "the limit was not applied";

    // An abandoned library is never shut down nor freed, whatever returns late; the other is.
    EXPECT_EQ(m.modules.loadedCount(u"atiadlxx.dll"), c.amdAbandoned ? 1 : 0);
    EXPECT_EQ(m.modules.loadedCount(u"nvapi.dll"), c.nvidiaAbandoned ? 1 : 0);
    const bool amdDestroyFailed = c.amdAbandoned && c.libraryEdidsBeforeIt;
    const bool nvidiaUnloadFailed = c.nvidiaAbandoned && c.libraryEdidsBeforeIt;
    EXPECT_EQ(calls("ADL_Main_Control_Destroy"), c.amdAbandoned && !amdDestroyFailed ? 0 : 1);
    EXPECT_EQ(calls("NvAPI_Unload"), c.nvidiaAbandoned && !nvidiaUnloadFailed ? 0 : 1);
    // Nothing else stays open: only the event of each abandoned step, which its worker keeps.
    const int abandonedSteps = (c.amdAbandoned ? 1 : 0) + (c.nvidiaAbandoned ? 1 : 0);
    int openEvents = 0;
    for (const std::string& problem : m.ledger.problems()) {
      if (problem.find("leaked module") == 0) continue;  // counted above
      if (problem.find("leaked kernel object") == 0 && problem.find("(event)") != std::string::npos)
        ++openEvents;
      else
        ADD_FAILURE() << problem;
    }
    EXPECT_EQ(openEvents, abandonedSteps);
    EXPECT_THAT(vendor::log().violations, ::testing::IsEmpty());
  }
}

// After the library's late answer, its step makes no further call: the first display's EDID read
// gave up its later block, and the second display was never asked for.
TEST_F(MisbehavingLibraryTest, AStepThatAnswersLateCallsItsLibraryNoMore) {
  int exitCode = -1;
  run({{"ADL_Display_EdidData_Get", 1, late(kLimit + 5000)}, {"NvAPI_Initialize", 1, late(10000)}},
      exitCode);
  EXPECT_EQ(calls("ADL_Display_EdidData_Get"), 1);
  EXPECT_EQ(calls("ADL_Main_Control_Destroy"), 0);
  EXPECT_EQ(standin::machine().threads.finished(), 3)
      << "both steps (the late one included) and NVIDIA's release ran to their end";
}

// Where no worker can be had (no thread, no event), each library's step runs on the calling
// thread as before the guard: the dump is the whole answer, and nothing is abandoned.
TEST_F(MisbehavingLibraryTest, WithoutAGuardTheStepsRunAsBefore) {
  for (const char* refused : {"CreateThread", "CreateEventW"}) {
    SCOPED_TRACE(refused);
    standin::resetMachine();
    forgetGpuLibraries();
    buildMachine();
    standin::machine().failures.failCall(refused, 0, ERROR_NOT_ENOUGH_MEMORY);
    const std::filesystem::path path = directory_ / kDumpFileName;
    EXPECT_EQ(runProgram(path.string().c_str(), &loadDisplays), 0);
    std::ifstream in(path, std::ios::binary);
    const sweep::ParsedDump dump = sweep::parseDump(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    EXPECT_EQ(dump.records, answer(true, true));
    EXPECT_EQ(standin::machine().threads.created(), 0);
    EXPECT_FALSE(standin::machine().threads.terminatedWith);
    EXPECT_THAT(standin::machine().ledger.problems(), ::testing::IsEmpty());
  }
}

// TerminateProcess refused: the run still returns the exit code it would have had.
TEST_F(MisbehavingLibraryTest, ARefusedTerminationStillGivesTheExitCode) {
  standin::resetMachine();
  forgetGpuLibraries();
  buildMachine();
  vendor::scenario().misbehaviours["NvAPI_Initialize"][1] = kFault;
  standin::machine().failures.failCall("TerminateProcess", 1, ERROR_ACCESS_DENIED);
  const std::filesystem::path path = directory_ / kDumpFileName;
  EXPECT_EQ(runProgram(path.string().c_str(), &loadDisplays), 0);
  EXPECT_EQ(standin::machine().failures.calls("TerminateProcess"), 1);
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace TAV::test
