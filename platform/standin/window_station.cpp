/*
 * GetProcessWindowStation hands out the address of machine().station as the handle, and
 * GetUserObjectInformationW accepts only that same address back, so both answer from one shared
 * station object. Each first asks machine().failures whether this call is planned to fail, and a
 * planned code ends the call before any other check.
 */
#include "platform/standin/window_station.h"

#include <algorithm>
#include <cstring>

#include "platform/standin/machine.h"

HWINSTA GetProcessWindowStation() {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("GetProcessWindowStation")) {
    m.lastError = static_cast<DWORD>(*code);
    return nullptr;
  }
  return reinterpret_cast<HWINSTA>(&m.station);
}

BOOL GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength,
                               LPDWORD lpnLengthNeeded) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("GetUserObjectInformationW")) {
    m.lastError = static_cast<DWORD>(*code);
    return FALSE;
  }
  // The handle must be the exact address GetProcessWindowStation returned.
  if (hObj != static_cast<HANDLE>(&m.station)) {
    m.lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  if (nIndex != UOI_FLAGS) {
    m.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  // This reportedLength is what a successful call leaves; the short-buffer branch below overwrites
  // it with the full size, 12 bytes for two BOOLs and a DWORD.
  if (lpnLengthNeeded != nullptr) *lpnLengthNeeded = m.station.reportedLength;
  if (pvInfo == nullptr || nLength < sizeof(USEROBJECTFLAGS)) {
    if (lpnLengthNeeded != nullptr) *lpnLengthNeeded = sizeof(USEROBJECTFLAGS);
    m.lastError = ERROR_INSUFFICIENT_BUFFER;
    return FALSE;
  }
  const USEROBJECTFLAGS flags{FALSE, FALSE, m.station.flags};
  // Copies at most reportedLength bytes: with 4, only fInherit is written and the rest of the
  // caller's buffer keeps its old bytes.
  std::memcpy(pvInfo, &flags,
              std::min<std::size_t>(m.station.reportedLength, sizeof(USEROBJECTFLAGS)));
  return TRUE;
}
