// The detailed timing descriptor: active and blanking sizes, pixel clock, and from them the
// refresh rate.
#include "edid/edid_block.h"

namespace TAV::edid {

namespace {

// A 12-bit value whose low 8 bits sit in one byte and whose high 4 bits sit in the upper or lower
// nibble of a shared byte.
int upperNibbleWith(std::uint8_t low, std::uint8_t shared) { return low | ((shared & 0xF0) << 4); }
int lowerNibbleWith(std::uint8_t low, std::uint8_t shared) { return low | ((shared & 0x0F) << 8); }

}  // namespace

EdidTiming detailedTiming(Descriptor d) {
  const double pixelClockHz = static_cast<double>(d[0] | (d[1] << 8)) * 10000.0;
  const int horizontalActive = upperNibbleWith(d[2], d[4]);
  const int horizontalBlanking = lowerNibbleWith(d[3], d[4]);
  // For an interlaced timing the vertical values are those of one field.
  const int verticalActive = upperNibbleWith(d[5], d[7]);
  const int verticalBlanking = lowerNibbleWith(d[6], d[7]);

  EdidTiming timing;
  timing.interlaced = (d[17] & 0x80) != 0;
  timing.width = horizontalActive;
  timing.height = timing.interlaced ? 2 * verticalActive : verticalActive;

  const double totalPixels = horizontalActive + horizontalBlanking;
  // An interlaced frame holds two fields and the half line between them; its refresh is counted
  // in fields per second, as "1080i60" names it.
  const double totalLines = verticalActive + verticalBlanking + (timing.interlaced ? 0.5 : 0.0);
  // Zero totals give no rate rather than a division by zero.
  if (totalPixels > 0 && totalLines > 0)
    timing.refreshHz = pixelClockHz / (totalPixels * totalLines);
  return timing;
}

}  // namespace TAV::edid
