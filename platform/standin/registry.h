// The slice of the registry API (winreg.h, advapi32) the program uses, written from the public
// documentation on learn.microsoft.com: "RegOpenKeyExW", "RegQueryValueExW", "RegEnumValueW",
// "RegCloseKey", "Registry Key Security and Access Rights", "Registry Value Types".
//
// The keys are those of standin::machine().devices: a key is first reached through
// SetupDiOpenDevRegKey, then its subkeys through RegOpenKeyExW. Names of keys and values compare
// without regard to the case of a..z, as the registry's do. The functions return a status and
// leave the last error alone; every call is counted in machine().failures and may be made to fail
// there with a chosen status; every key handed out is entered in machine().ledger.
#pragma once

#include "platform/standin/win32_types.h"

using REGSAM = DWORD;  // also declared by setupapi.h, identically
using PHKEY = HKEY*;

// Access rights. A key opened without KEY_QUERY_VALUE refuses RegQueryValueExW and RegEnumValueW
// with ERROR_ACCESS_DENIED.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM STANDARD_RIGHTS_READ = 0x00020000;
constexpr REGSAM KEY_READ =
    STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
static_assert(KEY_READ == 0x20019);

// Value types. The program never looks at them; tests may set them for realism.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_OPEN_LINK = 0x00000008;

// lpSubKey may name a path of subkeys separated by backslashes; null or empty opens the same key
// again. Options must be 0 or REG_OPTION_OPEN_LINK.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult);

// With lpData null: stores the value's size in *lpcbData. With a buffer: ERROR_MORE_DATA (and the
// size needed in *lpcbData) when *lpcbData is too small, else the data and its size. A null or
// empty name means the key's default value. ERROR_FILE_NOT_FOUND for a missing value.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData);

// The value at dwIndex, in the order the key's values were added; ERROR_NO_MORE_ITEMS past the
// last. *lpcchValueName is the buffer's capacity in units; the name and its zero must fit, or the
// call fails with ERROR_MORE_DATA and stores nothing. On success *lpcchValueName is the name's
// length without the zero. Type, data and data size are optional, as for RegQueryValueExW.
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

LSTATUS RegCloseKey(HKEY hKey);
