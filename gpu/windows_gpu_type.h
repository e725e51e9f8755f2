#pragma once

#include <cstdint>

namespace TAV {

// The graphics vendor whose library reaches a display.
struct WindowsGpuTypeEnum {
  enum Enum : std::int32_t {
    AMD = 0,
    NVIDIA = 1,
    NONE = 2,  // what an empty handle reports: belongs to no vendor
  };
};

}  // namespace TAV
