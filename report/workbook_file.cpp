#include "report/workbook_file.h"

namespace TAV {

WorkbookFile::~WorkbookFile() {
  if (usesScratch()) removeFile(scratch_.file);
}

bool WorkbookFile::open(const std::string& file, std::string& error) {
  // The temporary file is made (so that a FILE that cannot be written stops the run before any
  // dump is read) and closed: libxlsxwriter opens it again by its name.
  if (!target_.create(file, error) || !target_.close(error)) return false;
  if (!narrowScratch(file, scratch_, error)) return false;
  libraryPath_ = isNarrowName(target_.temporaryPath()) ? target_.temporaryPath() : scratch_.file;
  return true;
}

bool WorkbookFile::commit(std::string& error) {
  if (usesScratch()) {
    if (!moveFileOver(scratch_.file, target_.temporaryPath(), error)) return false;
    libraryPath_.clear();
  }
  return target_.commit(error);
}

}  // namespace TAV
