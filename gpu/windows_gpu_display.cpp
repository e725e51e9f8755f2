#include "gpu/windows_gpu_display.h"

#include <utility>

namespace TAV {

namespace {

NamedEdid& sharedEmptyNamedEdid() {
  // A function-local static is initialised once, thread-safely, and destroyed at exit.
  static NamedEdid empty;
  return empty;
}

}  // namespace

const NamedEdid& emptyNamedEdid() { return sharedEmptyNamedEdid(); }

WindowsGpuDisplay::WindowsGpuDisplay(AnyWindowsGpuDisplay* owned) noexcept : TContainer(owned) {}

WindowsGpuTypeEnum::Enum WindowsGpuDisplay::type() const {
  return held != nullptr ? held->type() : WindowsGpuTypeEnum::NONE;
}

const NamedEdid& WindowsGpuDisplay::info() const {
  return held != nullptr ? std::as_const(*held).info() : sharedEmptyNamedEdid();
}

NamedEdid& WindowsGpuDisplay::info() {
  return held != nullptr ? held->info() : sharedEmptyNamedEdid();
}

bool WindowsGpuDisplay::readI2c(std::uint8_t address, std::uint8_t* buffer, std::int32_t length) {
  return held != nullptr && held->readI2c(address, buffer, length);
}

bool WindowsGpuDisplay::writeI2c(const std::uint8_t* bytes, std::int32_t length) {
  return held != nullptr && held->writeI2c(bytes, length);
}

WindowsGpuDisplay& WindowsGpuDisplay::operator=(WindowsGpuDisplay&& other) noexcept {
  if (this != &other) held = std::move(other.held);
  return *this;
}

WindowsGpuDisplay& WindowsGpuDisplay::operator=(const WindowsGpuDisplay& other) {
  // Clone first: assigning a handle to itself must keep an equal object, not a deleted one.
  std::unique_ptr<AnyWindowsGpuDisplay> copy(other.held != nullptr ? other.held->clone() : nullptr);
  held = std::move(copy);
  return *this;
}

}  // namespace TAV
