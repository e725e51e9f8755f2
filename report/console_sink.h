// Standard output or standard error as an OutputSink: written in large pieces, at line ends, so
// that 10,000 files' rows do not cost a system call each.
#pragma once

#include <string>

#include "platform/console.h"
#include "report/output_sink.h"

namespace TAV {

class ConsoleSink final : public OutputSink {
 public:
  explicit ConsoleSink(Stream stream) : stream_(stream) {}
  ConsoleSink(const ConsoleSink&) = delete;
  ConsoleSink& operator=(const ConsoleSink&) = delete;

  void write(std::string_view text) override {
    buffer_ += text;
    // Error messages go out at once; the report in pieces of whole lines.
    if (stream_ == Stream::Error || buffer_.size() >= kPiece) flush();
  }

  // Writes what is left; false when anything written to this stream did not arrive.
  bool close() {
    flush();
    if (!flushConsole(stream_)) failed_ = true;
    return !failed_;
  }

 private:
  static constexpr std::size_t kPiece = 1 << 16;

  void flush() {
    if (buffer_.empty()) return;
    if (!writeConsole(stream_, buffer_)) failed_ = true;
    buffer_.clear();
  }

  Stream stream_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace TAV
