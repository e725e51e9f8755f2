// The stand-in's basic Windows types, written from the public Windows Data Types documentation
// ("Windows Data Types", learn.microsoft.com). Only what the program uses is declared.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;

// UTF-16 code unit. Windows uses a 16-bit wchar_t; the host's is 32 bits, so char16_t stands in.
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
