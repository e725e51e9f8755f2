// The slice of user32's display-device enumeration the program uses, written from the public
// documentation on learn.microsoft.com: "EnumDisplayDevicesW", "DISPLAY_DEVICEW structure".
//
// EnumDisplayDevicesW answers from the adapters of standin::machine().devices; every call is
// counted in machine().failures and may be made to fail there with a chosen last error.
#pragma once

#include "platform/standin/win32_types.h"

// One display adapter or monitor. The caller sets cb to sizeof(DISPLAY_DEVICEW) before the call.
struct DISPLAY_DEVICEW {
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
};
using PDISPLAY_DEVICEW = DISPLAY_DEVICEW*;
static_assert(sizeof(DISPLAY_DEVICEW) == 840,
              "DISPLAY_DEVICEW is 840 bytes on every Windows build");

// StateFlags of an adapter.
constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;
// StateFlags of a monitor.
constexpr DWORD DISPLAY_DEVICE_ACTIVE = 0x00000001;
constexpr DWORD DISPLAY_DEVICE_ATTACHED = 0x00000002;

constexpr DWORD EDD_GET_DEVICE_INTERFACE_NAME = 0x00000001;

// lpDevice null: the adapter at iDevNum. lpDevice an adapter's DeviceName: that adapter's monitor
// at iDevNum. FALSE past the last one, for an unknown device name, or when cb is not 840. Each
// string is written with its terminating zero, cut to fit its array; the rest of each array is
// left as it was.
BOOL EnumDisplayDevicesW(LPCWSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEW lpDisplayDevice,
                         DWORD dwFlags);
