// The text form that the stand-in DLLs of the Wine runs read their scenarios in: one item per
// line, `KIND key=value ...`, separated by blanks; values hold no blanks; empty lines and lines
// starting with `#` are skipped; CR LF is accepted. Shared by the vendor libraries and the WMI
// provider, which differ only in their kinds of line.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace standin::lines {

using Fields = std::map<std::string, std::string>;

// Applies one line; false with the error set when the line is malformed.
using LineHandler =
    std::function<bool(const std::string& kind, const Fields& fields, std::string& error)>;

// Calls `handle` for each line of `text` in order, up to the first one it refuses. False when a
// line is malformed or refused; `error` then names the line ("line 3: ...").
bool forEachLine(const std::string& text, const LineHandler& handle, std::string& error);

// The whole file, byte for byte; false when it cannot be read.
bool readFile(const std::string& path, std::string& out);

// The folder of a scenario file's path ("" for a bare name), where its relative EDID file names
// are taken from.
std::string folderOf(const std::string& path);

// A number in decimal, or hexadecimal with 0x; negative ones with a minus sign.
bool number(const std::string& text, long long& out);

// An EDID given as hex=PAIRS or edid=FILE (FILE relative to `folder` unless absolute, as a Linux
// or Windows path). Neither key: true, `out` untouched.
bool edidField(const Fields& fields, const std::string& folder, std::vector<std::uint8_t>& out,
               std::string& error);

}  // namespace standin::lines
