// Narrow names on Windows: plain ASCII ones, which every ANSI code page spells alike.
#include <algorithm>

#include "platform/narrow_names.h"
#include "platform/wide_names.h"
#include "platform/win32.h"

namespace TAV {

namespace {

bool isAscii(const std::wstring& name) {
  return std::all_of(name.begin(), name.end(), [](wchar_t c) { return c > 0 && c < 0x80; });
}

// `folder` by a name that is plain ASCII: its own, or its short (8.3) one; empty when neither is.
std::wstring asciiFolderName(std::wstring folder) {
  // "C:\" keeps its backslash; any other folder loses its last one.
  if (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  if (folder.empty() || isAscii(folder)) return folder;
  const DWORD units = GetShortPathNameW(folder.c_str(), nullptr, 0);
  if (units == 0) return {};
  std::wstring shortName(units, L'\0');
  const DWORD got = GetShortPathNameW(folder.c_str(), shortName.data(), units);
  if (got == 0 || got >= units) return {};
  shortName.resize(got);
  return isAscii(shortName) ? shortName : std::wstring();
}

}  // namespace

bool isNarrowName(const std::string& path) {
  return std::all_of(path.begin(), path.end(),
                     [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; });
}

bool narrowScratch(const std::string& nearPath, NarrowScratch& scratch, std::string& error) {
  std::wstring candidates[2];
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length > 0 && length <= MAX_PATH) candidates[0].assign(temporary, length);
  // The folder of `nearPath`: everything up to its last separator, made absolute.
  const std::wstring given = toWideString(nearPath);
  const std::size_t cut = given.find_last_of(L"\\/:");
  std::wstring folder = cut == std::wstring::npos ? L"." : given.substr(0, cut + 1);
  const DWORD units = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
  if (units > 0) {
    candidates[1].resize(units);
    const DWORD got = GetFullPathNameW(folder.c_str(), units, candidates[1].data(), nullptr);
    candidates[1].resize(got < units ? got : 0);
  }
  for (const std::wstring& candidate : candidates) {
    const std::wstring ascii = candidate.empty() ? std::wstring() : asciiFolderName(candidate);
    if (ascii.empty()) continue;
    scratch.folder = toUtf8(ascii.c_str());
    const bool endsInSeparator = scratch.folder.back() == '\\';
    scratch.file = scratch.folder + (endsInSeparator ? "" : "\\") + "edid-report-" +
                   std::to_string(GetCurrentProcessId()) + ".tmp";
    return true;
  }
  error = "no folder with a plain (ASCII) name for temporary files: set TMP to one";
  return false;
}

bool moveFileOver(const std::string& from, const std::string& to, std::string& error) {
  if (MoveFileExW(toWideString(from).c_str(), toWideString(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return true;
  }
  error = describeError(GetLastError());
  return false;
}

void removeFile(const std::string& path) { DeleteFileW(toWideString(path).c_str()); }

}  // namespace TAV
