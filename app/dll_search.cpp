#include "app/dll_search.h"

#include "platform/function_address.h"
#include "platform/win32.h"

namespace TAV {

namespace {

// "SetDefaultDllDirectories" (learn.microsoft.com), found at run time: older systems lack it.
using SetDefaultDllDirectoriesFunction = BOOL(TAV_STDCALL*)(DWORD directoryFlags);

}  // namespace

bool searchSystemFolderOnly() {
  // kernel32 is loaded in every process; its handle is borrowed, never freed.
  HMODULE kernel32 = GetModuleHandleW(wide(u"kernel32.dll"));
  if (kernel32 == nullptr) return false;
  const auto setDefaultDllDirectories = functionFrom<SetDefaultDllDirectoriesFunction>(
      GetProcAddress(kernel32, "SetDefaultDllDirectories"));
  return setDefaultDllDirectories != nullptr &&
         setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

}  // namespace TAV
