#include "app/error_mode.h"

#include "platform/win32.h"

namespace TAV {

void failCriticalErrorsQuietly() {
  // GetErrorMode reads the mode without touching it; reading it through SetErrorMode would clear
  // the other bits for a moment. Every system the manifest names has it (Windows Vista on). The
  // other bits are whoever started us's choice and stay.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS);
}

}  // namespace TAV
