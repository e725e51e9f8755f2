// The shapes inside an EDID that the identity decoder reads, shared by its sources. Internal to
// edid/: callers use edid_identity.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "edid/edid_identity.h"

namespace TAV::edid {

inline constexpr std::size_t kBlockSize = 128;
inline constexpr std::size_t kDescriptorSize = 18;

// The four 18-byte descriptors of the base block start here.
inline constexpr std::size_t kFirstDescriptor = 54;
inline constexpr std::size_t kDescriptorCount = 4;

using Descriptor = std::span<const std::uint8_t, kDescriptorSize>;

// A descriptor whose pixel clock (its first two bytes) is zero is a display descriptor; any other
// is a detailed timing descriptor.
inline bool isDetailedTiming(Descriptor d) { return d[0] != 0 || d[1] != 0; }

// A detailed timing descriptor whose pixel clock is below 10 MHz holds no mode a monitor
// reports (standard-definition television, the slowest, runs at 13.5 MHz): it is invalid data,
// not a timing. edid-decode draws the same line.
inline bool isPlausibleDetailedTiming(Descriptor d) { return (d[0] | (d[1] << 8)) >= 1000; }

// The tag (byte 0) of a CTA-861 extension block.
inline constexpr std::uint8_t kCtaExtensionTag = 0x02;

// Display descriptor tags.
inline constexpr std::uint8_t kSerialNumberTag = 0xFF;  // display product serial number
inline constexpr std::uint8_t kProductNameTag = 0xFC;   // display product name

// The display descriptor's tag, or nothing when `d` is a detailed timing descriptor.
std::optional<std::uint8_t> displayDescriptorTag(Descriptor d);

// The 13-byte data string of a display descriptor, as UTF-8 (rules in display_descriptor.cpp).
std::string descriptorText(Descriptor d);

// The timing of a detailed timing descriptor (rules in detailed_timing.cpp); `d` must be one.
EdidTiming detailedTiming(Descriptor d);

}  // namespace TAV::edid
