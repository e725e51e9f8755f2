// Display descriptors: the tag that says what a descriptor holds, and the text of the serial
// number and product name descriptors.
#include "edid/edid_block.h"

namespace TAV::edid {

std::optional<std::uint8_t> displayDescriptorTag(Descriptor d) {
  if (isDetailedTiming(d)) return std::nullopt;
  return d[3];
}

std::string descriptorText(Descriptor d) {
  // The data string is bytes 5-17: text ended by 0Ah (and padded with 20h after it), or 13
  // characters with no end mark. The standard allows printable ASCII only; a byte outside it
  // ends the text, so a descriptor that holds garbage after its text or is padded with 00h shows
  // what it meant to say, and the result is always valid UTF-8.
  std::string text;
  for (std::size_t i = 5; i < kDescriptorSize; ++i) {
    const std::uint8_t c = d[i];
    if (c < 0x20 || c > 0x7E) break;
    text.push_back(static_cast<char>(c));
  }
  // Many monitors pad with 20h and leave out the 0Ah; spaces at the end are padding, never part
  // of a name or serial number that people compare with a label.
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace TAV::edid
