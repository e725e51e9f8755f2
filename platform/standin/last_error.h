// The calling thread's last error (kernel32), written from the public documentation on
// learn.microsoft.com: "GetLastError", "SetLastError". The stand-in keeps it in
// standin::machine().lastError. A failure planned for "GetLastError" in machine().failures makes
// that call report the planned code instead of the stored one. SetLastError cannot fail and
// counts no call.
#pragma once

#include "platform/standin/win32_types.h"

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
