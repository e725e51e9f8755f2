#include "gpu/amd/windows_amd_gpu_display.h"

#include <algorithm>
#include <utility>

namespace TAV {

namespace {

constexpr std::int32_t kBlockSize = 128;
// An EDID has at most 256 blocks: byte 126 of the base block counts up to 255 extensions.
constexpr std::int32_t kMaxBlocks = 256;
constexpr std::size_t kMaxEdidBytes = kBlockSize * kMaxBlocks;

// cEDIDData holds 256 bytes whatever size the library reports.
std::size_t validBytes(const ADLDisplayEDIDData& data) {
  return static_cast<std::size_t>(
      std::clamp<std::int32_t>(data.iEDIDSize, 0, sizeof data.cEDIDData));
}

}  // namespace

WindowsAmdGpuDisplay::WindowsAmdGpuDisplay(Text name, std::int32_t adapterIndex,
                                           std::int32_t displayIndex)
    : info_{std::move(name), {}}, adapterIndex_(adapterIndex), displayIndex_(displayIndex) {}

WindowsAmdGpuDisplay::WindowsAmdGpuDisplay(const WindowsAmdGpuDisplay& other)
    : TCommonType(other),
      library_(other.library_),
      info_(other.info_),
      adapterIndex_(other.adapterIndex_),
      displayIndex_(other.displayIndex_) {}

bool WindowsAmdGpuDisplay::sameAs(const WindowsAmdGpuDisplay& other) const {
  return info_ == other.info_ && adapterIndex_ == other.adapterIndex_ &&
         displayIndex_ == other.displayIndex_;
}

void WindowsAmdGpuDisplay::copyFrom(const WindowsAmdGpuDisplay& other) {
  info_ = other.info_;
  adapterIndex_ = other.adapterIndex_;
  displayIndex_ = other.displayIndex_;
}

bool WindowsAmdGpuDisplay::readEdid() {
  AdlApi* api = adlApi();
  if (api == nullptr) return false;

  ADLDisplayEDIDData data{};
  data.iSize = sizeof data;
  if (api->displayEdidDataGet(adapterIndex_, displayIndex_, &data) != ADL_OK) return false;
  const std::int32_t size = data.iEDIDSize;
  if (size < kBlockSize) return false;

  // A zero first byte with no extensions announced: only the base block is taken, whatever size
  // the library reported.
  const bool bareBaseBlock = data.cEDIDData[0] == 0 && data.cEDIDData[126] == 0;
  const std::size_t kept = bareBaseBlock ? kBlockSize : validBytes(data);
  info_.edid.assign(data.cEDIDData, data.cEDIDData + kept);

  // The library answers for the blocks it already gave with the first call; the rest come one
  // call each until a call fails. Bounded, since a library might never fail: the loop ends when
  // the EDID holds the most an EDID can (256 blocks), or after as many calls in all as an EDID has
  // blocks, which fill it whatever the first call kept as long as each answer holds a block. The
  // block is counted here, not read back from iBlockIndex, which the library may overwrite.
  std::int32_t block = size / kBlockSize;
  for (std::int32_t calls = 1; calls < kMaxBlocks && info_.edid.size() < kMaxEdidBytes;
       ++calls, ++block) {
    api = adlApi();
    if (api == nullptr) break;
    data.iBlockIndex = block;
    if (api->displayEdidDataGet(adapterIndex_, displayIndex_, &data) != ADL_OK) break;
    const std::size_t room = kMaxEdidBytes - info_.edid.size();
    info_.edid.insert(info_.edid.end(), data.cEDIDData,
                      data.cEDIDData + std::min(validBytes(data), room));
  }
  return true;
}

bool WindowsAmdGpuDisplay::readI2c(std::uint8_t address, std::uint8_t* buffer,
                                   std::int32_t length) {
  if (length < 0) return false;
  AdlApi* api = adlApi();
  if (api == nullptr) return false;
  char message = static_cast<char>(address);
  int receiveLength = length;
  return api->displayDdcBlockAccessGet(adapterIndex_, displayIndex_, 0, 0, 1, &message,
                                       &receiveLength, reinterpret_cast<char*>(buffer)) == ADL_OK;
}

bool WindowsAmdGpuDisplay::writeI2c(const std::uint8_t* bytes, std::int32_t length) {
  AdlApi* api = adlApi();
  if (api == nullptr) return false;
  int receiveLength = 0;
  // ADL takes the message through a non-const pointer but only reads it.
  char* message = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  return api->displayDdcBlockAccessGet(adapterIndex_, displayIndex_, 0, 0, length, message,
                                       &receiveLength, nullptr) == ADL_OK;
}

}  // namespace TAV
