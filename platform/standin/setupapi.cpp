/*
 * Answers the SetupAPI calls from the monitors in machine().devices. SetupDiGetClassDevsW filters
 * the monitors into a set of indices and hands out the set's state as its handle;
 * SetupDiEnumDeviceInfo then fills SP_DEVINFO_DATA with the member's index plus one in DevInst and
 * the set's address in Reserved, which findMember checks on every later per-device call. Each call
 * records its arguments, consults detail::enter for a planned failure with the device's instance
 * ID as subject, then validates and answers, setting the last error on both paths. Sets stay open
 * in machine().ledger until SetupDiDestroyDeviceInfoList.
 */
#include "platform/standin/setupapi.h"

#include <cstring>
#include <sstream>

#include "platform/standin/device_handles.h"
#include "platform/standin/machine.h"

namespace standin {
namespace {

// SetupAPI reports through the last error on success too.
BOOL succeed() {
  machine().lastError = ERROR_SUCCESS;
  return TRUE;
}

// Sets the last error from a planned or a real failure code and returns FALSE, so callers can
// write return fail(code).
BOOL fail(std::int64_t code) {
  machine().lastError = static_cast<DWORD>(code);
  return FALSE;
}

DeviceInfoSetState* findSet(HDEVINFO set) {
  // Only a handle the ledger holds open is cast back to its state, so a handle the ledger no
  // longer holds gives null instead of old state.
  if (!machine().ledger.isOpen(Resource::DeviceInfoSet, set)) return nullptr;
  return static_cast<DeviceInfoSetState*>(set);
}

// The member of `set` that `data` names, as SetupDiEnumDeviceInfo filled it; null after setting
// the last error when the set is not open or the structure does not belong to it.
Monitor* findMember(HDEVINFO set, const SP_DEVINFO_DATA* data) {
  DeviceInfoSetState* state = findSet(set);
  if (state == nullptr) {
    fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    fail(data == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  // Windows keeps its own reference to the set's element in Reserved: data from another set is
  // refused.
  if (data->Reserved != reinterpret_cast<ULONG_PTR>(state)) {
    fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // DevInst holds the monitor index plus one, so index 0 is DevInst 1 and a DevInst of 0 matches
  // no member.
  for (std::size_t member : state->members) {
    if (member + 1 == data->DevInst) return &machine().devices.monitors[member];
  }
  fail(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// The member a call names, for the call's subject: looked up without touching the last error.
CallSubject subjectOf(HDEVINFO set, const SP_DEVINFO_DATA* data) {
  // Unlike findMember it skips the cbSize and Reserved checks and leaves the last error alone, so
  // a planned failure can still name a device from a half-valid structure; an unknown set or
  // member gives an empty subject.
  if (!machine().ledger.isOpen(Resource::DeviceInfoSet, set) || data == nullptr) return {};
  const auto* state = static_cast<const DeviceInfoSetState*>(set);
  for (std::size_t member : state->members) {
    if (member + 1 == data->DevInst)
      return {machine().devices.monitors[member].instanceId, state->wholeClass};
  }
  return {};
}

CallSubject subjectAt(HDEVINFO set, DWORD index) {
  if (!machine().ledger.isOpen(Resource::DeviceInfoSet, set)) return {};
  const auto* state = static_cast<const DeviceInfoSetState*>(set);
  // An index past the set's end gives an empty subject; the call itself then answers
  // ERROR_NO_MORE_ITEMS.
  if (index >= state->members.size()) return {};
  return {machine().devices.monitors[state->members[index]].instanceId, state->wholeClass};
}

bool allZero(const void* buffer, std::size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// The part of an instance ID before its first backslash: the enumerator that found the device.
std::u16string_view enumeratorOf(std::u16string_view instanceId) {
  // For "DISPLAY\ABC\1" this gives "DISPLAY"; with no backslash, find returns npos and the whole
  // ID is kept.
  return instanceId.substr(0, instanceId.find(u'\\'));
}

}  // namespace
}  // namespace standin

using namespace standin;

HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent,
                              DWORD Flags) {
  Devices& devices = machine().devices;
  devices.calls.getClassDevs.push_back(
      {ClassGuid != nullptr ? std::optional<GUID>(*ClassGuid) : std::nullopt,
       detail::optionalText(Enumerator), hwndParent, Flags});
  CallSubject subject;
  // Only an enumerator that contains a backslash, an instance ID, becomes the subject; a plain
  // enumerator name leaves it empty.
  if (Enumerator != nullptr &&
      std::u16string_view(Enumerator).find(u'\\') != std::u16string_view::npos)
    subject.path = Enumerator;
  if (auto code = detail::enter("SetupDiGetClassDevsW", std::move(subject))) {
    fail(*code);
    return INVALID_HANDLE_VALUE;
  }

  const bool interfaces = (Flags & DIGCF_DEVICEINTERFACE) != 0;
  const bool allClasses = (Flags & DIGCF_ALLCLASSES) != 0;
  // A null class GUID is accepted only with DIGCF_ALLCLASSES, which also keeps the loop below from
  // dereferencing it.
  if (ClassGuid == nullptr && !allClasses) {
    fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string_view enumerator =
      Enumerator != nullptr ? std::u16string_view(Enumerator) : u"";
  // An instance ID as enumerator (interface sets only) must name a device that exists.
  const bool byInstanceId = interfaces && enumerator.find(u'\\') != std::u16string_view::npos;
  if (byInstanceId && devices.findMonitor(enumerator) == nullptr) {
    fail(ERROR_NO_SUCH_DEVINST);
    return INVALID_HANDLE_VALUE;
  }

  DeviceInfoSetState state;
  state.wholeClass = !byInstanceId;
  // An interface set keeps monitors that have an interface, checked against kMonitorInterface
  // unless all classes are asked for; a setup-class set checks against kMonitorClass instead.
  for (std::size_t i = 0; i < devices.monitors.size(); ++i) {
    const Monitor& monitor = devices.monitors[i];
    if (interfaces) {
      if (!monitor.hasInterface) continue;
      if (!allClasses && !(*ClassGuid == kMonitorInterface)) continue;
    } else if (!allClasses && !(*ClassGuid == kMonitorClass)) {
      continue;
    }
    if ((Flags & DIGCF_PRESENT) != 0 && !monitor.present) continue;
    if (!enumerator.empty()) {
      const bool matches = byInstanceId
                               ? detail::sameName(monitor.instanceId, enumerator)
                               : detail::sameName(enumeratorOf(monitor.instanceId), enumerator);
      if (!matches) continue;
    }
    // Members are monitor indices in the machine's order, which fixes the MemberIndex order that
    // SetupDiEnumDeviceInfo walks.
    state.members.push_back(i);
  }

  DeviceHandles& store = detail::handles();
  store.sets.push_back(std::move(state));
  // The handle is the address of the stored state; findSet and subjectOf cast it back.
  DeviceInfoSetState* handle = &store.sets.back();
  std::ostringstream what;
  // The ledger's description, e.g. "SetupDiGetClassDevsW flags 0x12 for DISPLAY" for DIGCF_PRESENT
  // | DIGCF_DEVICEINTERFACE.
  what << "SetupDiGetClassDevsW flags 0x" << std::hex << Flags;
  if (!enumerator.empty()) what << " for " << detail::narrow(enumerator);
  machine().ledger.acquire(Resource::DeviceInfoSet, handle, what.str());
  succeed();
  return handle;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                           PSP_DEVINFO_DATA DeviceInfoData) {
  const bool hasData = DeviceInfoData != nullptr;
  // Records whether the caller zeroed the structure past cbSize.
  machine().devices.calls.enumDeviceInfo.push_back(
      {DeviceInfoSet, MemberIndex, hasData, hasData ? DeviceInfoData->cbSize : 0,
       hasData && allZero(reinterpret_cast<const unsigned char*>(DeviceInfoData) + sizeof(DWORD),
                          sizeof(SP_DEVINFO_DATA) - sizeof(DWORD))});
  if (auto code = detail::enter("SetupDiEnumDeviceInfo", subjectAt(DeviceInfoSet, MemberIndex)))
    return fail(*code);

  // The checks run in this order: set, structure, cbSize, index; so an unknown set reports
  // ERROR_INVALID_HANDLE even with a null structure.
  DeviceInfoSetState* state = findSet(DeviceInfoSet);
  if (state == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (!hasData) return fail(ERROR_INVALID_PARAMETER);
  if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
  if (MemberIndex >= state->members.size()) return fail(ERROR_NO_MORE_ITEMS);

  DeviceInfoData->ClassGuid = kMonitorClass;
  // ClassGuid is set to kMonitorClass even for an interface set; DevInst and Reserved are what
  // findMember later matches.
  DeviceInfoData->DevInst = static_cast<DWORD>(state->members[MemberIndex] + 1);
  DeviceInfoData->Reserved = reinterpret_cast<ULONG_PTR>(state);
  return succeed();
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                 PDWORD RequiredSize) {
  const bool hasBuffer = DeviceInstanceId != nullptr;
  machine().devices.calls.getInstanceId.push_back(
      {DeviceInfoSet, DeviceInstanceIdSize, hasBuffer,
       hasBuffer && allZero(DeviceInstanceId, DeviceInstanceIdSize * sizeof(WCHAR)),
       RequiredSize != nullptr});
  if (auto code =
          detail::enter("SetupDiGetDeviceInstanceIdW", subjectOf(DeviceInfoSet, DeviceInfoData)))
    return fail(*code);

  const Monitor* monitor = findMember(DeviceInfoSet, DeviceInfoData);
  if (monitor == nullptr) return FALSE;
  // A size with no buffer is refused before the size is computed; a null buffer with size 0
  // instead reaches the two-call path below.
  if (!hasBuffer && DeviceInstanceIdSize != 0) return fail(ERROR_INVALID_USER_BUFFER);

  // Counted in units with the terminating zero: a 20-unit ID needs 21, and *RequiredSize is stored
  // even when the call then fails.
  const DWORD needed = static_cast<DWORD>(monitor->instanceId.size() + 1);
  if (RequiredSize != nullptr) *RequiredSize = needed;
  if (DeviceInstanceIdSize < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(DeviceInstanceId, monitor->instanceId.c_str(), needed * sizeof(WCHAR));
  return succeed();
}

BOOL SetupDiGetDevicePropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                               const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
                               PBYTE PropertyBuffer, DWORD PropertyBufferSize, PDWORD RequiredSize,
                               DWORD Flags) {
  const bool hasBuffer = PropertyBuffer != nullptr;
  machine().devices.calls.getProperty.push_back(
      {DeviceInfoSet, PropertyKey != nullptr ? *PropertyKey : DEVPROPKEY{}, PropertyType != nullptr,
       hasBuffer, PropertyBufferSize, hasBuffer && allZero(PropertyBuffer, PropertyBufferSize),
       RequiredSize != nullptr, Flags});
  if (auto code =
          detail::enter("SetupDiGetDevicePropertyW", subjectOf(DeviceInfoSet, DeviceInfoData)))
    return fail(*code);

  const Monitor* monitor = findMember(DeviceInfoSet, DeviceInfoData);
  if (monitor == nullptr) return FALSE;
  if (Flags != 0) return fail(ERROR_INVALID_FLAGS);
  if (PropertyKey == nullptr || PropertyType == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (!hasBuffer && PropertyBufferSize != 0) return fail(ERROR_INVALID_USER_BUFFER);
  if (!(*PropertyKey == kDriverProperty) || !monitor->driverKey) return fail(ERROR_NOT_FOUND);

  const RawBytes& bytes = *monitor->driverKey;
  *PropertyType = monitor->driverKeyType;
  // RequiredSize is in bytes here, and both it and *PropertyType are stored before the size check,
  // so a first call with no buffer learns both.
  if (RequiredSize != nullptr) *RequiredSize = static_cast<DWORD>(bytes.size());
  if (PropertyBufferSize < bytes.size()) return fail(ERROR_INSUFFICIENT_BUFFER);
  // A present but empty property succeeds with size 0 and copies nothing.
  if (!bytes.empty()) std::memcpy(PropertyBuffer, bytes.data(), bytes.size());
  return succeed();
}

HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                          DWORD HwProfile, DWORD KeyType, REGSAM samDesired) {
  const HKEY invalid = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  machine().devices.calls.openDevRegKey.push_back(
      {DeviceInfoSet, Scope, HwProfile, KeyType, samDesired});
  if (auto code = detail::enter("SetupDiOpenDevRegKey", subjectOf(DeviceInfoSet, DeviceInfoData))) {
    fail(*code);
    return invalid;
  }

  Monitor* monitor = findMember(DeviceInfoSet, DeviceInfoData);
  if (monitor == nullptr) return invalid;
  // HwProfile is not looked at; only the two scopes and the two key types pass this check.
  if ((Scope != DICS_FLAG_GLOBAL && Scope != DICS_FLAG_CONFIGSPECIFIC) ||
      (KeyType != DIREG_DEV && KeyType != DIREG_DRV)) {
    fail(ERROR_INVALID_FLAGS);
    return invalid;
  }
  // The machine models hardware keys only; a device's software (driver) key never opens.
  if (KeyType != DIREG_DEV || !monitor->hardwareKeyOpens) {
    fail(ERROR_KEY_DOES_NOT_EXIST);
    return invalid;
  }
  // The key's path is the instance ID followed by \Device Parameters; RegOpenKeyExW builds its
  // subjects from it.
  const HKEY key = detail::openKey(monitor->hardwareKey, samDesired,
                                   monitor->instanceId + u"\\Device Parameters");
  succeed();
  return key;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  // A planned failure leaves the set open, as a failed destroy would.
  if (auto code = detail::enter("SetupDiDestroyDeviceInfoList")) {
    machine().ledger.refuse(Resource::DeviceInfoSet, DeviceInfoSet);
    return fail(*code);
  }
  // Only the ledger entry is released here; the set's state stays in the handle store.
  if (!machine().ledger.release(Resource::DeviceInfoSet, DeviceInfoSet))
    return fail(ERROR_INVALID_HANDLE);
  return succeed();
}
