// The stand-in's side of the device information sets and registry keys it hands out, shared by
// setupapi.cpp and registry.cpp. Not for tests: they look at Devices::calls and the ledger.
//
// A handle is the address of a state object that lives in a deque of the current machine's
// Devices, so it stays valid (and is never reused) until the machine is reset. A handle is only
// ever dereferenced after the ledger has confirmed that it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/standin/devices.h"
#include "platform/standin/failures.h"

namespace standin {

struct DeviceInfoSetState {
  std::vector<std::size_t> members;  // indexes into Devices::monitors
  bool wholeClass = false;           // made for a class, not for one device's instance ID
};

struct KeyState {
  RegistryData* data;
  REGSAM access;
  std::u16string path;  // for the call log and the ledger
};

struct DeviceHandles {
  std::deque<DeviceInfoSetState> sets;
  std::deque<KeyState> keys;
};

namespace detail {

// The current machine's handle store, made on first use.
DeviceHandles& handles();

// Counts the call, notes what it concerned, runs the beforeCall hook and returns the code the call
// must fail with, if any.
std::optional<std::int64_t> enter(std::string_view function, CallSubject subject = {});

// Equal without regard to the case of a..z, as Windows compares instance IDs and registry names.
bool sameName(std::u16string_view a, std::u16string_view b);

// The units of a zero-terminated UTF-16 string (none for a null pointer).
std::optional<std::u16string> optionalText(const WCHAR* text);

// The low 8 bits of each unit, for ledger descriptions.
std::string narrow(std::u16string_view text);

// Hands out a new handle to `data`, entered in the ledger.
HKEY openKey(RegistryData& data, REGSAM access, std::u16string path);

// The open key behind a handle, or null when the machine did not give it out or it is closed.
KeyState* findKey(HKEY key);

}  // namespace detail

}  // namespace standin
