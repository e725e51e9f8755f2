#include "app/program.h"

#include "app/dll_search.h"
#include "app/error_mode.h"

namespace TAV {

int runProgram(const char* path, DisplayLoader load) {
  failCriticalErrorsQuietly();
  // Where it cannot take effect, the run goes on as before.
  searchSystemFolderOnly();
  return dumpDisplays(path, load);
}

}  // namespace TAV
