// Files for a library that opens them only by the C library's narrow names (fopen, open), as
// libxlsxwriter does. On Windows such names pass through the ANSI code page, which cannot name
// every file: the library is given plain ASCII names, and what it wrote is moved to its real
// (wide) name afterwards. On POSIX a name is bytes, so every name is narrow.
#pragma once

#include <string>

namespace TAV {

// Whether the C library's narrow functions reach `path` (UTF-8) by this very name: always on
// POSIX; on Windows when it is plain ASCII.
bool isNarrowName(const std::string& path);

// A scratch file and its folder, both with narrow names.
struct NarrowScratch {
  std::string folder;  // for a library's temporary files
  std::string file;    // a name in it for this process: "edid-report-<process ID>.tmp"
};

// On Windows: the temporary folder (TMP, TEMP, ...) by its long or its short (8.3) name,
// whichever is plain ASCII; failing that, the folder of `nearPath` likewise. Elsewhere the
// temporary folder (TMPDIR, else /tmp). False, with the reason in `error`, when there is none.
bool narrowScratch(const std::string& nearPath, NarrowScratch& scratch, std::string& error);

// Moves the file `from` over `to` (replacing it), from one drive to another too. On failure says
// why; `from` is then left where it was.
bool moveFileOver(const std::string& from, const std::string& to, std::string& error);

// Removes the file `path`, if it is there.
void removeFile(const std::string& path);

}  // namespace TAV
