// FakeGpuDisplay: a display class of the tests' own for the GPU display model. It counts its live
// objects, so tests can check that every clone is destroyed exactly once.
#pragma once

#include <utility>

#include "gpu/t_common_type.h"
#include "gpu/windows_gpu_display.h"

namespace TAV::test {

class FakeGpuDisplay final : public TCommonType<FakeGpuDisplay, AnyWindowsGpuDisplay,
                                                WindowsGpuTypeEnum::Enum, WindowsGpuTypeEnum::AMD> {
 public:
  static inline int live = 0;

  FakeGpuDisplay(Text name, Bytes edid, int id = 0)
      : named_{std::move(name), std::move(edid)}, id_(id) {
    ++live;
  }
  FakeGpuDisplay(const FakeGpuDisplay& other)
      : TCommonType(other), named_(other.named_), id_(other.id_) {
    ++live;
  }
  ~FakeGpuDisplay() override { --live; }

  bool sameAs(const FakeGpuDisplay& other) const {
    return named_ == other.named_ && id_ == other.id_;
  }
  void copyFrom(const FakeGpuDisplay& other) {
    named_ = other.named_;
    id_ = other.id_;
  }

  const NamedEdid& info() const override { return named_; }
  NamedEdid& info() override { return named_; }
  bool readI2c(std::uint8_t, std::uint8_t*, std::int32_t) override { return false; }
  bool writeI2c(const std::uint8_t*, std::int32_t) override { return false; }

  int id() const { return id_; }

 private:
  NamedEdid named_;
  int id_;
};

// A handle holding a new fake display.
inline WindowsGpuDisplay fakeGpuDisplay(Text name, Bytes edid, int id = 0) {
  return WindowsGpuDisplay(new FakeGpuDisplay(std::move(name), std::move(edid), id));
}

// The id of the fake display a handle holds.
inline int fakeId(const WindowsGpuDisplay& display) {
  return static_cast<const FakeGpuDisplay&>(display.get()).id();
}

}  // namespace TAV::test
