// The objects of the stand-in WMI provider: the locator, the ROOT\WMI services (with
// IClientSecurity for CoSetProxyBlanket), the WmiMonitorDescriptorMethods class, its method's in-
// and out-parameter objects, the instance enumerator and the instances. Every method that a WMI
// client of WmiGetMonitorRawEEdidV1Block does not need records "unexpected call" as a breach and
// fails.
#pragma once

#include <wbemcli.h>
#include <windows.h>

namespace wmiprov {

// {4590F811-1D3A-11D0-891F-00AA004B2E24}: the class whose server this DLL stands in for.
extern const CLSID kWbemLocatorClass;

// A new locator holding one reference, which the caller owns.
IWbemLocator* newLocator();

}  // namespace wmiprov
