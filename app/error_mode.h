// Keeps Windows' own error boxes away. The program promises one thing on screen at most, the WMI
// reader's box; but a damaged or wrong-architecture library, or a drive with no media, makes
// Windows raise a box of its own during a library load unless the process has said not to.
#pragma once

namespace TAV {

// Adds SEM_FAILCRITICALERRORS and SEM_NOGPFAULTERRORBOX to the process's error mode, keeping the
// bits it already has: such a failure then comes back to the caller as an error code, and a crash
// ends the process without the system's window. Cannot fail. Call it first, before anything
// loads a library.
void failCriticalErrorsQuietly();

}  // namespace TAV
