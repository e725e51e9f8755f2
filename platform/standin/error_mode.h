// The process's error mode (kernel32), written from the public documentation on
// learn.microsoft.com: "SetErrorMode", "GetErrorMode". Windows raises its own error boxes (a
// damaged or wrong-architecture library, a drive with no media) during a load unless the mode
// holds SEM_FAILCRITICALERRORS.
//
// Neither function can fail, so neither goes through machine().failures (like SetLastError); the
// mode and the calls live in standin::machine().errorMode, where LoadLibraryW also notes the mode
// each load met.
#pragma once

#include <vector>

#include "platform/standin/win32_types.h"

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOALIGNMENTFAULTEXCEPT = 0x0004;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

namespace standin {

struct ErrorMode {
  UINT mode = 0;              // the process's mode; a test may set the one it inherits
  int sets = 0;               // SetErrorMode calls
  int gets = 0;               // GetErrorMode calls
  std::vector<UINT> atLoads;  // the mode at each LoadLibraryW call, in order
};

}  // namespace standin

// Sets the process's error mode to uMode and returns the one before. SEM_NOALIGNMENTFAULTEXCEPT,
// once set, stays set.
UINT SetErrorMode(UINT uMode);

// The process's error mode.
UINT GetErrorMode();
