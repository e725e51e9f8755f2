// The text of a dump file before its lines are read: which encoding it is in, and that text as the
// line reader takes it. edid-dump writes one byte per character with no byte order mark; people's
// tools save the same dump as UTF-8 with a mark (PowerShell 5.1's Set-Content -Encoding UTF8) or
// as UTF-16 with one (PowerShell 5.1's > and Out-File, Notepad's "Unicode"). All of them read as
// the same dump.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace TAV {

enum class DumpEncoding {
  Bytes,    // no mark: one byte per character, as edid-dump writes it (Latin-1)
  Utf8,     // a UTF-8 byte order mark
  Utf16Le,  // a UTF-16 byte order mark, little-endian (FF FE)
  Utf16Be,  // a UTF-16 byte order mark, big-endian (FE FF)
};

// Where the text stops being valid in its encoding: the line (1-based, as the line reader counts
// lines) and what is wrong there. The lines before it are whole and readable.
struct TextFault {
  int line = 0;
  std::string what;
};

// A dump file's bytes as text. Owns the UTF-8 conversion of a UTF-16 file; otherwise refers to the
// bytes it was given, which must outlive it.
class DumpText {
 public:
  explicit DumpText(std::string_view bytes);
  DumpText(const DumpText&) = delete;
  DumpText& operator=(const DumpText&) = delete;

  DumpEncoding encoding() const noexcept { return encoding_; }
  // Without the byte order mark: UTF-8 for a marked file (converted from UTF-16 when it was that),
  // the bytes as they are for a file with no mark. Up to the fault's line only when there is a
  // fault.
  std::string_view text() const noexcept { return text_; }
  // The first place where the text is not valid in its encoding, if any.
  const std::optional<TextFault>& fault() const noexcept { return fault_; }

 private:
  void convertUtf16(std::string_view units, bool bigEndian);

  DumpEncoding encoding_ = DumpEncoding::Bytes;
  std::string converted_;
  std::string_view text_;
  std::optional<TextFault> fault_;
};

// The offset of the first byte of `text` that does not start a valid UTF-8 sequence (overlong
// forms, surrogates and code points past U+10FFFF are not valid), or npos when it is all UTF-8.
std::size_t firstInvalidUtf8(std::string_view text);

// For a file with no mark that did not read: the encoding it seems to be in instead, as a hint for
// its message ("UTF-16 without a byte order mark?"), or empty when it looks like none.
std::string_view likelyOtherEncoding(std::string_view bytes);

}  // namespace TAV
