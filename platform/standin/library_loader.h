// The module loader of kernel32 as the program uses it for the graphics vendors' libraries,
// written from the public LoadLibraryW, GetProcAddress and FreeLibrary documentation
// (learn.microsoft.com). Libraries come from the machine's Modules; every load is a ledger entry
// (Resource::Module) that FreeLibrary closes.
#pragma once

#include "platform/standin/win32_types.h"

// The address of an exported function, of no particular type until the caller converts it.
using FARPROC = std::intptr_t (*)();

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

// Loads the library named `fileName`: a new module handle, or null with last error 126 when the
// machine has no such library (or a failure was injected for "LoadLibraryW").
HMODULE LoadLibraryW(LPCWSTR fileName);

// The export called `procName` of `module`, or null with last error 127.
FARPROC GetProcAddress(HMODULE module, const char* procName);

// Gives back one load; FALSE for a handle that is not loaded. A failure planned for "FreeLibrary"
// leaves the module loaded.
BOOL FreeLibrary(HMODULE module);
