#include "tests/app/sweep/fault_run.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/program.h"
#include "gpu/amd/adl_api.h"
#include "gpu/load_gpu_displays.h"
#include "gpu/nvidia/nv_api.h"
#include "platform/standin/machine.h"
#include "tests/app/sweep/sweep_expectations.h"
#include "tests/vendor/vendor_scenario.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace TAV::test::sweep {

namespace {

// A crash or a sanitizer report ends the whole test program: say first which fault was in
// flight. Written with write(), the one output a signal handler may use.
char inFlight[512] = "the clean run";

// Set on the first report so that a sanitizer's death callback and the abort signal that follows
// it print the note once.
volatile std::sig_atomic_t told = 0;

// Once: a sanitizer's report is followed by its abort.
void tellInFlight() {
  if (told != 0) return;
  told = 1;
  constexpr char kPrefix[] = "\nfault sweep: the run that ended the program: ";
  // The results of write are not used.
  [[maybe_unused]] ssize_t written = ::write(2, kPrefix, sizeof kPrefix - 1);
  written = ::write(2, inFlight, std::strlen(inFlight));
  written = ::write(2, "\n", 1);
}

extern "C" void onFatalSignal(int signal) {
  tellInFlight();
  // The default action is restored and the signal raised again, so the process still ends by the
  // original signal after the note.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void watchForCrashes() {
  // A function-local static, so the handlers are installed once however many runs follow.
  static const bool installed = [] {
    for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
      std::signal(signal, onFatalSignal);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(tellInFlight);
#endif
    return true;
  }();
  (void)installed;
}

void noteInFlight(const std::optional<Fault>& fault) {
  const std::string text = fault ? fault->text() : std::string("the clean run");
  // Long texts are cut at 511 characters, so the terminating null always fits.
  const std::size_t length = std::min(text.size(), sizeof inFlight - 1);
  std::memcpy(inFlight, text.data(), length);
  inFlight[length] = '\0';
}

void plan(const Fault& fault) {
  // A fault or hang takes the place of the failure code: origin and code are not used for it.
  if (fault.misbehaves != Misbehaves::No) {
    standin::vendor::Misbehaviour misbehaviour;
    misbehaviour.kind = fault.misbehaves == Misbehaves::Faults
                            ? standin::vendor::Misbehaviour::Kind::Fault
                            : standin::vendor::Misbehaviour::Kind::Hang;
    standin::vendor::scenario().misbehaviours[fault.function][fault.call] = misbehaviour;
  } else if (fault.origin == Origin::Vendor) {
    // A vendor status is narrowed to 32 bits as the scenario stores it; a platform failure goes to
    // the machine's failure table with the full code.
    standin::vendor::scenario().failures[fault.function][fault.call] =
        static_cast<std::int32_t>(fault.code);
  } else {
    standin::machine().failures.failCall(fault.function, fault.call, fault.code);
  }
  // MessageBoxW's first call fails with 0.
  if (fault.messageBoxFails) standin::machine().failures.failCall("MessageBoxW", 1, 0);
  if (fault.terminationRefused)
    standin::machine().failures.failCall("TerminateProcess", 1,
                                         factsOf({"TerminateProcess"}).failure);
  switch (fault.station) {
    case Station::Visible:
      break;
    case Station::Hidden:
      // No flags: the station is one nobody sees.
      standin::machine().station.flags = 0;
      break;
    case Station::StationUnknown:
      standin::machine().failures.failCall("GetProcessWindowStation", 1,
                                           factsOf({"GetProcessWindowStation"}).failure);
      break;
    case Station::VisibleUnknown:
      standin::machine().failures.failCall("GetUserObjectInformationW", 1,
                                           factsOf({"GetUserObjectInformationW"}).failure);
      break;
  }
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string Fault::text() const {
  std::ostringstream out;
  out << function << " call " << call;
  if (misbehaves == Misbehaves::Faults) {
    out << " faults";
  } else if (misbehaves == Misbehaves::Hangs) {
    out << " hangs";
  } else {
    out << (successCode ? " succeeds with " : " fails with ");
  }
  // A misbehaving call prints no code. Codes outside 0 to 0xFFFF print as unsigned hex, so -1
  // gives "0xFFFFFFFF", while 5 prints as "5".
  if (misbehaves != Misbehaves::No) {
  } else if (code < 0 || code > 0xFFFF) {
    out << "0x" << std::hex << std::uppercase << static_cast<std::uint32_t>(code);
  } else {
    out << code;
  }
  if (messageBoxFails) out << ", and MessageBoxW fails";
  if (terminationRefused) out << ", and TerminateProcess fails";
  switch (station) {
    case Station::Visible:
      break;
    case Station::Hidden:
      out << ", on a window station nobody sees";
      break;
    case Station::StationUnknown:
      out << ", and GetProcessWindowStation fails";
      break;
    case Station::VisibleUnknown:
      out << ", and GetUserObjectInformationW fails";
      break;
  }
  return out.str();
}

RunOutcome runOnce(const SweepSetup& setup, const std::optional<Fault>& fault) {
  watchForCrashes();
  noteInFlight(fault);
  // Everything is reset before setup builds, and plan comes after building. A builder that resets
  // the vendor libraries with its own scenario, as the rich machine does, would otherwise erase
  // the injected vendor failures.
  standin::resetMachine();
  standin::vendor::reset();
  forgetGpuLibraries();
  setup.buildMachine();
  if (fault) plan(*fault);

  const std::filesystem::path path = setup.workDirectory / kDumpFileName;
  // An earlier run's dump is removed, so a run that writes none reads as empty text, which
  // parseDump reports as an empty dump.
  std::filesystem::remove(path);
  RunOutcome outcome;
  outcome.exitCode = runProgram(path.string().c_str(), setup.loader);
  outcome.dumpText = fileText(path);
  outcome.dump = parseDump(outcome.dumpText);

  standin::Machine& machine = standin::machine();
  // Read after the program returns, so the ledger holds what the run left unreleased.
  outcome.ledgerProblems = machine.ledger.problemsBesidesRefused();
  outcome.refusedReleases = machine.ledger.refusals();
  outcome.messageBoxes = machine.wmi.messageBoxes;
  outcome.comMisuse = machine.wmi.misuse;
  outcome.vendorViolations = standin::vendor::log().violations;
  outcome.loadErrorModes = machine.errorMode.atLoads;
  outcome.modulesLoaded = machine.ledger.outstanding(standin::Resource::Module);
  outcome.amdLeft =
      adlApi() != nullptr || adlApiReferences() != 0 || standin::vendor::adlInitialised();
  outcome.nvidiaLeft =
      nvApi() != nullptr || nvApiReferences() != 0 || standin::vendor::nvInitialised();
  outcome.vendorBound = outcome.amdLeft || outcome.nvidiaLeft;
  outcome.amdAbandoned = adlAbandoned();
  outcome.nvidiaAbandoned = nvApiAbandoned();
  outcome.terminatedWith = machine.threads.terminatedWith;
  for (DWORD code : machine.threads.crashes)
    outcome.threadProblems.push_back("an exception ended the process: " + std::to_string(code));
  for (const std::string& misuse : machine.threads.misuse) outcome.threadProblems.push_back(misuse);
  outcome.milliseconds = machine.threads.clock;
  // Only platform faults have a subject; vendor faults and the clean run leave it empty.
  if (fault && fault->origin == Origin::Platform)
    outcome.faultSubject = machine.failures.subjectOf(fault->function, fault->call);
  // Keyed by name and origin, so a name under both origins gives two entries. These counts are
  // what the sweep walks to choose each later fault.
  for (const auto& [name, count] : machine.failures.counts())
    outcome.calls[{name, Origin::Platform}] = count;
  for (const auto& [name, count] : standin::vendor::log().calls)
    outcome.calls[{name, Origin::Vendor}] = count;
  return outcome;
}

}  // namespace TAV::test::sweep
