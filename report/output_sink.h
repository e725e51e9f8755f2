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

}  // namespace TAV
