#include "app/dump_driver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>

#include "text/hex_text.h"
#include "text/text.h"

namespace TAV {

namespace {

// The two conditions that end a run early. They carry only their constant text and are caught
// only in dumpDisplays, which writes the text in place of the dump.
class DumpMessage {
 public:
  explicit constexpr DumpMessage(const char* text) noexcept : text_(text) {}
  constexpr const char* text() const noexcept { return text_; }

 private:
  const char* text_;
};

// The dump file, written through C stdio rather than a C++ file stream: the stream and locale
// machinery would be most of the exe. Opened with "w", text mode, so that each "\n" reaches the
// file as CR LF on Windows; the C runtime opens it shared, so other processes may read and write
// it meanwhile. A file that failed to open drops every write, and the run goes on; any failed open,
// write, flush or close is remembered for the exit code.
class DumpFile {
 public:
  explicit DumpFile(const char* path) : file_(std::fopen(path, "w")), failed_(file_ == nullptr) {}
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;
  ~DumpFile() { close(); }

  // Writes and flushes at once, so that what was written is on disk whatever happens next.
  void write(std::string_view text) {
    if (file_ == nullptr) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
    if (std::fflush(file_) != 0) failed_ = true;
  }

  // True when the file was opened and every write reached it.
  bool close() {
    if (file_ != nullptr) {
      if (std::fclose(file_) != 0) failed_ = true;
      file_ = nullptr;
    }
    return !failed_;
  }

 private:
  std::FILE* file_;
  bool failed_;
};

void writeDisplay(DumpFile& out, const WindowsDisplay& display) {
  out.write(toNarrow(display.instanceId));
  out.write(":\n");

  const Text bytePrefix;
  const Text byteSuffix;
  const Text separator;
  const Text inLineSeparator(" ");
  const auto count = static_cast<std::int32_t>(
      std::min<std::size_t>(display.edid.size(), std::numeric_limits<std::int32_t>::max()));
  out.write(toNarrow(
      toHexText(display.edid.data(), count, bytePrefix, byteSuffix, separator, inLineSeparator)));
  out.write("\n");
}

}  // namespace

int dumpDisplays(const char* path, DisplayLoader load) {
  DumpFile out(path);
  {
    std::vector<WindowsDisplay> displays;
    try {
      if (!load(displays)) throw DumpMessage("Failed to load displays.");
      if (displays.empty()) throw DumpMessage("No displays found.");
      for (const WindowsDisplay& display : displays) writeDisplay(out, display);
    } catch (const DumpMessage& message) {
      out.write(message.text());
      out.write("\n");
    }
  }
  return out.close() ? 0 : 1;
}

}  // namespace TAV
