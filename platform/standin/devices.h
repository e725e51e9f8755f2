// The stand-in machine's monitor devices (instance ID, monitor interface, presence, driver-key
// property, hardware registry key) and display adapters with their monitors, as SetupAPI, the
// registry and EnumDisplayDevicesW see them; and the record of what the program passed to those
// functions, so that tests can check flags, sizes and access rights.
//
// Tests build the model through the small helpers below before the code under test runs, and may
// change it from the beforeCall hook while it runs. Keys and devices must not be removed while a
// handle to them is open.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/standin/display_devices.h"
#include "platform/standin/registry.h"
#include "platform/standin/setupapi.h"
#include "platform/standin/win32_types.h"

namespace standin {

using RawBytes = std::vector<std::uint8_t>;

// What Windows calls the monitor setup class ({4D36E96E-E325-11CE-BFC1-08002BE10318}, devguid.h
// GUID_DEVCLASS_MONITOR), the monitor device interface class ({E6F07B5F-EE97-4A90-B076-
// 33F57BF4EAA7}, GUID_DEVINTERFACE_MONITOR) and the driver-key device property
// ({A45C254E-DF1C-4EFD-8020-67D146A850E0}, 11: DEVPKEY_Device_Driver). The machine knows only
// these; any other GUID or property key finds nothing.
inline constexpr GUID kMonitorClass = {
    0x4D36E96E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID kMonitorInterface = {
    0xE6F07B5F, 0xEE97, 0x4A90, {0xB0, 0x76, 0x33, 0xF5, 0x7B, 0xF4, 0xEA, 0xA7}};
inline constexpr DEVPROPKEY kDriverProperty = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 11};

// One registry key's contents: values with raw bytes in insertion order (which is the order in
// which RegEnumValueW lists them) and named subkeys. Names compare without regard to the case of
// a..z. Subkeys live in a list, so a key's address stays valid while keys are added around it.
struct RegistryData {
  struct Value {
    std::u16string name;  // empty for the key's default value
    DWORD type = REG_BINARY;
    RawBytes data;
  };
  struct Subkey;

  std::vector<Value> values;
  std::list<Subkey> subkeys;

  // Sets a value's data and type, keeping its place in the order; a new name goes last.
  RegistryData& setValue(std::u16string_view name, RawBytes data, DWORD type = REG_BINARY);
  // Removes a value; false when there was none.
  bool removeValue(std::u16string_view name);
  Value* findValue(std::u16string_view name);
  // The subkey with this name, created empty (last) when missing.
  RegistryData& subkey(std::u16string_view name);
  RegistryData* findSubkey(std::u16string_view name);
};

struct RegistryData::Subkey {
  std::u16string name;
  RegistryData data;
};

// One Plug and Play device of the monitor setup class.
struct Monitor {
  std::u16string instanceId;  // as SetupDiGetDeviceInstanceIdW reports it
  // Whether the device has a monitor device interface (GUID_DEVINTERFACE_MONITOR): without one it
  // is in no interface set, so the program cannot open it.
  bool hasInterface = true;
  bool present = true;  // connected now: only present devices are in DIGCF_PRESENT sets
  // DEVPKEY_Device_Driver as raw bytes, delivered exactly as held; none: the property is missing.
  std::optional<RawBytes> driverKey;
  DEVPROPTYPE driverKeyType = DEVPROP_TYPE_STRING;
  bool hardwareKeyOpens = true;  // whether SetupDiOpenDevRegKey(DIREG_DEV) succeeds
  RegistryData hardwareKey;      // the device's hardware key ("Device Parameters")

  // The driver key as UTF-16 bytes, with its terminating zero or without.
  Monitor& setDriverKey(std::u16string_view text, bool terminatingZero = true);
  // The hardware key's value "EDID".
  Monitor& setEdid(RawBytes edid);
  // The hardware key's subkey "EDID_OVERRIDE", created when missing.
  RegistryData& edidOverride();
};

// One adapter or monitor as EnumDisplayDevicesW reports it.
struct DisplayDevice {
  std::u16string deviceName;
  std::u16string deviceString;
  DWORD stateFlags = 0;
  std::u16string deviceId;
  std::u16string deviceKey;
};

struct Adapter : DisplayDevice {
  std::deque<DisplayDevice> monitors;  // listed by EnumDisplayDevicesW(adapter's DeviceName, i)

  DisplayDevice& addMonitor(std::u16string_view monitorName, std::u16string_view monitorId,
                            DWORD flags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED);
};

// What the program passed, one entry per call (injected failures included), in call order.
struct DeviceCalls {
  struct GetClassDevs {
    std::optional<GUID> classGuid;
    std::optional<std::u16string> enumerator;
    HWND parent;
    DWORD flags;
  };
  struct EnumDeviceInfo {
    HDEVINFO set;
    DWORD memberIndex;
    bool hasData;
    DWORD cbSize;
    bool restZero;  // every byte of the structure after cbSize was zero
  };
  struct GetInstanceId {
    HDEVINFO set;
    DWORD bufferSize;  // in units
    bool hasBuffer;
    bool bufferZeroed;  // every unit of the buffer was zero
    bool hasRequiredSize;
  };
  struct GetProperty {
    HDEVINFO set;
    DEVPROPKEY key;
    bool hasType;
    bool hasBuffer;
    DWORD bufferSize;  // in bytes
    bool bufferZeroed;
    bool hasRequiredSize;
    DWORD flags;
  };
  struct OpenDevRegKey {
    HDEVINFO set;
    DWORD scope;
    DWORD hwProfile;
    DWORD keyType;
    REGSAM samDesired;
  };
  struct RegOpenKey {
    std::u16string parentPath;  // "" for a handle the machine never gave out
    std::optional<std::u16string> subKey;
    DWORD options;
    REGSAM samDesired;
    bool hasResult;
  };
  struct RegQueryValue {
    std::u16string keyPath;
    std::optional<std::u16string> name;
    bool hasReserved;
    bool hasType;
    bool hasData;
    bool hasSize;
    DWORD sizeIn;  // *lpcbData on entry, 0 without lpcbData
  };
  struct RegEnumValue {
    std::u16string keyPath;
    DWORD index;
    bool hasName;
    DWORD nameCapacity;  // *lpcchValueName on entry, 0 without it
    bool nameZeroed;     // every unit of the name buffer's capacity was zero
    bool hasReserved;
    bool hasType;
    bool hasData;
    bool hasDataSize;
  };
  struct EnumDisplayDevices {
    std::optional<std::u16string> device;
    DWORD index;
    const DISPLAY_DEVICEW* structure;  // which structure was passed, to see reuse
    DWORD cb;                          // the structure's cb on entry, 0 without a structure
    DWORD flags;
  };

  std::vector<GetClassDevs> getClassDevs;
  std::vector<EnumDeviceInfo> enumDeviceInfo;
  std::vector<GetInstanceId> getInstanceId;
  std::vector<GetProperty> getProperty;
  std::vector<OpenDevRegKey> openDevRegKey;
  std::vector<RegOpenKey> regOpenKey;
  std::vector<RegQueryValue> regQueryValue;
  std::vector<RegEnumValue> regEnumValue;
  std::vector<EnumDisplayDevices> enumDisplayDevices;
};

// The machine's handles to sets and keys (platform/standin/device_handles.h); not for tests.
struct DeviceHandles;

struct Devices {
  std::deque<Monitor> monitors;  // every monitor device, in enumeration order
  std::deque<Adapter> adapters;  // display adapters, in enumeration order
  DeviceCalls calls;
  // Runs at every call of a SetupAPI, registry or EnumDisplayDevicesW function, after its
  // arguments are recorded and before it does anything, with the function's name and the call's
  // number (1-based, as Failures counts). Tests use it to change the machine between two calls.
  std::function<void(std::string_view function, int call)> beforeCall;
  std::shared_ptr<DeviceHandles> handles;

  // Adds a monitor device at the end of the enumeration order: present, with an interface and
  // an openable, empty hardware key, no driver-key property.
  Monitor& addMonitor(std::u16string_view instanceId);
  // Adds a display adapter at the end of the enumeration order.
  Adapter& addAdapter(std::u16string_view deviceName, std::u16string_view deviceId = u"",
                      DWORD flags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
  // The first device whose instance ID equals this one without regard to the case of a..z.
  Monitor* findMonitor(std::u16string_view instanceId);
};

}  // namespace standin
