#include "report/workbook_file.h"

namespace TAV {

WorkbookFile::~WorkbookFile() {
  if (!libraryPath_.empty() && libraryPath_ == scratch_.file) removeFile(scratch_.file);
}

bool WorkbookFile::open(const std::string& file, std::string& error) {
  file_ = file;
  if (!narrowScratch(file, scratch_, error)) return false;
  libraryPath_ = isNarrowName(file) ? file : scratch_.file;
  return true;
}

bool WorkbookFile::commit(std::string& error) {
  if (libraryPath_ != scratch_.file) return true;
  if (!moveFileOver(scratch_.file, file_, error)) return false;
  libraryPath_.clear();
  return true;
}

}  // namespace TAV
