/*
 * Implements the registry calls over the key data that handles point to. Each call first appends
 * its arguments to machine().devices.calls, then asks detail::enter whether a planned failure
 * applies, and only then checks its arguments and answers. The failure subject is a path built
 * from the key's own path, so a test can fail one key or value by name. Keys come from
 * detail::openKey and are released through machine().ledger in RegCloseKey.
 */
#include "platform/standin/registry.h"

#include <cstring>

#include "platform/standin/device_handles.h"
#include "platform/standin/machine.h"

namespace standin {
namespace {

// The recorded path of a key handle, or an empty string for a handle detail::findKey does not
// know; an empty path also keeps the subjects below from growing.
std::u16string pathOf(HKEY key) {
  const KeyState* state = detail::findKey(key);
  return state != nullptr ? state->path : std::u16string();
}

// Whether the caller's name buffer arrived zeroed, for the call record; reads exactly `units`
// units, the capacity the caller claimed.
bool allZero(const WCHAR* buffer, std::size_t units) {
  for (std::size_t i = 0; i < units; ++i) {
    if (buffer[i] != 0) return false;
  }
  return true;
}

}  // namespace
}  // namespace standin

using namespace standin;

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult) {
  machine().devices.calls.regOpenKey.push_back(
      {pathOf(hKey), detail::optionalText(lpSubKey), ulOptions, samDesired, phkResult != nullptr});
  // The subject is the key it opens.
  CallSubject subject{pathOf(hKey), false};
  // Extended only when both the key's path and the subkey are non-empty: from a key with path P
  // and subkey "A\B" the subject is P\A\B.
  if (!subject.path.empty() && lpSubKey != nullptr && *lpSubKey != 0)
    subject.path += u'\\' + std::u16string(lpSubKey);
  if (auto code = detail::enter("RegOpenKeyExW", std::move(subject)))
    return static_cast<LSTATUS>(*code);

  const KeyState* parent = detail::findKey(hKey);
  if (parent == nullptr) return ERROR_INVALID_HANDLE;
  // Any option bit other than REG_OPTION_OPEN_LINK is refused; this check follows the handle
  // check, so a bad handle is reported before bad options.
  if (phkResult == nullptr || (ulOptions & ~REG_OPTION_OPEN_LINK) != 0)
    return ERROR_INVALID_PARAMETER;

  RegistryData* data = parent->data;
  std::u16string path = parent->path;
  const std::u16string_view subKey = lpSubKey != nullptr ? std::u16string_view(lpSubKey) : u"";
  std::size_t start = 0;
  // Walks the subkey path one name at a time: for "A\B" it takes "A" (start 0, end 1), then "B"
  // (start 2, end 3), and stops at start 4. A doubled or leading backslash yields an empty name
  // and ERROR_INVALID_PARAMETER; a trailing one ends the loop without error. An empty subkey skips
  // the loop and reopens the parent with samDesired.
  while (start < subKey.size()) {
    std::size_t end = subKey.find(u'\\', start);
    if (end == std::u16string_view::npos) end = subKey.size();
    const std::u16string_view name = subKey.substr(start, end - start);
    if (name.empty()) return ERROR_INVALID_PARAMETER;
    data = data->findSubkey(name);
    if (data == nullptr) return ERROR_FILE_NOT_FOUND;
    path += u'\\';
    path += name;
    start = end + 1;
  }
  *phkResult = detail::openKey(*data, samDesired, std::move(path));
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
  machine().devices.calls.regQueryValue.push_back(
      {pathOf(hKey), detail::optionalText(lpValueName), lpReserved != nullptr, lpType != nullptr,
       lpData != nullptr, lpcbData != nullptr, lpcbData != nullptr ? *lpcbData : 0});
  // The subject is the value it reads, as a path below its key.
  CallSubject subject{pathOf(hKey), false};
  if (!subject.path.empty())
    subject.path += u'\\' + (lpValueName != nullptr ? std::u16string(lpValueName) : u"");
  if (auto code = detail::enter("RegQueryValueExW", std::move(subject)))
    return static_cast<LSTATUS>(*code);

  const KeyState* key = detail::findKey(hKey);
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr))
    return ERROR_INVALID_PARAMETER;
  if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const RegistryData::Value* value =
      key->data->findValue(lpValueName != nullptr ? lpValueName : u"");
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;

  // The type is stored before the size check, so the caller gets it even on ERROR_MORE_DATA: with
  // an 8-byte value and *lpcbData 4, *lpcbData becomes 8 and no bytes are copied.
  if (lpType != nullptr) *lpType = value->type;
  const DWORD size = static_cast<DWORD>(value->data.size());
  if (lpData == nullptr) {
    if (lpcbData != nullptr) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (size != 0) std::memcpy(lpData, value->data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  // Read before the call is recorded, and zero when no count pointer is passed.
  const DWORD capacity = lpcchValueName != nullptr ? *lpcchValueName : 0;
  machine().devices.calls.regEnumValue.push_back(
      {pathOf(hKey), dwIndex, lpValueName != nullptr, capacity,
       lpValueName != nullptr && allZero(lpValueName, capacity), lpReserved != nullptr,
       lpType != nullptr, lpData != nullptr, lpcbData != nullptr});
  if (auto code = detail::enter("RegEnumValueW", {pathOf(hKey), false}))
    return static_cast<LSTATUS>(*code);

  const KeyState* key = detail::findKey(hKey);
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr ||
      (lpData != nullptr && lpcbData == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (dwIndex >= key->data->values.size()) return ERROR_NO_MORE_ITEMS;

  const RegistryData::Value& value = key->data->values[dwIndex];
  const DWORD nameUnits = static_cast<DWORD>(value.name.size());
  const DWORD size = static_cast<DWORD>(value.data.size());
  // The name and its terminating zero must fit; on failure nothing is stored.
  if (capacity < nameUnits + 1) return ERROR_MORE_DATA;
  if (lpData != nullptr && *lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  std::memcpy(lpValueName, value.name.c_str(), (nameUnits + 1) * sizeof(WCHAR));
  *lpcchValueName = nameUnits;
  if (lpType != nullptr) *lpType = value.type;
  if (lpData != nullptr && size != 0) std::memcpy(lpData, value.data.data(), size);
  if (lpcbData != nullptr) *lpcbData = size;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  // A planned failure leaves the key open, as a failed close would.
  if (auto code = detail::enter("RegCloseKey", {pathOf(hKey), false})) {
    machine().ledger.refuse(Resource::RegistryKey, hKey);
    return static_cast<LSTATUS>(*code);
  }
  if (!machine().ledger.release(Resource::RegistryKey, hKey)) return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}
