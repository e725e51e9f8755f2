#include "app/program.h"

#include "app/dll_search.h"
#include "app/error_mode.h"
#include "gpu/load_gpu_displays.h"
#include "platform/win32.h"

namespace TAV {

int runProgram(const char* path, DisplayLoader load) {
  failCriticalErrorsQuietly();
  // Where it cannot take effect, the run goes on as before.
  searchSystemFolderOnly();
  const int exitCode = dumpDisplays(path, load);
  // The dump is closed. A normal exit would take the loader lock and run the abandoned library's
  // detach code, which may fault or hang as well: end here instead, with the same exit code.
  // Should that be refused, the normal exit is all that is left.
  if (gpuLibraryAbandoned()) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  return exitCode;
}

}  // namespace TAV
