// Windows only: UTF-8 names to and from the wide strings that the system takes, and its error codes
// worded as the C library words them elsewhere, for the files of edid-report (files_windows.cpp,
// narrow_names_windows.cpp).
#pragma once

#include <string>

#include "platform/win32.h"

namespace TAV {

std::wstring toWideString(const std::string& utf8);
// `wide` up to its terminating zero, as UTF-8.
std::string toUtf8(const wchar_t* wide);
// The reason for a failure, so that both builds say the same ("No such file or directory", ...).
std::string describeError(DWORD code);

}  // namespace TAV
