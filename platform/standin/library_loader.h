// The module loader of kernel32 as the program uses it for the graphics vendors' libraries,
// written from the public documentation on learn.microsoft.com: "LoadLibraryW", "GetProcAddress",
// "FreeLibrary", "GetModuleHandleW", "GetSystemDirectoryW", "SetDefaultDllDirectories" and
// "Dynamic-Link Library Search Order". Libraries come from the machine's Modules, in the system
// folder or beside the exe; every load is a ledger entry (Resource::Module) that FreeLibrary
// closes. Each function counts its calls and fails where machine().failures says, setting the
// last error to the planned code.
#pragma once

#include "platform/standin/win32_types.h"

// The address of an exported function, of no particular type until the caller converts it.
using FARPROC = std::intptr_t (*)();

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

// SetDefaultDllDirectories flags ("LoadLibraryExW" documents their values).
constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x00000200;
constexpr DWORD LOAD_LIBRARY_SEARCH_USER_DIRS = 0x00000400;
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x00001000;

// Loads the library `fileName`: a path loads exactly that file; a bare name is searched for as
// Modules::find describes. A new module handle, or null with last error 126 when there is no
// such file.
HMODULE LoadLibraryW(LPCWSTR fileName);

// The export called `procName` of `module`, or null with last error 127.
FARPROC GetProcAddress(HMODULE module, const char* procName);

// Gives back one load; FALSE for a handle that is not loaded (kernel32's handle from
// GetModuleHandleW included: it was never loaded by the caller). A failure planned for
// "FreeLibrary" leaves the module loaded.
BOOL FreeLibrary(HMODULE module);

// The handle of a module the process has loaded already, without taking a reference (the caller
// never frees it). Only kernel32 is modelled, the one module the program asks for: null with
// last error 126 for any other name.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

// The system folder, without a trailing backslash. Copies it with its zero and returns its length
// when `uSize` units hold both; otherwise returns the size needed, zero included, and copies
// nothing. 0 on failure.
UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);

// Sets where later loads by bare name look. Takes a combination of the four
// LOAD_LIBRARY_SEARCH_* flags above; anything else fails with ERROR_INVALID_PARAMETER. Reached
// only through GetProcAddress, as a program that must also run where kernel32 lacks it does.
BOOL SetDefaultDllDirectories(DWORD DirectoryFlags);
