// The shared holders of the COM resources the WMI reader acquires: the thread's COM
// initialisation, interface pointers, BSTRs and VARIANTs.
// Each is a SharedHandle whose policy releases the value by its own rule when the last holder of it
// goes: CoUninitialize, Release, SysFreeString, VariantClear. An empty value (no initialisation, a
// null pointer or BSTR, a VT_EMPTY VARIANT) is never released. Nothing else calls these.
#pragma once

#include "platform/shared_handle.h"
#include "platform/win32.h"

namespace TAV {

// A successful CoInitializeEx of the calling thread (also one that returned S_FALSE because the
// thread had already joined the apartment): hold `true` from the moment it succeeded.
struct ComInitialisationPolicy {
  using Value = bool;
  static Value empty() noexcept { return false; }
  static bool isEmpty(const Value& value) noexcept { return !value; }
  static void release(Value&) noexcept { CoUninitialize(); }
};
using ComInitialisation = SharedHandle<ComInitialisationPolicy>;

// One reference on a COM interface, as a call handed it out.
template <class Interface>
struct ComInterfacePolicy {
  using Value = Interface*;
  static Value empty() noexcept { return nullptr; }
  static bool isEmpty(const Value& value) noexcept { return value == nullptr; }
  static void release(Value& value) noexcept { value->Release(); }
};
template <class Interface>
using ComInterface = SharedHandle<ComInterfacePolicy<Interface>>;

// A BSTR from SysAllocString.
struct BstrPolicy {
  using Value = BSTR;
  static Value empty() noexcept { return nullptr; }
  static bool isEmpty(const Value& value) noexcept { return value == nullptr; }
  static void release(Value& value) noexcept { SysFreeString(value); }
};
using Bstr = SharedHandle<BstrPolicy>;

// A VARIANT and whatever it holds (a string, an array, ...). The holder keeps the VARIANT itself;
// copies of the holder share it, and only the last one clears it.
struct VariantPolicy {
  using Value = VARIANT;
  static Value empty() noexcept {
    VARIANT value{};
    VariantInit(&value);
    return value;
  }
  static bool isEmpty(const Value& value) noexcept { return value.vt == VT_EMPTY; }
  static void release(Value& value) noexcept { VariantClear(&value); }
};
using Variant = SharedHandle<VariantPolicy>;

}  // namespace TAV
