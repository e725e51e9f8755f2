// Where the workbook of --xlsx -o FILE is written, and how it comes to FILE: as every -o output,
// under a temporary name beside FILE that takes FILE's place only once it is whole
// (ReplacingFile). libxlsxwriter writes a file whole, by a narrow name (platform/narrow_names.h):
// it writes that temporary file itself when the C library can open its name (always on POSIX; an
// ASCII name on Windows), otherwise a scratch file in a folder with a plain name, which commit()
// moves to the temporary name first. Until commit() FILE is left as it was; the temporary and
// scratch files of a workbook not committed are removed.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/narrow_names.h"

namespace TAV {

class WorkbookFile {
 public:
  WorkbookFile() = default;
  WorkbookFile(const WorkbookFile&) = delete;
  WorkbookFile& operator=(const WorkbookFile&) = delete;
  ~WorkbookFile();

  // Makes FILE's temporary file and chooses the names. On failure says why in `error`.
  bool open(const std::string& file, std::string& error);
  // The name libxlsxwriter writes the workbook to, and the folder for its temporary files.
  const std::string& libraryPath() const noexcept { return libraryPath_; }
  const std::string& temporaryFolder() const noexcept { return scratch_.folder; }
  // The workbook written whole at libraryPath(): puts it in place of FILE. On failure says why;
  // FILE is then as it was.
  bool commit(std::string& error);

 private:
  bool usesScratch() const { return !libraryPath_.empty() && libraryPath_ == scratch_.file; }

  ReplacingFile target_;
  NarrowScratch scratch_;
  std::string libraryPath_;
};

}  // namespace TAV
