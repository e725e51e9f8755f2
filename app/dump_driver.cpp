#include "app/dump_driver.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>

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

void writeDisplay(std::ostream& out, const WindowsDisplay& display) {
  out << toNarrow(display.instanceId) << ":\n" << std::flush;

  const Text bytePrefix;
  const Text byteSuffix;
  const Text separator;
  const Text inLineSeparator(" ");
  const auto count = static_cast<std::int32_t>(
      std::min<std::size_t>(display.edid.size(), std::numeric_limits<std::int32_t>::max()));
  out << toNarrow(toHexText(display.edid.data(), count, bytePrefix, byteSuffix, separator,
                            inLineSeparator))
      << '\n'
      << std::flush;
}

}  // namespace

int dumpDisplays(const char* path, DisplayLoader load) {
  // Text mode: each "\n" reaches the file as CR LF on Windows. A stream that failed to open drops
  // every write, and the run goes on regardless; the exit code tells.
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  {
    std::vector<WindowsDisplay> displays;
    try {
      if (!load(displays)) throw DumpMessage("Failed to load displays.");
      if (displays.empty()) throw DumpMessage("No displays found.");
      for (const WindowsDisplay& display : displays) writeDisplay(out, display);
    } catch (const DumpMessage& message) {
      out << message.text() << '\n' << std::flush;
    }
  }
  out.close();
  return out.fail() ? 1 : 0;
}

}  // namespace TAV
