#include "platform/standin/last_error.h"

#include "platform/standin/machine.h"

DWORD GetLastError() {
  standin::Machine& machine = standin::machine();
  if (auto planned = machine.failures.enter("GetLastError")) return static_cast<DWORD>(*planned);
  return machine.lastError;
}

void SetLastError(DWORD dwErrCode) { standin::machine().lastError = dwErrCode; }
