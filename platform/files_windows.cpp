// edid-report's files on Windows: wide paths throughout, wildcards expanded here since neither cmd
// nor PowerShell expands them for a program.
#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>

#include "platform/files.h"
#include "platform/win32.h"
// CommandLineToArgvW: shell32, a DLL of every Windows, linked by import (never loaded by name).
#include <shellapi.h>

namespace TAV {

namespace {

// The empty string returns early because MultiByteToWideChar fails on a length of zero; otherwise
// one call measures the UTF-16 length and a second fills it.
std::wstring toWideString(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
  return wide;
}

// Length -1 makes WideCharToMultiByte count the terminating zero too: "ab" needs 3 bytes and
// pop_back leaves 2. A result of 0 (failure) or 1 (empty string) gives an empty string.
std::string toUtf8(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), bytes, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}

// The reasons worded as the C library words them elsewhere, so that both builds say the same.
std::string describeError(DWORD code) {
  // Codes not listed come out as "Windows error " followed by the number in decimal.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    default:
      return "Windows error " + std::to_string(code);
  }
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

wchar_t folded(wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); }

// Whether `name` matches `pattern` (* any run, ? any one unit, case folded). FindFirstFileW alone
// is not enough: through short 8.3 names "*.txt" also finds "a.txt1".
bool matches(const wchar_t* pattern, const wchar_t* name) {
  // star holds the last * seen and resume the name position it covers so far; on a mismatch the *
  // takes one more unit and matching restarts after it. Example "*.txt" against "a.txt1": every
  // restart fails, the name runs out with '.' still unmatched, and the result is false.
  const wchar_t* star = nullptr;
  const wchar_t* resume = nullptr;
  while (*name != 0) {
    if (*pattern == L'*') {
      star = pattern++;
      resume = name;
    } else if (*pattern != 0 && (*pattern == L'?' || folded(*pattern) == folded(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  return *pattern == 0;
}

// The files (not folders) of `folderPrefix` + `search` whose names match `pattern`, sorted.
std::vector<std::string> findFiles(const std::string& folderPrefix, const std::wstring& search,
                                   const std::wstring& pattern) {
  // FindFirstFileW sees `search` and may report names that `pattern` rejects, so each found name
  // is checked again.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(search.c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
          matches(pattern.c_str(), found.cFileName)) {
        names.emplace_back(found.cFileName);
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // std::wstring sorts by UTF-16 unit, so "B.txt" comes before "a.txt".
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  for (const std::wstring& name : names) files.push_back(folderPrefix + toUtf8(name.c_str()));
  return files;
}

// fread returning zero means either end or error, and ferror tells them apart. Used only for
// standard input, hence the fixed wording.
bool readAll(std::FILE* file, std::string& bytes, std::string& error) {
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  if (std::ferror(file)) {
    error = "cannot read standard input";
    return false;
  }
  return true;
}

}  // namespace

// When CommandLineToArgvW fails the list is empty. Element 0, the program's name, is skipped, and
// the array is freed with LocalFree as that function requires.
std::vector<std::string> commandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

bool isFilePattern(const std::string& argument) {
  // Only the part after the last \, / or : counts: "C:\dumps\*.txt" is a pattern, "a*\x.txt" is
  // not, and "-" never is.
  const std::size_t lastPart = argument.find_last_of("\\/:");
  const std::size_t partStart = lastPart == std::string::npos ? 0 : lastPart + 1;
  return argument != "-" && argument.find_first_of("*?", partStart) != std::string::npos;
}

FileList expandFilePattern(const std::string& pattern) {
  FileList list;
  // Example "dumps\*.txt": prefix "dumps\", FindFirstFileW gets the whole pattern, and matches
  // checks each name against "*.txt", so a hit "a.txt" comes back as "dumps\a.txt". "C:*.txt"
  // keeps "C:" as its prefix.
  const std::size_t lastPart = pattern.find_last_of("\\/:");
  const std::string prefix =
      lastPart == std::string::npos ? std::string() : pattern.substr(0, lastPart + 1);
  const std::wstring wide = toWideString(pattern);
  list.files = findFiles(prefix, wide, toWideString(pattern.substr(prefix.size())));
  if (list.files.empty()) list.error = "no file matches this name";
  return list;
}

FileList listTxtFiles(const std::string& folder) {
  FileList list;
  // An empty name makes joinPath add only the separator: "dumps" gives "dumps\" and the search
  // "dumps\*". A folder that cannot be listed gives the same error as one with no match.
  const std::string prefix = joinPath(folder, "");
  list.files = findFiles(prefix, toWideString(prefix) + L"*", L"*.txt");
  if (list.files.empty()) list.error = "no .txt file in this folder";
  return list;
}

ReadResult readWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  if (path == "-") return readAll(stdin, bytes, error) ? ReadResult::Read : ReadResult::Failed;
  const std::wstring wide = toWideString(path);
  // The share flags let the file be read while another process has it open for writing or
  // deleting.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // The code is saved first, since isFolder's own call may replace it.
    const DWORD code = GetLastError();
    // A folder does not open as a file (access denied): asked only then.
    if (isFolder(wide)) return ReadResult::Folder;
    error = describeError(code);
    return ReadResult::Failed;
  }
  bool ok = true;
  try {
    // One block of the file's size: growing by doubling would need half as much again while
    // copying, which a large file in a 32-bit process may not find in one piece.
    LARGE_INTEGER size;
    // A size beyond the string's max_size gets no reservation, and the string then grows as it
    // reads.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
        static_cast<unsigned long long>(size.QuadPart) < bytes.max_size()) {
      bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char buffer[65536];
    while (true) {
      DWORD got = 0;
      if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
        error = describeError(GetLastError());
        ok = false;
        break;
      }
      if (got == 0) break;
      bytes.append(buffer, got);
    }
  } catch (...) {  // out of memory: the caller says so
    CloseHandle(file);
    throw;
  }
  CloseHandle(file);
  return ok ? ReadResult::Read : ReadResult::Failed;
}

bool makeFolder(const std::string& path, std::string& error) {
  const std::wstring wide = toWideString(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  const DWORD code = GetLastError();
  // CreateDirectoryW fails with ERROR_ALREADY_EXISTS for a folder or a file of that name; only a
  // folder counts as success.
  if (code == ERROR_ALREADY_EXISTS && isFolder(wide)) return true;
  error = code == ERROR_ALREADY_EXISTS ? "a file of that name is in the way" : describeError(code);
  return false;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  // A trailing ':' counts as a separator too, so "C:" and "a.txt" give "C:a.txt", a name relative
  // to that drive's current folder.
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/' || folder.back() == ':') {
    return folder + name;
  }
  return folder + "\\" + name;
}

WriteResult writeNewFile(const std::string& path, const std::string& bytes, bool replace,
                         std::string& error) {
  // Share mode 0 keeps other openers out until the handle closes. CREATE_NEW fails on an existing
  // file, reported as Exists; CREATE_ALWAYS empties and replaces it.
  const HANDLE file =
      CreateFileW(toWideString(path).c_str(), GENERIC_WRITE, 0, nullptr,
                  replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return WriteResult::Exists;
    error = describeError(code);
    return WriteResult::Failed;
  }
  DWORD wrote = 0;
  // The whole buffer goes in one WriteFile call; fewer bytes written than given counts as failure.
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
            wrote == bytes.size();
  if (!ok) error = describeError(GetLastError());
  // A close failure is reported only when the write succeeded, so the first reason is the one
  // kept.
  if (!CloseHandle(file) && ok) {
    error = describeError(GetLastError());
    ok = false;
  }
  return ok ? WriteResult::Written : WriteResult::Failed;
}

ReplacingFile::~ReplacingFile() { abandon(); }

bool ReplacingFile::create(const std::string& path, std::string& error) {
  abandon();
  path_ = path;
  // Starting from ERROR_FILE_EXISTS lets the loop make its first attempt; any other error ends it,
  // and after 100 taken names the reason is the name being taken.
  DWORD code = ERROR_FILE_EXISTS;
  // A name already taken (a run of another process, or one killed before it cleaned up) is skipped.
  for (unsigned attempt = 0; attempt < 100 && code == ERROR_FILE_EXISTS; ++attempt) {
    temporary_ = temporaryPathFor(path, GetCurrentProcessId(), attempt);
    const HANDLE file = CreateFileW(toWideString(temporary_).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(file);
      return true;
    }
    code = GetLastError();
  }
  error = describeError(code);
  temporary_.clear();
  return false;
}

bool ReplacingFile::write(std::string_view bytes, std::string& error) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  while (!bytes.empty()) {
    // Pieces of at most 1 MiB keep each size within a DWORD; zero bytes written counts as failure,
    // so the loop cannot spin.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data(), piece, &wrote, nullptr) || wrote == 0) {
      error = describeError(GetLastError());
      return false;
    }
    bytes.remove_prefix(wrote);
  }
  return true;
}

bool ReplacingFile::close(std::string& error) {
  if (handle_ == -1) return true;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // The handle is forgotten before CloseHandle, so abandon never closes it again, whatever the
  // result.
  handle_ = -1;
  if (CloseHandle(file)) return true;
  error = describeError(GetLastError());
  return false;
}

bool ReplacingFile::commit(std::string& error) {
  if (!close(error)) {
    abandon();
    return false;
  }
  // MOVEFILE_REPLACE_EXISTING lets the rename overwrite an existing `path`; on failure the
  // temporary file is deleted.
  if (!MoveFileExW(toWideString(temporary_).c_str(), toWideString(path_).c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    error = describeError(GetLastError());
    abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

void ReplacingFile::abandon() noexcept {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!temporary_.empty()) DeleteFileW(toWideString(temporary_).c_str());
  temporary_.clear();
}

}  // namespace TAV
