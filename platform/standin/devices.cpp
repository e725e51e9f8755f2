#include "platform/standin/devices.h"

#include <algorithm>
#include <string>

#include "platform/standin/device_handles.h"
#include "platform/standin/machine.h"

namespace standin {

// Updating an existing value in place keeps its position, so the order RegEnumValueW reports is
// unchanged; setting "EDID" twice leaves a single entry at its first index.
RegistryData& RegistryData::setValue(std::u16string_view name, RawBytes data, DWORD type) {
  if (Value* value = findValue(name)) {
    value->data = std::move(data);
    value->type = type;
  } else {
    values.push_back(Value{std::u16string(name), type, std::move(data)});
  }
  return *this;
}

// Only the first match is removed, and every later value moves up one enumeration index.
bool RegistryData::removeValue(std::u16string_view name) {
  auto it = std::find_if(values.begin(), values.end(),
                         [&](const Value& v) { return detail::sameName(v.name, name); });
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

RegistryData::Value* RegistryData::findValue(std::u16string_view name) {
  for (Value& value : values) {
    if (detail::sameName(value.name, name)) return &value;
  }
  return nullptr;
}

// Subkeys live in a list, so the reference returned here stays valid after later subkeys are
// added.
RegistryData& RegistryData::subkey(std::u16string_view name) {
  if (RegistryData* found = findSubkey(name)) return *found;
  subkeys.push_back(Subkey{std::u16string(name), RegistryData{}});
  return subkeys.back().data;
}

RegistryData* RegistryData::findSubkey(std::u16string_view name) {
  for (Subkey& subkey : subkeys) {
    if (detail::sameName(subkey.name, name)) return &subkey.data;
  }
  return nullptr;
}

// Each unit is written little-endian, low byte first: u"A" (0x0041) becomes 41 00, then 00 00 with
// terminatingZero, 4 bytes in all. The type is reset to DEVPROP_TYPE_STRING each time.
Monitor& Monitor::setDriverKey(std::u16string_view text, bool terminatingZero) {
  RawBytes bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  if (terminatingZero) bytes.insert(bytes.end(), 2, 0);
  driverKey = std::move(bytes);
  driverKeyType = DEVPROP_TYPE_STRING;
  return *this;
}

Monitor& Monitor::setEdid(RawBytes edid) {
  hardwareKey.setValue(u"EDID", std::move(edid), REG_BINARY);
  return *this;
}

RegistryData& Monitor::edidOverride() { return hardwareKey.subkey(u"EDID_OVERRIDE"); }

DisplayDevice& Adapter::addMonitor(std::u16string_view monitorName, std::u16string_view monitorId,
                                   DWORD flags) {
  // The adapter's monitors are held in a deque, so the reference returned stays valid when more
  // monitors are added.
  DisplayDevice monitor;
  monitor.deviceName = monitorName;
  monitor.deviceString = u"Generic PnP Monitor";
  monitor.stateFlags = flags;
  monitor.deviceId = monitorId;
  monitors.push_back(std::move(monitor));
  return monitors.back();
}

Monitor& Devices::addMonitor(std::u16string_view instanceId) {
  Monitor monitor;
  monitor.instanceId = instanceId;
  monitors.push_back(std::move(monitor));
  return monitors.back();
}

Adapter& Devices::addAdapter(std::u16string_view deviceName, std::u16string_view deviceId,
                             DWORD flags) {
  Adapter adapter;
  adapter.deviceName = deviceName;
  adapter.deviceString = u"Stand-in Display Adapter";
  adapter.stateFlags = flags;
  adapter.deviceId = deviceId;
  adapters.push_back(std::move(adapter));
  return adapters.back();
}

Monitor* Devices::findMonitor(std::u16string_view instanceId) {
  for (Monitor& monitor : monitors) {
    if (detail::sameName(monitor.instanceId, instanceId)) return &monitor;
  }
  return nullptr;
}

namespace detail {

DeviceHandles& handles() {
  std::shared_ptr<DeviceHandles>& store = machine().devices.handles;
  if (!store) store = std::make_shared<DeviceHandles>();
  return *store;
}

std::optional<std::int64_t> enter(std::string_view function, CallSubject subject) {
  Machine& m = machine();
  const std::string name(function);
  std::optional<std::int64_t> planned = m.failures.enter(name, std::move(subject));
  // The hook runs after failures.enter has counted this call, so the number it gets includes this
  // call. The planned failure is already chosen before the hook runs, so the hook cannot change it
  // for this call.
  if (m.devices.beforeCall) m.devices.beforeCall(function, m.failures.calls(name));
  return planned;
}

bool sameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  auto upper = [](char16_t unit) {
    // Only a..z are folded: 'a' (0x61) minus 32 gives 'A' (0x41). All other units compare exactly.
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::optional<std::u16string> optionalText(const WCHAR* text) {
  if (text == nullptr) return std::nullopt;
  return std::u16string(text);
}

std::string narrow(std::u16string_view text) {
  std::string out;
  // Keeps only the low byte, so a unit such as 0x0141 comes out as 0x41.
  for (char16_t unit : text) out += static_cast<char>(unit & 0xFF);
  return out;
}

HKEY openKey(RegistryData& data, REGSAM access, std::u16string path) {
  DeviceHandles& store = handles();
  // A deque push_back leaves earlier KeyState addresses valid, so handles already given out still
  // point at their state.
  store.keys.push_back(KeyState{&data, access, std::move(path)});
  KeyState& state = store.keys.back();
  machine().ledger.acquire(Resource::RegistryKey, &state, narrow(state.path));
  return reinterpret_cast<HKEY>(&state);
}

KeyState* findKey(HKEY key) {
  // The ledger check comes first, so a handle the machine never gave out, or one already closed,
  // is never dereferenced.
  if (!machine().ledger.isOpen(Resource::RegistryKey, key)) return nullptr;
  return reinterpret_cast<KeyState*>(key);
}

}  // namespace detail

}  // namespace standin
