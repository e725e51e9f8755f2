#include "app/error_mode.h"

#include "platform/win32.h"

namespace TAV {

void failCriticalErrorsQuietly() {
  // GetErrorMode reads the mode without touching it; reading it through SetErrorMode would clear
  // the other bits for a moment. Every system the manifest names has it (Windows Vista on). The
  // other bits are whoever started us's choice and stay. Without SEM_NOGPFAULTERRORBOX a crash
  // that still escapes (one a library's own thread makes, say) would wait for a click on the
  // system's "stopped working" window that nobody at a fleet job gives, instead of ending.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace TAV
