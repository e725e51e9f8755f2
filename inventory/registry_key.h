// RegistryKey: an open registry key shared by value (platform/shared_handle.h). The last holder
// closes the key with RegCloseKey; an empty holder holds null and closes nothing. The key's handle
// stays valid while any holder lives.
#pragma once

#include "platform/shared_handle.h"
#include "platform/win32.h"
#include "text/bytes.h"
#include "text/text.h"

namespace TAV {

struct RegistryKeyPolicy {
  using Value = HKEY;
  static Value empty() noexcept { return nullptr; }
  // SetupDiOpenDevRegKey reports failure with INVALID_HANDLE_VALUE: never a key to close.
  static bool isEmpty(const Value& value) noexcept {
    return value == nullptr || value == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  }
  static void release(Value& value) noexcept { RegCloseKey(value); }
};

class RegistryKey : public SharedHandle<RegistryKeyPolicy> {
 public:
  using SharedHandle::SharedHandle;

  // Opens the subkey `name` of `parent` for reading (KEY_READ) and re-seats this holder with it.
  // False, with the holder as it was, when the key cannot be opened.
  bool open(HKEY parent, const Text& name);

  // The data of the value `name` of the held key, whatever its registry type. False, with `out`
  // unchanged, when the holder is empty, the value is missing or unreadable, or it grew between
  // the size query and the read. A value that shrank in between gives only the bytes still there.
  bool readValue(const Text& name, Bytes& out) const;
};

}  // namespace TAV
