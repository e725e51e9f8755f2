// WindowsAmdGpuDisplay: a display on AMD graphics, addressed through ADL by its adapter index and
// logical display index. It holds a reference on the ADL binding for as long as it exists (clones
// take their own), so the library stays loaded while any AMD display is alive.
#pragma once

#include <cstdint>

#include "gpu/amd/adl_api.h"
#include "gpu/any_windows_gpu_display.h"
#include "gpu/t_common_type.h"
#include "gpu/windows_gpu_type.h"
#include "text/named_edid.h"

namespace TAV {

class WindowsAmdGpuDisplay final
    : public TCommonType<WindowsAmdGpuDisplay, AnyWindowsGpuDisplay, WindowsGpuTypeEnum::Enum,
                         WindowsGpuTypeEnum::AMD> {
 public:
  // The EDID starts empty; readEdid fills it.
  WindowsAmdGpuDisplay(Text name, std::int32_t adapterIndex, std::int32_t displayIndex);
  WindowsAmdGpuDisplay(const WindowsAmdGpuDisplay& other);
  ~WindowsAmdGpuDisplay() override = default;

  bool sameAs(const WindowsAmdGpuDisplay& other) const;
  // Takes other's name, EDID and indexes; keeps its own library reference.
  void copyFrom(const WindowsAmdGpuDisplay& other);

  // Reads the display's EDID through ADL into info().edid. False (EDID untouched) when ADL is not
  // bound, the first block cannot be read or it reports fewer than 128 bytes. Later blocks are
  // read until a call fails; the EDID never grows beyond 256 blocks.
  bool readEdid();

  const NamedEdid& info() const override { return info_; }
  NamedEdid& info() override { return info_; }
  bool readI2c(std::uint8_t address, std::uint8_t* buffer, std::int32_t length) override;
  bool writeI2c(const std::uint8_t* bytes, std::int32_t length) override;

  std::int32_t adapterIndex() const noexcept { return adapterIndex_; }
  std::int32_t displayIndex() const noexcept { return displayIndex_; }

 private:
  AdlApiRef library_;  // first member: released after everything else
  NamedEdid info_;
  std::int32_t adapterIndex_;
  std::int32_t displayIndex_;
};

}  // namespace TAV
