// The stand-in machine's WMI: the monitor instances of "WmiMonitorDescriptorMethods" in "ROOT\WMI"
// with their raw EDID blocks, the state of the thread's COM apartment, and what the program did
// through COM, WMI and MessageBoxW: the calls with their arguments, the message boxes, the
// resources handed out and taken back, and any misuse of the stand-in's objects.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/standin/com.h"
#include "platform/standin/ledger.h"

namespace standin {

// A SAFEARRAY as the stand-in builds it for a VARIANT. The stand-in takes the description as it
// is: a test may describe an array whose bounds say more than its data holds.
struct WmiArray {
  struct Dimension {
    ULONG elements = 0;   // cElements
    LONG lowerBound = 0;  // lLbound
  };
  VARTYPE elementType = VT_UI1;  // the VARIANT's type is VT_ARRAY | elementType
  ULONG elementSize = 1;         // cbElements
  // In the API's numbering: dimensions[0] is dimension 1 (SafeArrayGetLBound(psa, 1, ...)).
  std::vector<Dimension> dimensions;
  // Exactly the bytes pvData points to, in a buffer of exactly this size; pvData is null when
  // there are none.
  std::vector<BYTE> data;

  // A one-dimensional byte array from 0, as WMI delivers a uint8[] property.
  static WmiArray bytes(std::vector<BYTE> data);
};

// A property value as IWbemClassObject::Get hands it out in a VARIANT.
struct WmiValue {
  VARTYPE vt = VT_EMPTY;
  std::u16string text;            // VT_BSTR: the string
  bool nullString = false;        // VT_BSTR: hand out a null bstrVal
  LONGLONG number = 0;            // scalar types: the value, stored through llVal
  std::optional<WmiArray> array;  // VT_ARRAY (also with VT_BYREF): none gives a null SAFEARRAY*

  static WmiValue string(std::u16string text);  // VT_BSTR
  static WmiValue nullBstr();                   // VT_BSTR holding a null BSTR
  static WmiValue scalar(VARTYPE vt, LONGLONG number);
  static WmiValue null();                         // VT_NULL
  static WmiValue empty();                        // VT_EMPTY
  static WmiValue bytes(std::vector<BYTE> data);  // VT_ARRAY | VT_UI1, one dimension from 0
  // An array VARIANT of type `vt` (VT_ARRAY | ..., possibly with VT_BYREF) holding `array`, or a
  // null SAFEARRAY* when `array` is none.
  static WmiValue arrayOf(VARTYPE vt, std::optional<WmiArray> array);
};

// One instance of WmiMonitorDescriptorMethods.
struct WmiMonitor {
  std::u16string instanceName;  // what "InstanceName" holds
  std::u16string path;          // the object path ExecMethod accepts; what "__Path" holds
  // When set, "InstanceName" / "__Path" answer these values instead (ExecMethod still accepts
  // only `path`).
  std::optional<WmiValue> instanceNameValue;
  std::optional<WmiValue> pathValue;
  // "BlockContent" of blocks 0, 1, ...: ExecMethod fails for a block number past the end.
  std::vector<WmiValue> blocks;
};

// The thread's COM apartment as someone else left it before the program's first call.
enum class Apartment { None, Multithreaded, SingleThreaded };

struct MessageBoxShown {
  const void* owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT style = 0;
};

// One resource handed out (acquired) or taken back, in the order they happened. The handle is the
// ledger's: a COM reference, a BSTR, a VARIANT content or a COM initialisation.
struct ResourceEvent {
  bool acquired = false;
  Resource kind = Resource::ComInterface;
  const void* handle = nullptr;
  std::string what;
};

struct ComRuntime;  // what COM has handed out; private to the stand-in

struct Wmi {
  Wmi();
  ~Wmi();
  Wmi(const Wmi&) = delete;
  Wmi& operator=(const Wmi&) = delete;

  // --- The machine, as tests build it --------------------------------------------------------
  Apartment apartment = Apartment::None;
  bool classExists = true;           // whether "WmiMonitorDescriptorMethods" exists in ROOT\WMI
  std::vector<WmiMonitor> monitors;  // in the order the enumerator returns them
  // Calls (by their failure-injection names: "CoCreateInstance", "IWbemServices::ExecQuery",
  // "IEnumWbemClassObject::Next", ...) that are to succeed with S_OK but hand out no object.
  std::set<std::string> emptyResults;

  // Adds a monitor whose path names its instance, with `edid` cut into 128-byte blocks (a shorter
  // rest becomes a shorter last block).
  WmiMonitor& addMonitor(std::u16string instanceName, const std::vector<BYTE>& edid);

  // --- What happened ---------------------------------------------------------------------------
  std::vector<MessageBoxShown> messageBoxes;
  // Every COM, WMI and MessageBoxW call with its arguments, and every release, one line each
  // (e.g. `services->ExecQuery("WQL", "SELECT * FROM WmiMonitorDescriptorMethods", 0x20, null)`).
  std::vector<std::string> calls;
  std::vector<ResourceEvent> events;
  // Uses that COM would not forgive: a call on a released object, a freed BSTR passed on, a
  // VARIANT filled while it still held a value, a call before CoInitializeEx.
  std::vector<std::string> misuse;

  std::unique_ptr<ComRuntime> runtime;
};

}  // namespace standin
