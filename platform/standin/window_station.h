// The process's window station as user32 reports it, written from the public documentation on
// learn.microsoft.com: "GetProcessWindowStation", "GetUserObjectInformationW", "USEROBJECTFLAGS
// structure" and "Window Stations". An interactive session's station ("WinSta0") is visible;
// services, scheduled tasks run with nobody logged on and management agents' jobs get one that
// is not, where a modal box waits for a click that never comes.
//
// Both functions answer from standin::machine().station, count their calls in
// machine().failures and fail where it says, setting the last error to the planned code. The
// station handle is borrowed from the process and never closed: the stand-in declares no
// CloseWindowStation, so code that tried to close it would not build.
#pragma once

#include "platform/standin/win32_types.h"

struct HWINSTA__;
using HWINSTA = HWINSTA__*;

// What GetUserObjectInformationW writes for UOI_FLAGS.
struct USEROBJECTFLAGS {
  BOOL fInherit;
  BOOL fReserved;
  DWORD dwFlags;
};

constexpr int UOI_FLAGS = 1;
// dwFlags of a window station: set when it is visible (has a display and takes input).
constexpr DWORD WSF_VISIBLE = 0x0001;

namespace standin {

struct WindowStation {
  DWORD flags = WSF_VISIBLE;  // UOI_FLAGS's dwFlags: 0 on a station nobody sees
  // What a successful UOI_FLAGS query says it wrote (and writes no more than): a test may make
  // it fewer bytes than USEROBJECTFLAGS holds.
  DWORD reportedLength = sizeof(USEROBJECTFLAGS);
};

}  // namespace standin

// The calling process's window station, or null with the last error set.
HWINSTA GetProcessWindowStation();

// For the station from GetProcessWindowStation and UOI_FLAGS only: writes its USEROBJECTFLAGS into
// pvInfo and their size into *lpnLengthNeeded (when given). FALSE with ERROR_INSUFFICIENT_BUFFER
// (and the size needed) when nLength is smaller, ERROR_INVALID_HANDLE for any other handle,
// ERROR_INVALID_PARAMETER for any other index.
BOOL GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength,
                               LPDWORD lpnLengthNeeded);
