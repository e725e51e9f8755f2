// One run of the whole program on a freshly built stand-in machine, with at most one injected
// fault, and everything the run left behind: the dump, the ledger, the message boxes, the vendor
// libraries' state and the number of calls of every platform and vendor function.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/dump_driver.h"
#include "platform/standin/failures.h"
#include "platform/standin/wmi.h"
#include "tests/app/sweep/dump_records.h"

namespace TAV::test::sweep {

// Where a function lives: the stand-in Windows, or a stand-in vendor library.
enum class Origin { Platform, Vendor };

// The process's window station in a fault run, and whether the WMI reader can learn it before
// its box.
enum class Station {
  Visible,         // an interactive session's: the box shows
  Hidden,          // a service's or an unattended task's: nobody could see the box
  StationUnknown,  // GetProcessWindowStation fails
  VisibleUnknown,  // GetUserObjectInformationW fails
};

// What a vendor call does in place of answering: fail with a status, or misbehave (the sweep's
// fault and hang kinds).
enum class Misbehaves { No, Faults, Hangs };

// The function and call that a run makes fail, and how.
struct Fault {
  std::string function;
  Origin origin = Origin::Platform;
  int call = 0;                  // 1-based, as the stand-ins count
  std::int64_t code = 0;         // what the call reports
  bool successCode = false;      // a success code other than the plain one: the call still succeeds
  bool messageBoxFails = false;  // MessageBoxW's first call fails as well
  Station station = Station::Visible;
  Misbehaves misbehaves = Misbehaves::No;  // a vendor call faults or hangs instead of failing
  bool terminationRefused = false;         // TerminateProcess fails as well

  std::string text() const;  // e.g. "RegQueryValueExW call 3 fails (5)"
};

// What the sweep runs: the machine, the loader the dump driver is given, and where the dump goes.
struct SweepSetup {
  // Builds the machine and the vendor libraries' scenario on a fresh machine and fresh libraries,
  // and installs the libraries.
  std::function<void()> buildMachine;
  DisplayLoader loader = nullptr;
  std::filesystem::path workDirectory;  // the dump is written here
};

struct FunctionKey {
  std::string name;
  Origin origin = Origin::Platform;
  bool operator<(const FunctionKey& other) const {
    return origin != other.origin ? origin < other.origin : name < other.name;
  }
};

struct RunOutcome {
  int exitCode = 0;
  std::string dumpText;
  ParsedDump dump;
  std::vector<std::string> ledgerProblems;   // besides handles whose close was made to fail
  std::vector<std::string> refusedReleases;  // the handles whose close was made to fail
  std::vector<standin::MessageBoxShown> messageBoxes;
  std::vector<std::string> comMisuse;
  std::vector<std::string> vendorViolations;
  std::vector<std::uint32_t> loadErrorModes;  // the process's error mode at each LoadLibraryW
  int modulesLoaded = 0;      // loads not freed: the program loads nothing but vendor libraries
  bool vendorBound = false;   // a binding, a reference or an initialised library left behind
  bool amdLeft = false;       // the same, of AMD's library alone
  bool nvidiaLeft = false;    // of NVIDIA's
  bool amdAbandoned = false;  // the guard gave up on AMD's library
  bool nvidiaAbandoned = false;
  std::optional<std::uint32_t> terminatedWith;  // TerminateProcess's exit code, if called
  std::vector<std::string> threadProblems;      // crashes, and misuse of threads and events
  std::uint64_t milliseconds = 0;               // the stand-in's clock at the end
  std::map<FunctionKey, int> calls;
  // What the failing call concerned, as the stand-in saw it (empty for a call about no single
  // device, a vendor call and the clean run).
  standin::CallSubject faultSubject;
};

// Runs the program (runProgram, as the entry point does) once on a fresh machine built by
// `setup`, with `fault` injected if given.
RunOutcome runOnce(const SweepSetup& setup, const std::optional<Fault>& fault);

}  // namespace TAV::test::sweep
