#include "platform/standin/last_error.h"

#include "platform/standin/machine.h"

DWORD GetLastError() {
  standin::Machine& machine = standin::machine();
  // It concerns what the call before it concerned: that call left the last error it reads.
  if (auto planned = machine.failures.enter("GetLastError", machine.failures.latestSubject()))
    return static_cast<DWORD>(*planned);
  return machine.lastError;
}

void SetLastError(DWORD dwErrCode) { standin::machine().lastError = dwErrCode; }
