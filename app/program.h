// The program's run as the entry point makes it, built on both toolchains so that the host tests
// run exactly what WinMain runs.
#pragma once

#include "app/dump_driver.h"

namespace TAV {

// Before anything loads a library: keeps Windows' own error boxes away
// (failCriticalErrorsQuietly) and limits the library search to the system folder
// (searchSystemFolderOnly). Then writes the dump into the file at `path` (dumpDisplays) and
// returns its exit code; when a graphics library was abandoned, ends the process with that exit
// code (TerminateProcess) once the dump is closed.
int runProgram(const char* path, DisplayLoader load);

}  // namespace TAV
