// The one door to the Windows API. Code outside platform/ includes this header and nothing else
// of Windows: on Windows it brings the SDK, elsewhere the project's own in-memory stand-in, which
// declares the same names with the same argument lists.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The areas of the API the program uses, beyond windows.h.
#include <devpropdef.h>
#include <objbase.h>
#include <oleauto.h>
#include <setupapi.h>
#include <wbemidl.h>

// Vendor entry points of 32-bit Windows: the caller cleans the stack (cdecl) unless the vendor
// documents the callee doing it (stdcall, used by the ADL allocation callback).
#define TAV_CDECL __cdecl
#define TAV_STDCALL __stdcall
#else
#include "platform/standin/win32_types.h"
// One header per area of the API, each declaring only what the program uses.
#include "platform/standin/com.h"
#include "platform/standin/display_devices.h"
#include "platform/standin/error_mode.h"
#include "platform/standin/last_error.h"
#include "platform/standin/library_loader.h"
#include "platform/standin/message_box.h"
#include "platform/standin/registry.h"
#include "platform/standin/setupapi.h"
#include "platform/standin/threads.h"
#include "platform/standin/wbem.h"
#include "platform/standin/window_station.h"

// The calling conventions only exist on 32-bit Windows; the host has one.
#define TAV_CDECL
#define TAV_STDCALL
#endif

static_assert(sizeof(WCHAR) == 2, "WCHAR is one UTF-16 code unit on every build");
#if defined(_WIN32) && !defined(_WIN64)
// The sizes the program hands to SetupAPI and user32 in the 32-bit build, as documented.
static_assert(sizeof(SP_DEVINFO_DATA) == 28, "SP_DEVINFO_DATA is 28 bytes in a 32-bit build");
static_assert(sizeof(DISPLAY_DEVICEW) == 840, "DISPLAY_DEVICEW is 840 bytes");
#endif

namespace TAV {

// Portable wide literals: write u"..." and hand it to the platform through this helper, since
// L"..." is 32 bits wide on the host and char16_t is a distinct type from Windows' wchar_t.
inline const WCHAR* wide(const char16_t* literal) noexcept {
  return reinterpret_cast<const WCHAR*>(literal);
}

}  // namespace TAV
