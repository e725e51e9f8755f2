// The whole-program fault sweep: the rich machine's clean dump must be the machine's own answers,
// and every call of every platform and vendor function it makes, failed in turn, may change only
// what that call could reach (tests/app/sweep/sweep_expectations.h); the sweep must catch a
// planted leak and a function its facts do not know.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "inventory/load_displays.h"
#include "platform/standin/machine.h"
#include "platform/win32.h"
#include "tests/app/sweep/fault_sweep.h"
#include "tests/app/sweep/rich_machine.h"

namespace TAV::test::sweep {
namespace {

// Every platform and vendor function the program is known to call on the rich machine. A function
// missing from the clean run's counts would silently drop out of the sweep.
const std::vector<FunctionKey> kFunctionsTheProgramUses = {
    {"SetupDiGetClassDevsW", Origin::Platform},
    {"SetupDiEnumDeviceInfo", Origin::Platform},
    {"SetupDiGetDeviceInstanceIdW", Origin::Platform},
    {"SetupDiGetDevicePropertyW", Origin::Platform},
    {"SetupDiOpenDevRegKey", Origin::Platform},
    {"SetupDiDestroyDeviceInfoList", Origin::Platform},
    {"GetLastError", Origin::Platform},
    {"RegOpenKeyExW", Origin::Platform},
    {"RegQueryValueExW", Origin::Platform},
    {"RegEnumValueW", Origin::Platform},
    {"RegCloseKey", Origin::Platform},
    {"EnumDisplayDevicesW", Origin::Platform},
    {"GetModuleHandleW", Origin::Platform},
    {"SetDefaultDllDirectories", Origin::Platform},
    {"GetSystemDirectoryW", Origin::Platform},
    {"LoadLibraryW", Origin::Platform},
    {"GetProcAddress", Origin::Platform},
    {"FreeLibrary", Origin::Platform},
    {"CreateThread", Origin::Platform},
    {"CreateEventW", Origin::Platform},
    {"SetEvent", Origin::Platform},
    {"WaitForSingleObject", Origin::Platform},
    {"CloseHandle", Origin::Platform},
    {"CoInitializeEx", Origin::Platform},
    {"CoInitializeSecurity", Origin::Platform},
    {"CoCreateInstance", Origin::Platform},
    {"CoSetProxyBlanket", Origin::Platform},
    {"CoUninitialize", Origin::Platform},
    {"SysAllocString", Origin::Platform},
    {"SysFreeString", Origin::Platform},
    {"VariantClear", Origin::Platform},
    {"SafeArrayGetDim", Origin::Platform},
    {"SafeArrayGetElemsize", Origin::Platform},
    {"SafeArrayGetLBound", Origin::Platform},
    {"SafeArrayGetUBound", Origin::Platform},
    {"IWbemLocator::ConnectServer", Origin::Platform},
    {"IWbemServices::GetObject", Origin::Platform},
    {"IWbemServices::ExecQuery", Origin::Platform},
    {"IWbemServices::ExecMethod", Origin::Platform},
    {"IWbemClassObject::GetMethod", Origin::Platform},
    {"IWbemClassObject::SpawnInstance", Origin::Platform},
    {"IWbemClassObject::Get(__Path)", Origin::Platform},
    {"IWbemClassObject::Get(InstanceName)", Origin::Platform},
    {"IWbemClassObject::Get(BlockContent)", Origin::Platform},
    {"IWbemClassObject::Put(BlockId)", Origin::Platform},
    {"IEnumWbemClassObject::Next", Origin::Platform},
    {"ADL_Main_Control_Create", Origin::Vendor},
    {"ADL_Adapter_NumberOfAdapters_Get", Origin::Vendor},
    {"ADL_Adapter_AdapterInfo_Get", Origin::Vendor},
    {"ADL_Display_NumberOfDisplays_Get", Origin::Vendor},
    {"ADL_Display_DisplayInfo_Get", Origin::Vendor},
    {"ADL_Adapter_Active_Get", Origin::Vendor},
    {"ADL_Display_EdidData_Get", Origin::Vendor},
    {"ADL_Main_Control_Destroy", Origin::Vendor},
    {"nvapi_QueryInterface", Origin::Vendor},
    {"NvAPI_Initialize", Origin::Vendor},
    {"NvAPI_EnumPhysicalGPUs", Origin::Vendor},
    {"NvAPI_EnumNvidiaDisplayHandle", Origin::Vendor},
    {"NvAPI_GetAssociatedNvidiaDisplayName", Origin::Vendor},
    {"NvAPI_DISP_GetDisplayIdByDisplayName", Origin::Vendor},
    {"NvAPI_GPU_GetConnectedDisplayIds", Origin::Vendor},
    {"NvAPI_SYS_GetGpuAndOutputIdFromDisplayId", Origin::Vendor},
    {"NvAPI_GPU_GetEDID", Origin::Vendor},
    {"NvAPI_Unload", Origin::Vendor},
};

class FaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("edid-dump-fault-sweep-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    std::filesystem::remove_all(directory_);
    standin::resetMachine();
  }

  SweepReport sweep(DisplayLoader loader) {
    const SweepSetup setup{buildRichMachine, loader, directory_};
    return runFaultSweep(setup, richMachineAnswers());
  }

  std::filesystem::path directory_;
};

TEST_F(FaultSweepTest, TheCleanRunIsTheAnswerAndEachFaultChangesOnlyWhatItReaches) {
  const auto start = std::chrono::steady_clock::now();
  const SweepReport report = sweep(&loadDisplays);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "fault sweep: " << report.functions << " functions, " << report.faultRuns
            << " fault runs, " << seconds << " s\n";

  EXPECT_TRUE(report.findings.empty()) << report.findingsText();
  for (const FunctionKey& function : kFunctionsTheProgramUses) {
    EXPECT_GT(report.cleanCalls.count(function), 0u)
        << function.name << " was not called by the clean run";
  }
  // Asked only before a box, never in the clean run: swept in the runs that show one.
  for (const char* function :
       {"MessageBoxW", "GetProcessWindowStation", "GetUserObjectInformationW", "TerminateProcess"})
    EXPECT_GT(report.swept.count({function, Origin::Platform}), 0u) << function << " not swept";
}

// Where the first file name of a vendor library fails to load, the second serves in its place:
// the run is the clean one.
TEST_F(FaultSweepTest, TheSecondFileNameStandsInForTheFirst) {
  const SweepSetup setup{buildRichMachine, &loadDisplays, directory_};
  const RunOutcome clean = runOnce(setup, std::nullopt);
  const struct Case {
    int failingLoad;
    const char16_t* loaded;
  } cases[] = {{1, u"atiadlxy.dll"}, {2, u"nvapi64.dll"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingLoad);
    const Fault fault{"LoadLibraryW", Origin::Platform, c.failingLoad,
                      factsOf({"LoadLibraryW"}).failure};
    const RunOutcome run = runOnce(setup, fault);
    EXPECT_EQ(standin::machine().modules.loadCount(c.loaded), 1);
    EXPECT_EQ(run.dumpText, clean.dumpText);
    EXPECT_THAT(checkFaultRun(clean, run, fault, richMachineAnswers()), ::testing::IsEmpty());
  }
}

// Leaks the hardware key of the first monitor device whenever loading fails: a fault that only
// the run with the failing monitor class enumeration can show.
bool leakingLoad(std::vector<WindowsDisplay>& displays) {
  if (loadDisplays(displays)) return true;
  const GUID monitorClass = {
      0x4D36E96E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
  HDEVINFO set = SetupDiGetClassDevsW(&monitorClass, nullptr, nullptr, 0);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  if (set != INVALID_HANDLE_VALUE && SetupDiEnumDeviceInfo(set, 0, &device))
    SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  return false;
}

TEST_F(FaultSweepTest, FindsAPlantedLeakAndNothingElse) {
  const SweepReport report = sweep(&leakingLoad);
  std::cout << "fault sweep of a leaking loader:\n" << report.findingsText();
  ASSERT_EQ(report.findings.size(), 1u) << report.findingsText();
  const Finding& finding = report.findings[0];
  EXPECT_EQ(finding.fault.function, "SetupDiGetClassDevsW");
  EXPECT_EQ(finding.fault.call, 1);
  EXPECT_FALSE(finding.fault.successCode);
  EXPECT_THAT(finding.problem, ::testing::StartsWith("ledger: leaked registry key"));
  EXPECT_THAT(finding.problem, ::testing::HasSubstr("DISPLAY\\DEL40A3"));
}

// As if the program began to call a platform function that the sweep's facts do not know yet:
// the stand-in counts it like any of its functions.
bool loadCallingANewFunction(std::vector<WindowsDisplay>& displays) {
  standin::machine().failures.enter("GetNewDisplayThingW");
  return loadDisplays(displays);
}

// One monitor device with its registry EDID and nothing else: a sweep of a few dozen runs.
const Bytes kOneEdid = Bytes(128, 0x2B);

void buildOneDeviceMachine() {
  standin::machine()
      .devices.addMonitor(u"DISPLAY\\ONE0001\\1&1&0&UID1")
      .setEdid(standin::RawBytes(kOneEdid.begin(), kOneEdid.end()));
}

TEST_F(FaultSweepTest, AFunctionItsFactsDoNotKnowFailsTheSweep) {
  const std::string name = "DISPLAY\\ONE0001\\1&1&0&UID1";
  const MachineAnswers answers{
      {name}, {{name, kOneEdid, {{EdidSource::Kind::Registry, {kOneEdid}, false, false}}}}, {}};
  const SweepSetup setup{buildOneDeviceMachine, &loadCallingANewFunction, directory_};
  const SweepReport report = runFaultSweep(setup, answers);
  EXPECT_THAT(report.unknownFunctions, ::testing::ElementsAre("GetNewDisplayThingW"));
  ASSERT_EQ(report.findings.size(), 1u) << report.findingsText();
  EXPECT_EQ(report.findings[0].fault.function, "GetNewDisplayThingW");
  EXPECT_THAT(report.findings[0].problem, ::testing::StartsWith("unknown to the sweep's facts"));
}

}  // namespace
}  // namespace TAV::test::sweep
