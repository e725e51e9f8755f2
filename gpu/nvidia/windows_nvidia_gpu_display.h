// WindowsNvidiaGpuDisplay: a display on NVIDIA graphics, addressed through NVAPI by its GPU handle
// and its display id (or, once reading the EDID needed it, its output id). It holds a reference on
// the NVAPI binding for as long as it exists (clones take their own), so the library stays loaded
// while any NVIDIA display is alive.
#pragma once

#include <cstdint>

#include "gpu/any_windows_gpu_display.h"
#include "gpu/nvidia/nv_api.h"
#include "gpu/t_common_type.h"
#include "gpu/windows_gpu_type.h"
#include "text/named_edid.h"

namespace TAV {

class WindowsNvidiaGpuDisplay final
    : public TCommonType<WindowsNvidiaGpuDisplay, AnyWindowsGpuDisplay, WindowsGpuTypeEnum::Enum,
                         WindowsGpuTypeEnum::NVIDIA> {
 public:
  // The EDID starts empty; readEdid fills it. `displayId` is the NVAPI display id.
  WindowsNvidiaGpuDisplay(Text name, NvPhysicalGpuHandle gpuHandle, std::uint32_t displayId);
  WindowsNvidiaGpuDisplay(const WindowsNvidiaGpuDisplay& other);
  ~WindowsNvidiaGpuDisplay() override = default;

  bool sameAs(const WindowsNvidiaGpuDisplay& other) const;
  // Takes other's name, EDID, GPU handle and output id; keeps its own library reference.
  void copyFrom(const WindowsNvidiaGpuDisplay& other);

  // Reads the display's EDID through NVAPI into info().edid, in 256-byte windows. When the
  // display id does not work, the GPU and output id that NVAPI gives for it are tried and, if they
  // work, kept for every later call. False (EDID untouched) when NVAPI is not bound, no route
  // reads, or the EDID is shorter than 128 bytes. Never more than 32,768 bytes are taken.
  bool readEdid();

  const NamedEdid& info() const override { return info_; }
  NamedEdid& info() override { return info_; }
  bool readI2c(std::uint8_t address, std::uint8_t* buffer, std::int32_t length) override;
  bool writeI2c(const std::uint8_t* bytes, std::int32_t length) override;

  NvPhysicalGpuHandle gpuHandle() const noexcept { return gpuHandle_; }
  std::uint32_t outputId() const noexcept { return outputId_; }

 private:
  bool transfer(NvI2cRead call, std::uint8_t address, std::uint8_t* data, std::int32_t length);

  NvApiRef library_;  // first member: released after everything else
  NamedEdid info_;
  NvPhysicalGpuHandle gpuHandle_;
  std::uint32_t outputId_;
};

}  // namespace TAV
