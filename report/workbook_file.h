// Where the workbook of --xlsx -o FILE is written, and how it comes to FILE. libxlsxwriter writes
// a file whole, by a narrow name (platform/narrow_names.h): it writes FILE's own name when the C
// library can open that (always on POSIX; an ASCII name on Windows), otherwise a scratch file in a
// folder with a plain name, which commit() then moves to FILE. Until commit() FILE is left as it
// was; a scratch file not committed is removed.
#pragma once

#include <string>

#include "platform/narrow_names.h"

namespace TAV {

class WorkbookFile {
 public:
  WorkbookFile() = default;
  WorkbookFile(const WorkbookFile&) = delete;
  WorkbookFile& operator=(const WorkbookFile&) = delete;
  ~WorkbookFile();

  // Prepares the names for FILE. On failure says why in `error`.
  bool open(const std::string& file, std::string& error);
  // The name libxlsxwriter writes the workbook to, and the folder for its temporary files.
  const std::string& libraryPath() const noexcept { return libraryPath_; }
  const std::string& temporaryFolder() const noexcept { return scratch_.folder; }
  // The workbook written whole at libraryPath(): puts it in place of FILE. On failure says why.
  bool commit(std::string& error);

 private:
  std::string file_;
  NarrowScratch scratch_;
  std::string libraryPath_;
};

}  // namespace TAV
