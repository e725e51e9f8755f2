// Keeps the program's own folder out of the library search. The program runs elevated, often
// from a download folder, where anyone may have put a DLL named like a system or vendor library.
#pragma once

namespace TAV {

// Makes every later load by bare file name look in the system folder only
// (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)). Returns whether that took effect;
// false where kernel32 lacks the function (Windows Vista and 7 without their loader update) or it
// failed: the program then carries on, since it loads its libraries by full path anyway. Call it
// first, before anything loads a library.
bool searchSystemFolderOnly();

}  // namespace TAV
