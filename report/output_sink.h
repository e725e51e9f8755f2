// Where a view's text goes: standard output, a file, or a string in a test.
#pragma once

#include <string>
#include <string_view>

namespace TAV {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Takes whole UTF-8 characters (the views write whole lines).
  virtual void write(std::string_view text) = 0;
};

// Keeps everything written, for tests and benchmarks.
class StringSink final : public OutputSink {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// A sink whose destination costs a system call per write: the text goes out in large pieces, at
// line ends, so that 10,000 files' rows do not cost a call each. After the first failed piece the
// rest is dropped.
class PieceSink : public OutputSink {
 public:
  PieceSink(const PieceSink&) = delete;
  PieceSink& operator=(const PieceSink&) = delete;

  void write(std::string_view text) override {
    buffer_ += text;
    if (atOnce_ || buffer_.size() >= kPiece) flush();
  }

 protected:
  // `atOnce`: every write goes out at once (messages that must not wait for the report).
  explicit PieceSink(bool atOnce = false) : atOnce_(atOnce) {}

  // Hands on what is buffered.
  void flush() {
    if (!buffer_.empty() && !failed_ && !writePiece(buffer_)) failed_ = true;
    buffer_.clear();
  }
  void fail() noexcept { failed_ = true; }
  bool failed() const noexcept { return failed_; }

 private:
  static constexpr std::size_t kPiece = 1 << 16;

  // Writes one piece to the destination; false when it did not arrive.
  virtual bool writePiece(std::string_view piece) = 0;

  bool atOnce_;
  bool failed_ = false;
  std::string buffer_;
};

}  // namespace TAV
