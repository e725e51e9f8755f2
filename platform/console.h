// Standard output and standard error of a console program, in UTF-8 bytes. On Windows, text bound
// for a console window is written as UTF-16 (WriteConsoleW), so that any character shows whatever
// the console's code page; redirected output gets the UTF-8 bytes unchanged (no CR added), the same
// bytes as on any other system.
#pragma once

#include <string_view>

namespace TAV {

enum class Stream { Output, Error };

// Sets both streams up for raw bytes (Windows: binary mode, no CR LF translation). Call first.
void prepareConsole();

// Writes `utf8` to the stream. Returns false when it could not be written.
bool writeConsole(Stream stream, std::string_view utf8);

// Flushes the stream. Returns false when what was written did not all arrive.
bool flushConsole(Stream stream);

}  // namespace TAV
