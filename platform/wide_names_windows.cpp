// UTF-8 and wide names, and error wording, for edid-report's files on Windows.
#include "platform/wide_names.h"

namespace TAV {

std::wstring toWideString(const std::string& utf8) {
  // Empty input returns at once without calling the conversion.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // With a null buffer the call only measures; an explicit byte count means no terminating zero is
  // counted, so the string holds exactly the converted units.
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
  return wide;
}

std::string toUtf8(const wchar_t* wide) {
  // With length -1 the count includes the terminating zero, so 1 means an empty string and 0 means
  // the conversion failed; both give "".
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), bytes, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}

std::string describeError(DWORD code) {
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
    // Any other code keeps its number, e.g. 87 becomes "Windows error 87".
    default:
      return "Windows error " + std::to_string(code);
  }
}

}  // namespace TAV
