// The report written into a file that the user names (-o FILE): the same bytes that standard output
// would carry, under a temporary name in FILE's folder until commit() renames it over FILE. A run
// that fails, or ends without commit(), leaves FILE as it was and removes its temporary file.
#pragma once

#include <string>

#include "platform/files.h"
#include "report/output_sink.h"

namespace TAV {

class FileSink final : public PieceSink {
 public:
  explicit FileSink(std::string path) : path_(std::move(path)) {}

  // Makes the temporary file. On failure says why in `error`.
  bool open(std::string& error) { return file_.create(path_, error); }

  // Writes what is left and puts the file in place of FILE. On failure (of this step or any
  // write before) says why in `error`; FILE is then as it was.
  bool commit(std::string& error) {
    flush();
    if (failed()) {
      error = writeError_;
      return false;
    }
    return file_.commit(error);
  }

  const std::string& path() const noexcept { return path_; }

 private:
  bool writePiece(std::string_view piece) override { return file_.write(piece, writeError_); }

  std::string path_;
  ReplacingFile file_;
  std::string writeError_;
};

}  // namespace TAV
