#include "inventory/registry_key.h"

#include <utility>

namespace TAV {

bool RegistryKey::open(HKEY parent, const Text& name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(parent, toWide(name), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  reset(opened);
  return true;
}

bool RegistryKey::readValue(const Text& name, Bytes& out) const {
  if (isEmpty()) return false;
  // The first query only learns the size, so that the buffer fits the value exactly.
  DWORD size = 0;
  if (RegQueryValueExW(get(), toWide(name), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return false;
  Bytes data(size);
  // A non-null buffer even for a size of 0: the registry then reports ERROR_MORE_DATA for a value
  // that grew meanwhile, where a null buffer would be taken for another size query.
  BYTE none = 0;
  DWORD read = size;
  if (RegQueryValueExW(get(), toWide(name), nullptr, nullptr, data.empty() ? &none : data.data(),
                       &read) != ERROR_SUCCESS) {
    return false;
  }
  if (read > size) return false;
  // The value may have shrunk since the first query: keep only what the registry wrote.
  data.resize(read);
  out = std::move(data);
  return true;
}

}  // namespace TAV
