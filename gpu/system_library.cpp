#include "gpu/system_library.h"

#include <vector>

namespace TAV {

namespace {

// Enough for every ordinary system folder; a longer one costs a second call.
constexpr UINT kFirstGuess = 260;

// The system folder, without its zero; empty when it cannot be read.
std::vector<WCHAR> systemFolder() {
  std::vector<WCHAR> folder(kFirstGuess);
  UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (length >= folder.size()) {
    // Too small: the answer is the size needed, zero included.
    folder.resize(length);
    length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    // Still too small means the folder changed in between: give up rather than guess.
    if (length >= folder.size()) length = 0;
  }
  folder.resize(length);
  return folder;
}

}  // namespace

HMODULE loadSystemLibrary(const char16_t* fileName) {
  std::vector<WCHAR> path = systemFolder();
  if (path.empty()) return nullptr;
  // Only a root folder ends in a backslash already.
  if (path.back() != WCHAR('\\')) path.push_back(WCHAR('\\'));
  for (const char16_t* unit = fileName; *unit != u'\0'; ++unit) {
    path.push_back(static_cast<WCHAR>(*unit));
  }
  path.push_back(WCHAR('\0'));
  return LoadLibraryW(path.data());
}

}  // namespace TAV
