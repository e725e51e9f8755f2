#include "tests/app/sweep/sweep_expectations.h"

#include <algorithm>
#include <set>

#include "gpu/library_guard.h"
#include "platform/standin/ledger.h"
#include "platform/win32.h"

namespace TAV::test::sweep {

namespace {

// The status every vendor entry point fails with: ADL_ERR and NVAPI_ERROR are both -1, and only
// 0 counts as success for either library.
constexpr std::int64_t kVendorError = -1;
// A code that fails under every convention (HRESULT, LSTATUS, last error, vendor status):
// E_ACCESSDENIED, for functions the facts below do not know yet.
constexpr std::int64_t kFailsEverywhere = static_cast<std::int32_t>(0x80070005);
// What void functions, allocators and counts "fail with": the stand-in only needs a plan.
constexpr std::int64_t kPlanned = E_FAIL;
constexpr DWORD kNotEnoughMemory = 8;                                 // ERROR_NOT_ENOUGH_MEMORY
constexpr HRESULT kArrayIsLocked = static_cast<HRESULT>(0x8002000D);  // DISP_E_ARRAYISLOCKED

FunctionFacts facts(std::int64_t failure) {
  FunctionFacts f;
  f.known = true;
  f.failure = failure;
  return f;
}

FunctionFacts withSuccess(FunctionFacts f, std::int64_t success) {
  f.success = success;
  return f;
}

FunctionFacts dropping(FunctionFacts f) {
  f.mayDropDevices = true;
  return f;
}

FunctionFacts closing(FunctionFacts f, Closes closes) {
  f.closes = closes;
  f.changesNothing = true;
  return f;
}

// Every platform function the program is known to call, with how it fails. A WMI method may
// answer with a success status other than WBEM_S_NO_ERROR, which the reader must take as success.
const std::map<std::string, FunctionFacts>& platformFacts() {
  static const std::map<std::string, FunctionFacts> table = [] {
    std::map<std::string, FunctionFacts> t;
    // SetupAPI: FALSE or INVALID_HANDLE_VALUE, and the last error.
    t["SetupDiGetClassDevsW"] = dropping(facts(kNotEnoughMemory));
    t["SetupDiGetClassDevsW"].failsTheLoadAtCall = 1;  // the monitor class set
    t["SetupDiEnumDeviceInfo"] = dropping(facts(ERROR_NO_MORE_ITEMS));
    t["SetupDiGetDeviceInstanceIdW"] = dropping(facts(ERROR_INVALID_PARAMETER));
    t["SetupDiGetDevicePropertyW"] = facts(ERROR_NOT_FOUND);
    t["SetupDiOpenDevRegKey"] = dropping(facts(ERROR_KEY_DOES_NOT_EXIST));
    t["SetupDiDestroyDeviceInfoList"] = closing(facts(ERROR_INVALID_HANDLE), Closes::Always);
    // A last error other than the one the call left.
    t["GetLastError"] = dropping(facts(kNotEnoughMemory));
    // The registry: an LSTATUS. Losing an override can cost a device that is not present.
    t["RegOpenKeyExW"] = dropping(facts(ERROR_ACCESS_DENIED));
    t["RegQueryValueExW"] = dropping(facts(ERROR_ACCESS_DENIED));
    t["RegEnumValueW"] = facts(ERROR_MORE_DATA);
    t["RegCloseKey"] = closing(facts(ERROR_INVALID_HANDLE), Closes::Always);
    t["EnumDisplayDevicesW"] = facts(ERROR_INVALID_PARAMETER);
    // The module loader: null or FALSE, and the last error.
    // Limiting the search to the system folder, where the libraries are anyway: when it cannot
    // be done, the run is the clean one.
    t["GetModuleHandleW"] = facts(ERROR_MOD_NOT_FOUND);
    t["GetModuleHandleW"].changesNothing = true;
    t["SetDefaultDllDirectories"] = facts(ERROR_INVALID_PARAMETER);
    t["SetDefaultDllDirectories"].changesNothing = true;
    t["GetSystemDirectoryW"] = facts(kNotEnoughMemory);  // 0: that library is not loaded
    t["LoadLibraryW"] = facts(ERROR_MOD_NOT_FOUND);
    t["GetProcAddress"] = facts(ERROR_PROC_NOT_FOUND);
    t["FreeLibrary"] = closing(facts(ERROR_INVALID_HANDLE), Closes::Always);
    t["MessageBoxW"] = facts(0);  // returns 0
    // The guard around the graphics libraries: without a thread or an event the library's step
    // runs on the calling thread, as before the guard; a lost signal or a failed wait costs a
    // wait to the limit, after which the step is found finished and taken. Null or FALSE or
    // WAIT_FAILED, and the last error. Sleep, GetCurrentThreadId, GetCurrentProcess,
    // SetUnhandledExceptionFilter and RaiseException cannot fail and count no call.
    // TerminateProcess is called only when a library was abandoned (swept with those runs).
    for (const char* function :
         {"CreateThread", "CreateEventW", "SetEvent", "WaitForSingleObject"}) {
      t[function] = facts(kNotEnoughMemory);
      t[function].changesNothing = true;
    }
    t["CloseHandle"] = closing(facts(ERROR_INVALID_HANDLE), Closes::Always);
    t["TerminateProcess"] = facts(ERROR_ACCESS_DENIED);
    t["TerminateProcess"].changesNothing = true;
    // Asked only before a box, so the clean run never calls them: the sweep fails them in every
    // run that shows a box (Station). Null or FALSE, and the last error. SetErrorMode and
    // GetErrorMode cannot fail; the stand-in counts them apart, and every run's library loads
    // are checked for the mode instead.
    t["GetProcessWindowStation"] = facts(ERROR_ACCESS_DENIED);
    t["GetUserObjectInformationW"] = facts(ERROR_ACCESS_DENIED);
    // COM: an HRESULT. CoInitializeEx answers S_FALSE when the thread had joined already.
    t["CoInitializeEx"] = withSuccess(facts(RPC_E_CHANGED_MODE), S_FALSE);
    t["CoInitializeSecurity"] = withSuccess(facts(RPC_E_TOO_LATE), S_FALSE);
    t["CoCreateInstance"] = withSuccess(facts(REGDB_E_CLASSNOTREG), S_FALSE);
    t["CoSetProxyBlanket"] = withSuccess(facts(E_INVALIDARG), S_FALSE);
    // Void: the thread stays initialised, the string allocated.
    t["CoUninitialize"] = closing(facts(kPlanned), Closes::Always);
    t["SysFreeString"] = closing(facts(kPlanned), Closes::Always);
    t["SysAllocString"] = facts(kPlanned);  // null: out of memory
    t["VariantClear"] = closing(facts(kArrayIsLocked), Closes::WhenHeld);
    t["SafeArrayGetDim"] = facts(kPlanned);       // 0
    t["SafeArrayGetElemsize"] = facts(kPlanned);  // 0
    t["SafeArrayGetLBound"] = facts(DISP_E_BADINDEX);
    t["SafeArrayGetUBound"] = facts(DISP_E_BADINDEX);
    for (const char* method :
         {"IWbemLocator::ConnectServer", "IWbemServices::GetObject", "IWbemServices::ExecQuery",
          "IWbemServices::ExecMethod", "IWbemClassObject::GetMethod",
          "IWbemClassObject::SpawnInstance", "IWbemClassObject::Get(__Path)",
          "IWbemClassObject::Get(InstanceName)", "IWbemClassObject::Get(BlockContent)",
          "IWbemClassObject::Put(BlockId)", "IEnumWbemClassObject::Next"}) {
      t[method] = withSuccess(facts(WBEM_E_FAILED), WBEM_S_FALSE);
    }
    t["IEnumWbemClassObject::Next"].successEndsEnumeration = true;
    return t;
  }();
  return table;
}

// The reader's message for each WMI step that shows one when it fails.
const std::map<std::string, std::u16string>& stepMessages() {
  static const std::map<std::string, std::u16string> table = {
      {"CoInitializeEx", u"CoInitializeEx failed."},
      {"CoInitializeSecurity", u"CoInitializeSecurity failed."},
      {"CoCreateInstance", u"CoCreateInstance failed."},
      {"IWbemLocator::ConnectServer", u"IWbemLocator::ConnectServer(\"ROOT\\WMI\") failed."},
      {"CoSetProxyBlanket", u"CoSetProxyBlanket failed."},
      {"IWbemServices::GetObject",
       u"IWbemServices::GetObjectW(\"WmiMonitorDescriptorMethods\") failed."},
      {"IWbemClassObject::GetMethod",
       u"WmiMonitorDescriptorMethods::GetMethod(\"WmiGetMonitorRawEEdidV1Block\") failed."},
      {"IWbemClassObject::SpawnInstance", u"WmiGetMonitorRawEEdidV1Block::SpawnInstance failed."},
      {"IWbemServices::ExecQuery",
       u"IWbemServices::ExecQuery(\"SELECT * FROM WmiMonitorDescriptorMethods\") failed."},
      {"IEnumWbemClassObject::Next", u"IEnumWbemClassObject::Next failed."},
      {"IWbemClassObject::Get(__Path)", u"IWbemClassObject::Get(\"__Path\") failed."},
      {"IWbemClassObject::Get(InstanceName)", u"IWbemClassObject::Get(\"InstanceName\") failed."},
      {"IWbemClassObject::Put(BlockId)", u"WmiGetMonitorRawEEdidV1Block::Put(\"BlockId\") failed."},
      {"IWbemClassObject::Get(BlockContent)",
       u"WmiGetMonitorRawEEdidV1Block::Get(\"BlockContent\") failed."},
  };
  return table;
}

// The strings the reader allocates, in order, and the step that first hands each to WMI: a null
// string (out of memory) makes that step fail. The method name goes to GetMethod before any
// ExecMethod, and the query language and query both to ExecQuery.
constexpr const char* kStringUsers[] = {
    "IWbemLocator::ConnectServer",  // "ROOT\WMI"
    "IWbemServices::GetObject",     // "WmiMonitorDescriptorMethods"
    "IWbemClassObject::GetMethod",  // "WmiGetMonitorRawEEdidV1Block"
    "IWbemServices::ExecQuery",     // "WQL"
    "IWbemServices::ExecQuery",     // "SELECT * FROM WmiMonitorDescriptorMethods"
};

std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) out += unit < 0x80 ? static_cast<char>(unit) : '?';
  return out;
}

std::string describe(const Bytes& edid) { return std::to_string(edid.size()) + " bytes"; }

bool hasAt(const Bytes& edid, std::size_t at, const Bytes& piece) {
  return at + piece.size() <= edid.size() &&
         std::equal(piece.begin(), piece.end(), edid.begin() + static_cast<std::ptrdiff_t>(at));
}

bool zerosAt(const Bytes& edid, std::size_t at, std::size_t length) {
  return at + length <= edid.size() &&
         std::all_of(edid.begin() + static_cast<std::ptrdiff_t>(at),
                     edid.begin() + static_cast<std::ptrdiff_t>(at + length),
                     [](std::uint8_t b) { return b == 0; });
}

// Whether edid[at..] is made of the source's pieces from `piece` on, cut as the source allows.
bool cutFrom(const Bytes& edid, std::size_t at, std::size_t piece, const EdidSource& source) {
  if (at == edid.size()) return true;  // the pieces left are cut off
  if (piece == source.pieces.size()) return false;
  const Bytes& bytes = source.pieces[piece];
  if (bytes.empty()) return cutFrom(edid, at, piece + 1, source);
  if (hasAt(edid, at, bytes) && cutFrom(edid, at + bytes.size(), piece + 1, source)) return true;
  // Zero-filled only where a later piece was read: more bytes must follow.
  if (source.piecesMayZero && piece > 0 && zerosAt(edid, at, bytes.size()) &&
      at + bytes.size() < edid.size() && cutFrom(edid, at + bytes.size(), piece + 1, source)) {
    return true;
  }
  return source.piecesMaySkip && cutFrom(edid, at, piece + 1, source);
}

// The device's override, or null when none is installed.
const EdidSource* overrideOf(const ExpectedRecord& expected) {
  auto found = std::find_if(
      expected.sources.begin(), expected.sources.end(),
      [](const EdidSource& source) { return source.kind == EdidSource::Kind::Override; });
  return found != expected.sources.end() ? &*found : nullptr;
}

// Why `edid` may not stand in `expected`'s record under a fault of this reach; empty when it may.
std::string edidProblem(const Bytes& edid, const ExpectedRecord& expected, const Reach& reach) {
  if (edid == expected.edid) return {};
  const std::string shown =
      "an EDID of " + describe(edid) + " where the machine's answer is " + describe(expected.edid);
  if (!reach.reaches(expected.name)) return shown + ", under a fault that cannot reach the device";
  const EdidSource* installed = overrideOf(expected);
  const bool overridden = installed != nullptr;
  if (overridden && reach.overrideOf != expected.name)
    return shown + " (its override), under a fault that cannot reach the override";
  if (overridden && !reach.overrideMayGo && (edid.empty() || !isCutOf(edid, *installed)))
    return shown + " (its override), and it is no cut of it, under a fault after its block 0";
  const bool cut = std::any_of(expected.sources.begin(), expected.sources.end(),
                               [&](const EdidSource& source) { return isCutOf(edid, source); });
  // One fault fails one call, which reads one source: only a device without an override can
  // lose its EDID altogether, and only one that has no registry EDID or no WMI one, since a WMI
  // reading of nothing leaves the registry's in place.
  const auto has = [&](EdidSource::Kind kind) {
    return std::any_of(expected.sources.begin(), expected.sources.end(),
                       [&](const EdidSource& source) { return source.kind == kind; });
  };
  const bool keepsOne =
      overridden || (has(EdidSource::Kind::Registry) && has(EdidSource::Kind::Wmi));
  if (!cut || (edid.empty() && keepsOne)) {
    return shown + ", and it is no cut of one of the device's " +
           std::to_string(expected.sources.size()) + " sources";
  }
  return {};
}

// The records against the answers: the devices kept, in order, and the only EDIDs they may carry.
void checkRecords(const ParsedDump& run, bool mayDropDevices, const Reach& reach,
                  const MachineAnswers& answers, std::vector<std::string>& problems) {
  const std::vector<ExpectedRecord>& expected = answers.records;
  auto lose = [&](const ExpectedRecord& record) {
    if (!mayDropDevices) {
      problems.push_back("record " + record.name + " lost");
    } else if (!reach.reaches(record.name)) {
      problems.push_back("record " + record.name + " lost to a fault that cannot reach it");
    }
  };
  std::size_t next = 0;  // the answer to look at next
  for (const DumpRecord& record : run.records) {
    std::size_t at = next;
    while (at < expected.size() && expected[at].name != record.name) ++at;
    if (at == expected.size()) {
      problems.push_back("record " + record.name +
                         " is not among the machine's answers, or out of their order");
      continue;
    }
    for (std::size_t lost = next; lost < at; ++lost) lose(expected[lost]);
    next = at + 1;
    const std::string problem = edidProblem(record.edid, expected[at], reach);
    if (!problem.empty()) problems.push_back("record " + record.name + ": " + problem);
  }
  for (std::size_t lost = next; lost < expected.size(); ++lost) lose(expected[lost]);
}

std::string upperAscii(const std::u16string& text) {
  std::string out = narrow(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// What every run must keep, whatever failed: exit code 0 and a dump in its layout, no misuse of
// COM, the vendor libraries or the threads, library loads with Windows' boxes kept away.
void checkEveryRun(const RunOutcome& run, std::vector<std::string>& problems) {
  if (run.exitCode != 0) problems.push_back("exit code " + std::to_string(run.exitCode));
  if (!run.dump.error.empty()) problems.push_back("dump: " + run.dump.error);
  for (const std::string& misuse : run.comMisuse) problems.push_back("COM misuse: " + misuse);
  for (const std::string& violation : run.vendorViolations)
    problems.push_back("vendor library: " + violation);
  for (const std::string& problem : run.threadProblems) problems.push_back("threads: " + problem);
  for (std::uint32_t mode : run.loadErrorModes) {
    if ((mode & SEM_FAILCRITICALERRORS) == 0) {
      problems.push_back("a library load where Windows may show its own error box");
      break;
    }
  }
}

void checkCommon(const RunOutcome& run, std::vector<std::string>& problems) {
  checkEveryRun(run, problems);
  for (const std::string& problem : run.ledgerProblems) problems.push_back("ledger: " + problem);
  if (run.vendorBound) problems.push_back("a vendor binding, reference or initialisation is left");
  if (run.amdAbandoned || run.nvidiaAbandoned) problems.push_back("a library was abandoned");
  if (run.terminatedWith) problems.push_back("the process ended through TerminateProcess");
}

// A vendor call that faulted or hung: its library alone is abandoned (checkFaultRun's header).
std::vector<std::string> checkMisbehavingRun(const RunOutcome& clean, const RunOutcome& run,
                                             const Fault& fault, const MachineAnswers& answers) {
  std::vector<std::string> problems;
  checkEveryRun(run, problems);
  const bool amd = fault.function.rfind("ADL_", 0) == 0;
  const std::string library = amd ? "AMD" : "NVIDIA";
  if (!(amd ? run.amdAbandoned : run.nvidiaAbandoned))
    problems.push_back("the " + library + " library was not abandoned");
  if (amd ? run.nvidiaAbandoned : run.amdAbandoned)
    problems.push_back("the other library was abandoned too");
  if (amd ? run.nvidiaLeft : run.amdLeft)
    problems.push_back("the other library's binding, reference or initialisation is left");
  if (fault.terminationRefused) {
    auto terminations = run.calls.find({"TerminateProcess", Origin::Platform});
    if (terminations == run.calls.end() || terminations->second != 1 || run.terminatedWith)
      problems.push_back("TerminateProcess was not tried once");
  } else if (run.terminatedWith != std::optional<std::uint32_t>(0)) {
    problems.push_back("the process did not end through TerminateProcess with exit code 0");
  }
  if (fault.misbehaves == Misbehaves::Faults && run.milliseconds != 0)
    problems.push_back("a fault took " + std::to_string(run.milliseconds) + " ms");
  if (run.milliseconds > kLibraryStepLimitMs)
    problems.push_back("the run took " + std::to_string(run.milliseconds) + " ms of the limit");
  if (!run.messageBoxes.empty()) problems.push_back("a message box");
  if (!run.refusedReleases.empty()) problems.push_back("a release was refused");

  // Never shut down nor freed; nothing else left open but the parked step's event.
  const std::string shutdown = amd ? "ADL_Main_Control_Destroy" : "NvAPI_Unload";
  const bool inShutdown = fault.function == shutdown;
  auto called = run.calls.find({shutdown, Origin::Vendor});
  const int shutdowns = called == run.calls.end() ? 0 : called->second;
  if (shutdowns != (inShutdown ? 1 : 0))
    problems.push_back(shutdown + " called " + std::to_string(shutdowns) + " times");
  const std::string file = amd ? "atiadlxx.dll)" : "nvapi.dll)";
  int modules = 0;
  int events = 0;
  for (const std::string& problem : run.ledgerProblems) {
    const bool module = problem.rfind("leaked module", 0) == 0 &&
                        problem.compare(problem.size() - file.size(), file.size(), file) == 0;
    const bool event = problem.rfind("leaked kernel object", 0) == 0 &&
                       problem.find("(event)") != std::string::npos;
    modules += module;
    events += event;
    if (!module && !event) problems.push_back("ledger: " + problem);
  }
  if (modules != 1)
    problems.push_back(std::to_string(modules) + " " + library + " modules left loaded");
  if (events != 1) problems.push_back(std::to_string(events) + " events left open");

  if (inShutdown) {
    if (run.dumpText != clean.dumpText) problems.push_back("the dump differs from the clean run's");
    return problems;
  }
  const std::vector<ExpectedRecord>& expected = answers.withoutLibrary.at(library);
  if (run.dump.message) problems.push_back("the dump is the message " + *run.dump.message);
  if (run.dump.records.size() != expected.size())
    problems.push_back(std::to_string(run.dump.records.size()) + " records where " +
                       std::to_string(expected.size()) + " are due without " + library);
  for (std::size_t i = 0; i < std::min(run.dump.records.size(), expected.size()); ++i) {
    if (run.dump.records[i].name != expected[i].name ||
        run.dump.records[i].edid != expected[i].edid)
      problems.push_back("record " + run.dump.records[i].name + " (" +
                         describe(run.dump.records[i].edid) + ") where " + expected[i].name + " (" +
                         describe(expected[i].edid) + ") is due without " + library);
  }
  return problems;
}

int refusedModules(const RunOutcome& run) {
  const std::string module = std::string(standin::resourceName(standin::Resource::Module)) + " ";
  return static_cast<int>(std::count_if(
      run.refusedReleases.begin(), run.refusedReleases.end(),
      [&](const std::string& line) { return line.compare(0, module.size(), module) == 0; }));
}

}  // namespace

FunctionFacts factsOf(const FunctionKey& function) {
  if (function.origin == Origin::Vendor) {
    // Every entry point the program calls fails with the library's error status; the shutdown
    // calls come after the dump is written.
    static const std::set<std::string> kEntryPoints = {
        "ADL_Main_Control_Create",
        "ADL_Adapter_NumberOfAdapters_Get",
        "ADL_Adapter_AdapterInfo_Get",
        "ADL_Display_NumberOfDisplays_Get",
        "ADL_Display_DisplayInfo_Get",
        "ADL_Adapter_Active_Get",
        "ADL_Display_EdidData_Get",
        "ADL_Main_Control_Destroy",
        "nvapi_QueryInterface",
        "NvAPI_Initialize",
        "NvAPI_EnumPhysicalGPUs",
        "NvAPI_EnumNvidiaDisplayHandle",
        "NvAPI_GetAssociatedNvidiaDisplayName",
        "NvAPI_DISP_GetDisplayIdByDisplayName",
        "NvAPI_GPU_GetConnectedDisplayIds",
        "NvAPI_SYS_GetGpuAndOutputIdFromDisplayId",
        "NvAPI_GPU_GetEDID",
        "NvAPI_Unload",
    };
    FunctionFacts f = facts(kVendorError);
    f.known = kEntryPoints.count(function.name) != 0;
    f.changesNothing =
        function.name == "ADL_Main_Control_Destroy" || function.name == "NvAPI_Unload";
    return f;
  }
  auto found = platformFacts().find(function.name);
  if (found != platformFacts().end()) return found->second;
  FunctionFacts unknown;
  unknown.failure = kFailsEverywhere;
  return unknown;
}

std::optional<std::u16string> expectedBox(const Fault& fault) {
  if (fault.successCode || fault.messageBoxFails || fault.origin != Origin::Platform) return {};
  // Nobody could click it there; where the station cannot be learnt, the box shows.
  if (fault.station == Station::Hidden) return {};
  std::string step = fault.function;
  if (step == "SysAllocString") {
    if (fault.call < 1 || fault.call > static_cast<int>(std::size(kStringUsers))) return {};
    step = kStringUsers[fault.call - 1];
  }
  auto found = stepMessages().find(step);
  if (found == stepMessages().end()) return {};
  return found->second;
}

bool isCutOf(const Bytes& edid, const EdidSource& source) { return cutFrom(edid, 0, 0, source); }

bool Reach::reaches(const std::string& device) const {
  return everyDevice || std::find(devices.begin(), devices.end(), device) != devices.end();
}

Reach reachOf(const std::string& function, const standin::CallSubject& subject,
              const MachineAnswers& answers) {
  Reach reach;
  if (subject.path.empty()) return reach;
  reach.everyDevice = false;
  const std::string path = upperAscii(subject.path);
  auto of = std::find_if(answers.devices.begin(), answers.devices.end(), [&](const std::string& d) {
    return path == d || path.compare(0, d.size() + 1, d + "\\") == 0;
  });
  if (of == answers.devices.end()) return reach;  // no device of the machine: reaches none
  reach.devices.push_back(*of);
  if (subject.wholeClass) reach.devices.insert(reach.devices.end(), of + 1, answers.devices.end());
  const std::string overrideKey = *of + "\\DEVICE PARAMETERS\\EDID_OVERRIDE";
  if (path.compare(0, overrideKey.size(), overrideKey) == 0) {
    reach.overrideOf = *of;
    reach.overrideMayGo = (function == "RegOpenKeyExW" && path == overrideKey) ||
                          (function == "RegQueryValueExW" && path == overrideKey + "\\0");
  }
  return reach;
}

std::vector<std::string> checkCleanRun(const RunOutcome& clean, const MachineAnswers& answers) {
  std::vector<std::string> problems;
  checkCommon(clean, problems);
  if (clean.dump.message) problems.push_back("the dump is the message " + *clean.dump.message);
  if (!clean.refusedReleases.empty()) problems.push_back("a release was refused");
  if (!clean.messageBoxes.empty())
    problems.push_back("a message box: " + narrow(clean.messageBoxes[0].text));
  if (clean.modulesLoaded != 0) problems.push_back("a vendor module is left loaded");
  // No fault reaches anything: every answer, in order, with exactly its EDID.
  Reach none;
  none.everyDevice = false;
  checkRecords(clean.dump, false, none, answers, problems);
  return problems;
}

std::vector<std::string> checkFaultRun(const RunOutcome& clean, const RunOutcome& run,
                                       const Fault& fault, const MachineAnswers& answers) {
  if (fault.misbehaves != Misbehaves::No) return checkMisbehavingRun(clean, run, fault, answers);
  std::vector<std::string> problems;
  checkCommon(run, problems);
  const FunctionFacts facts = factsOf({fault.function, fault.origin});

  // Only the handle whose close failed stays open, and the program neither retried nor closed
  // it again (the ledger reports those as problems).
  const std::size_t refused = run.refusedReleases.size();
  const bool closeFails = !fault.successCode && facts.closes != Closes::Nothing;
  if (closeFails && facts.closes == Closes::Always && refused != 1) {
    problems.push_back(std::to_string(refused) + " handles left open where the failed close " +
                       "leaves one");
  } else if (refused > (closeFails ? 1u : 0u)) {
    problems.push_back(std::to_string(refused) + " handles left open by failed closes");
  }
  if (run.modulesLoaded != refusedModules(run)) {
    problems.push_back(std::to_string(run.modulesLoaded) +
                       " vendor modules left loaded, beside any whose FreeLibrary failed");
  }

  const std::optional<std::u16string> box = expectedBox(fault);
  if (run.messageBoxes.size() != (box ? 1u : 0u)) {
    problems.push_back(std::to_string(run.messageBoxes.size()) + " message boxes where " +
                       (box ? "one (" + narrow(*box) + ")" : std::string("none")) + " was due");
  }
  for (const standin::MessageBoxShown& shown : run.messageBoxes) {
    if (box && (shown.text != *box || shown.caption != u"Error" ||
                shown.style != (MB_OK | MB_ICONERROR) || shown.owner != nullptr)) {
      problems.push_back("message box \"" + narrow(shown.text) + "\" (caption \"" +
                         narrow(shown.caption) + "\") where \"" + narrow(*box) + "\" was due");
    }
  }

  const bool loadFails = !fault.successCode && facts.failsTheLoadAtCall == fault.call;
  const bool saysLoadFailed = run.dump.message == std::string("Failed to load displays.");
  if (loadFails != saysLoadFailed) {
    problems.push_back(loadFails ? "the dump does not say that loading failed"
                                 : "the dump says that loading failed");
  }
  if (loadFails) return problems;

  const bool plainSuccess = fault.successCode && !facts.successEndsEnumeration;
  if (plainSuccess || (!fault.successCode && facts.changesNothing)) {
    if (run.dumpText != clean.dumpText) problems.push_back("the dump differs from the clean run's");
    return problems;
  }
  checkRecords(run.dump, !fault.successCode && facts.mayDropDevices,
               reachOf(fault.function, run.faultSubject, answers), answers, problems);
  return problems;
}

}  // namespace TAV::test::sweep
