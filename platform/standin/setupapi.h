// The slice of SetupAPI (setupapi.h, devpropdef.h) the program uses, written from the public
// documentation on learn.microsoft.com: "SetupDiGetClassDevsW", "SetupDiEnumDeviceInfo",
// "SetupDiGetDeviceInstanceIdW", "SetupDiGetDevicePropertyW", "SetupDiOpenDevRegKey",
// "SetupDiDestroyDeviceInfoList", "SP_DEVINFO_DATA structure", "DEVPROPKEY structure".
//
// The functions answer from standin::machine().devices (platform/standin/devices.h). As SetupAPI
// does, every function sets the last error: ERROR_SUCCESS when it succeeds, the reason when it
// fails. Every call is counted in machine().failures and may be made to fail there with a chosen
// last error; every set handed out is entered in machine().ledger.
#pragma once

#include "platform/standin/win32_types.h"

// A device information set: an opaque handle, INVALID_HANDLE_VALUE when a call fails.
using HDEVINFO = PVOID;

// One member of a device information set. The caller sets cbSize to sizeof(SP_DEVINFO_DATA)
// (28 bytes in a 32-bit build) before handing it to SetupAPI.
struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

// Unified device property model (devpropdef.h).
using DEVPROPGUID = GUID;
using DEVPROPID = ULONG;
using DEVPROPTYPE = ULONG;
struct DEVPROPKEY {
  DEVPROPGUID fmtid;
  DEVPROPID pid;
};
inline bool operator==(const DEVPROPKEY& a, const DEVPROPKEY& b) {
  return a.fmtid == b.fmtid && a.pid == b.pid;
}

constexpr DEVPROPTYPE DEVPROP_TYPE_EMPTY = 0x00000000;
constexpr DEVPROPTYPE DEVPROP_TYPE_STRING = 0x00000012;
constexpr DEVPROPTYPE DEVPROP_TYPE_BINARY = 0x00001003;

// SetupDiGetClassDevsW flags.
constexpr DWORD DIGCF_DEFAULT = 0x00000001;
constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD DIGCF_ALLCLASSES = 0x00000004;
constexpr DWORD DIGCF_PROFILE = 0x00000008;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;

// SetupDiOpenDevRegKey scopes and key types.
constexpr DWORD DICS_FLAG_GLOBAL = 0x00000001;
constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 0x00000002;
constexpr DWORD DIREG_DEV = 0x00000001;
constexpr DWORD DIREG_DRV = 0x00000002;

// SetupAPI's own error codes (setupapi.h), reported through GetLastError.
constexpr DWORD ERROR_KEY_DOES_NOT_EXIST = 0xE0000204;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;
constexpr DWORD ERROR_INVALID_REG_PROPERTY = 0xE0000209;

using REGSAM = DWORD;  // also declared by registry.h, identically

// Every monitor device of the machine whose setup class is ClassGuid (flags 0 or DIGCF_PRESENT),
// or whose device interface class is ClassGuid (DIGCF_DEVICEINTERFACE); Enumerator narrows the set
// to the device with that instance ID, compared without regard to the case of a..z.
HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent,
                              DWORD Flags);

BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                           PSP_DEVINFO_DATA DeviceInfoData);

// Two-call protocol: with a buffer too small (or none and size 0) it fails with
// ERROR_INSUFFICIENT_BUFFER and stores the size needed in units, terminating zero included.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                 PDWORD RequiredSize);

// Only DEVPKEY_Device_Driver is known; any other key, or a device without the property, fails with
// ERROR_NOT_FOUND. Flags must be 0.
BOOL SetupDiGetDevicePropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                               const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
                               PBYTE PropertyBuffer, DWORD PropertyBufferSize, PDWORD RequiredSize,
                               DWORD Flags);

// The device's hardware key (DIREG_DEV), opened with samDesired; INVALID_HANDLE_VALUE on failure.
// The key is closed with RegCloseKey.
HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                          DWORD HwProfile, DWORD KeyType, REGSAM samDesired);

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
