// The stand-in machine: one in-memory Windows that tests build up and inspect. The stand-in API
// functions (SetupAPI, the registry, user32, kernel32, COM and WMI) answer from it, count their
// calls, fail where a test asked them to, and account for every resource in the ledger.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/standin/devices.h"
#include "platform/standin/error_mode.h"
#include "platform/standin/failures.h"
#include "platform/standin/ledger.h"
#include "platform/standin/modules.h"
#include "platform/standin/threads.h"
#include "platform/standin/window_station.h"
#include "platform/standin/wmi.h"

namespace standin {

struct Machine {
  Devices devices;  // monitor devices and their registry data; adapters and their monitors
  Wmi wmi;          // WMI monitor instances; message boxes shown
  Modules modules;  // libraries that LoadLibraryW can load
  Failures failures;
  Ledger ledger;
  std::uint32_t lastError = 0;  // what GetLastError reports

  WindowStation station;  // the process's window station: visible unless a test says not
  ErrorMode errorMode;    // the process's error mode, and the mode each library load met
  Threads threads;        // the threads and events handed out, the clock, the exception filter
};

// The one machine of the process.
Machine& machine();

// Discards the machine and builds a new, empty one. Tests call it before each case; handles of
// the old machine must not be used afterwards.
void resetMachine();

}  // namespace standin
