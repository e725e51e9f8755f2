#include "tests/app/sweep/sweep_expectations.h"

#include <algorithm>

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

// The record checks: the devices kept, in order, and the only EDIDs they may carry.
void checkRecords(const ParsedDump& clean, const ParsedDump& run, bool mayDropDevices,
                  const EdidSources& sources, std::vector<std::string>& problems) {
  std::size_t next = 0;  // the clean record to look at next
  for (const DumpRecord& record : run.records) {
    std::size_t at = next;
    while (at < clean.records.size() && clean.records[at].name != record.name) ++at;
    if (at == clean.records.size()) {
      problems.push_back("record " + record.name + " is not in the clean run, or out of its order");
      continue;
    }
    for (std::size_t lost = next; lost < at && !mayDropDevices; ++lost)
      problems.push_back("record " + clean.records[lost].name + " lost");
    next = at + 1;
    const Bytes& cleanEdid = clean.records[at].edid;
    if (record.edid == cleanEdid) continue;
    auto found = sources.find(record.name);
    const std::vector<EdidSource> none;
    const std::vector<EdidSource>& own = found != sources.end() ? found->second : none;
    // The dump shows the override, else the monitor's own EDID: WMI's when WMI read any of it for
    // the device, else the registry's, which a library's only lengthens, since a library display
    // is matched by that EDID. One fault fails one call, which reads one source: so only a device
    // without an override can lose its EDID altogether, and only one that has no registry EDID
    // or no WMI one, since a WMI reading of nothing leaves the registry's in place.
    const bool cut = std::any_of(own.begin(), own.end(), [&](const EdidSource& source) {
      return isCutOf(record.edid, source);
    });
    const auto has = [&](EdidSource::Kind kind) {
      return std::any_of(own.begin(), own.end(),
                         [&](const EdidSource& source) { return source.kind == kind; });
    };
    const bool keepsOne = has(EdidSource::Kind::Override) ||
                          (has(EdidSource::Kind::Registry) && has(EdidSource::Kind::Wmi));
    if (!cut || (record.edid.empty() && keepsOne)) {
      problems.push_back("record " + record.name + ": an EDID of " + describe(record.edid) +
                         " (clean run: " + describe(cleanEdid) + ") is no cut of one of its " +
                         std::to_string(own.size()) + " sources");
    }
  }
  for (std::size_t lost = next; lost < clean.records.size() && !mayDropDevices; ++lost)
    problems.push_back("record " + clean.records[lost].name + " lost");
}

void checkCommon(const RunOutcome& run, std::vector<std::string>& problems) {
  if (run.exitCode != 0) problems.push_back("exit code " + std::to_string(run.exitCode));
  if (!run.dump.error.empty()) problems.push_back("dump: " + run.dump.error);
  for (const std::string& problem : run.ledgerProblems) problems.push_back("ledger: " + problem);
  for (const std::string& misuse : run.comMisuse) problems.push_back("COM misuse: " + misuse);
  for (const std::string& violation : run.vendorViolations)
    problems.push_back("vendor library: " + violation);
  if (run.vendorBound) problems.push_back("a vendor binding, reference or initialisation is left");
  for (std::uint32_t mode : run.loadErrorModes) {
    if ((mode & SEM_FAILCRITICALERRORS) == 0) {
      problems.push_back("a library load where Windows may show its own error box");
      break;
    }
  }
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
    FunctionFacts f = facts(kVendorError);
    // The shutdown calls come after the dump is written.
    f.changesNothing =
        function.name == "ADL_Main_Control_Destroy" || function.name == "NvAPI_Unload";
    return f;
  }
  auto found = platformFacts().find(function.name);
  if (found != platformFacts().end()) return found->second;
  FunctionFacts unknown;
  unknown.failure = kFailsEverywhere;
  unknown.mayDropDevices = true;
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

std::vector<std::string> checkCleanRun(const RunOutcome& clean, const EdidSources& sources) {
  std::vector<std::string> problems;
  checkCommon(clean, problems);
  if (clean.dump.message) problems.push_back("the dump is the message " + *clean.dump.message);
  if (!clean.refusedReleases.empty()) problems.push_back("a release was refused");
  if (!clean.messageBoxes.empty())
    problems.push_back("a message box: " + narrow(clean.messageBoxes[0].text));
  if (clean.modulesLoaded != 0) problems.push_back("a vendor module is left loaded");
  for (const DumpRecord& record : clean.dump.records) {
    if (sources.count(record.name) == 0)
      problems.push_back("record " + record.name + " has no sources in the machine's description");
  }
  return problems;
}

std::vector<std::string> checkFaultRun(const RunOutcome& clean, const RunOutcome& run,
                                       const Fault& fault, const EdidSources& sources) {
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
  checkRecords(clean.dump, run.dump, !fault.successCode && facts.mayDropDevices, sources, problems);
  return problems;
}

}  // namespace TAV::test::sweep
