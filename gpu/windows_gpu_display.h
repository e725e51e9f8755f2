// WindowsGpuDisplay: a value handle that owns at most one display object of a graphics vendor's
// library. Copying clones the held object, moving hands it over and leaves the source empty, and
// an empty handle answers every query with a default (type NONE, the shared empty NamedEdid,
// false for DDC access and equality).
#pragma once

#include <cstdint>

#include "gpu/any_windows_gpu_display.h"
#include "gpu/t_container.h"

namespace TAV {

class WindowsGpuDisplay final : public TContainer<AnyWindowsGpuDisplay> {
 public:
  WindowsGpuDisplay() = default;
  // Holds `owned` (which may be null); the sources pass the clone of a display they made.
  explicit WindowsGpuDisplay(AnyWindowsGpuDisplay* owned) noexcept;
  WindowsGpuDisplay(const WindowsGpuDisplay& other) = default;
  WindowsGpuDisplay(WindowsGpuDisplay&& other) noexcept = default;
  ~WindowsGpuDisplay() override = default;

  WindowsGpuTypeEnum::Enum type() const override;
  const NamedEdid& info() const override;
  // On an empty handle this is the shared empty NamedEdid, which callers must not write to.
  NamedEdid& info() override;
  bool readI2c(std::uint8_t address, std::uint8_t* buffer, std::int32_t length) override;
  bool writeI2c(const std::uint8_t* bytes, std::int32_t length) override;

  WindowsGpuDisplay& operator=(WindowsGpuDisplay&& other) noexcept override;
  WindowsGpuDisplay& operator=(const WindowsGpuDisplay& other) override;

  bool empty() const noexcept { return held == nullptr; }
};

// The NamedEdid that every empty handle reports: empty name and EDID, made on first use.
const NamedEdid& emptyNamedEdid();

}  // namespace TAV
