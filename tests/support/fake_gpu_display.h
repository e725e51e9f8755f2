// Fake GPU displays: display classes of the tests' own for the GPU display model, one per vendor
// tag. Each counts its live objects, so tests can check that every clone, copy, move and
// destruction is accounted for (no leak, no double free), and records the I2C address it was last
// asked for.
#pragma once

#include <cstdint>
#include <utility>

#include "gpu/t_common_type.h"
#include "gpu/windows_gpu_display.h"

namespace TAV::test {

template <WindowsGpuTypeEnum::Enum Tag>
class CountedGpuDisplay final : public TCommonType<CountedGpuDisplay<Tag>, AnyWindowsGpuDisplay,
                                                   WindowsGpuTypeEnum::Enum, Tag> {
 public:
  static inline int live = 0;

  CountedGpuDisplay(Text name, Bytes edid, int id = 0)
      : named_{std::move(name), std::move(edid)}, id_(id) {
    ++live;
  }
  CountedGpuDisplay(const CountedGpuDisplay& other)
      : CountedGpuDisplay::TCommonType(other), named_(other.named_), id_(other.id_) {
    ++live;
  }
  ~CountedGpuDisplay() override { --live; }

  bool sameAs(const CountedGpuDisplay& other) const {
    return named_ == other.named_ && id_ == other.id_;
  }
  void copyFrom(const CountedGpuDisplay& other) {
    named_ = other.named_;
    id_ = other.id_;
  }

  const NamedEdid& info() const override { return named_; }
  NamedEdid& info() override { return named_; }
  // Answers 6Eh as the first byte read, and notes the address.
  bool readI2c(std::uint8_t address, std::uint8_t* buffer, std::int32_t length) override {
    lastAddress = address;
    if (length > 0) buffer[0] = 0x6E;
    return true;
  }
  bool writeI2c(const std::uint8_t* bytes, std::int32_t length) override {
    lastAddress = length > 0 ? bytes[0] : 0;
    return true;
  }

  int id() const { return id_; }
  std::uint8_t lastAddress = 0;

 private:
  NamedEdid named_;
  int id_;
};

using FakeGpuDisplay = CountedGpuDisplay<WindowsGpuTypeEnum::AMD>;
using FakeNvidiaDisplay = CountedGpuDisplay<WindowsGpuTypeEnum::NVIDIA>;

// A handle holding a new fake display.
inline WindowsGpuDisplay fakeGpuDisplay(Text name, Bytes edid, int id = 0) {
  return WindowsGpuDisplay(new FakeGpuDisplay(std::move(name), std::move(edid), id));
}

// The id of the fake display a handle holds.
inline int fakeId(const WindowsGpuDisplay& display) {
  return static_cast<const FakeGpuDisplay&>(display.get()).id();
}

}  // namespace TAV::test
