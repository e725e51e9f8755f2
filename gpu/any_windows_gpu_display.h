// AnyWindowsGpuDisplay: the interface of a display reached through a graphics vendor's library.
// After the value operations of TAny come, in this fixed order: type, info (read-only), info
// (writable), readI2c, writeI2c, and the two handle assignments.
#pragma once

#include <cstdint>

#include "gpu/t_any.h"
#include "gpu/windows_gpu_type.h"
#include "text/named_edid.h"

namespace TAV {

class WindowsGpuDisplay;

class AnyWindowsGpuDisplay : public TAny<AnyWindowsGpuDisplay> {
 public:
  virtual WindowsGpuTypeEnum::Enum type() const = 0;

  // The display's name and EDID as its library reports them. The reference lives as long as the
  // object (or, for an empty handle, as long as the process).
  virtual const NamedEdid& info() const = 0;
  virtual NamedEdid& info() = 0;

  // DDC access on the display's bus. readI2c reads `length` bytes from the device at `address`
  // into `buffer`; writeI2c sends `bytes`, whose first byte is the device address and the rest
  // the data. True when the vendor call succeeded.
  virtual bool readI2c(std::uint8_t address, std::uint8_t* buffer, std::int32_t length) = 0;
  virtual bool writeI2c(const std::uint8_t* bytes, std::int32_t length) = 0;

  // The handle assignments; only the handle (WindowsGpuDisplay) gives them a meaning, a concrete
  // display ignores them.
  virtual AnyWindowsGpuDisplay& operator=(WindowsGpuDisplay&&) noexcept { return *this; }
  virtual AnyWindowsGpuDisplay& operator=(const WindowsGpuDisplay&) { return *this; }

 protected:
  AnyWindowsGpuDisplay() = default;
  AnyWindowsGpuDisplay(const AnyWindowsGpuDisplay&) = default;
  AnyWindowsGpuDisplay(AnyWindowsGpuDisplay&&) = default;
};

}  // namespace TAV
