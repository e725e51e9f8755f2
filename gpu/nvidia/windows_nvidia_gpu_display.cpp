/*
 * Reads a display's EDID and performs DDC transfers through NVAPI for one display. Every call into
 * the library first fetches the binding anew through nvApi(), so a step the guard abandoned stops
 * at its next call. readEdid may switch the display to another GPU handle and output id, which
 * readI2c and writeI2c then use through the shared transfer helper. Copies keep their own library
 * reference.
 */
#include "gpu/nvidia/windows_nvidia_gpu_display.h"

#include <algorithm>
#include <utility>

namespace TAV {

namespace {

// The size of EDID_Data in NV_EDID: each gpuGetEdid call yields at most this many bytes, starting
// at edid.offset.
constexpr std::uint32_t kWindow = 256;
// 256 blocks of 128 bytes: the most an EDID can announce.
constexpr std::uint32_t kMaxEdidBytes = 32768;

}  // namespace

WindowsNvidiaGpuDisplay::WindowsNvidiaGpuDisplay(Text name, NvPhysicalGpuHandle gpuHandle,
                                                 std::uint32_t displayId)
    : info_{std::move(name), {}}, gpuHandle_(gpuHandle), outputId_(displayId) {}

// Copying library_ goes through NvApiRef's copy constructor, which adds a reference, so the copy
// keeps NVAPI loaded on its own.
WindowsNvidiaGpuDisplay::WindowsNvidiaGpuDisplay(const WindowsNvidiaGpuDisplay& other)
    : TCommonType(other),
      library_(other.library_),
      info_(other.info_),
      gpuHandle_(other.gpuHandle_),
      outputId_(other.outputId_) {}

bool WindowsNvidiaGpuDisplay::sameAs(const WindowsNvidiaGpuDisplay& other) const {
  return info_ == other.info_ && gpuHandle_ == other.gpuHandle_ && outputId_ == other.outputId_;
}

void WindowsNvidiaGpuDisplay::copyFrom(const WindowsNvidiaGpuDisplay& other) {
  info_ = other.info_;
  gpuHandle_ = other.gpuHandle_;
  outputId_ = other.outputId_;
}

bool WindowsNvidiaGpuDisplay::readEdid() {
  NvApi* api = nvApi();
  if (api == nullptr) return false;

  NV_EDID edid{};
  edid.version = NV_EDID_VER;
  if (api->gpuGetEdid(gpuHandle_, outputId_, &edid) != NVAPI_OK) {
    // Some drivers read the EDID only by output id, not by display id.
    NvPhysicalGpuHandle gpu = nullptr;
    std::uint32_t output = 0;
    // Each call tests the binding anew: an abandoned step stops at its next call.
    if ((api = nvApi()) == nullptr) return false;
    if (api->sysGetGpuAndOutputIdFromDisplayId(outputId_, &gpu, &output) != NVAPI_OK) return false;
    if ((api = nvApi()) == nullptr) return false;
    if (api->gpuGetEdid(gpu, output, &edid) != NVAPI_OK) return false;
    gpuHandle_ = gpu;
    outputId_ = output;
  }
  // Rejected before info_.edid is touched, so a failed read leaves the old EDID in place.
  if (edid.sizeofEDID < 128) return false;
  info_.edid.assign(edid.EDID_Data, edid.EDID_Data + std::min(edid.sizeofEDID, kWindow));

  // The size is the library's word; the loop is bounded whatever it says.
  std::uint32_t total = std::min(edid.sizeofEDID, kMaxEdidBytes);
  // Example: sizeofEDID 384 gives 256 bytes up front; offset 256 then appends min(128, 256) = 128
  // bytes, and offset 512 ends the loop. A failing call ends it early, and the partial EDID is
  // still kept and reported as success.
  for (std::uint32_t offset = kWindow; offset < total; offset += kWindow) {
    api = nvApi();
    if (api == nullptr) break;
    edid.offset = offset;
    if (api->gpuGetEdid(gpuHandle_, outputId_, &edid) != NVAPI_OK) break;
    // The size is taken again from each reply; if it shrinks to the offset or below, nothing more
    // is appended.
    total = std::min(edid.sizeofEDID, kMaxEdidBytes);
    if (total > offset) {
      info_.edid.insert(info_.edid.end(), edid.EDID_Data,
                        edid.EDID_Data + std::min(total - offset, kWindow));
    }
  }
  return true;
}

// The request uses the DDC port with no register address, and the display is selected by outputId_
// as the mask.
bool WindowsNvidiaGpuDisplay::transfer(NvI2cRead call, std::uint8_t address, std::uint8_t* data,
                                       std::int32_t length) {
  NV_I2C_INFO request{};
  request.version = NV_I2C_INFO_VER;
  request.displayMask = outputId_;
  request.bIsDDCPort = 1;
  request.i2cDevAddress = address;
  request.pbI2cRegAddress = nullptr;
  request.regAddrSize = 0;
  request.pbData = data;
  request.cbSize = static_cast<std::uint32_t>(length);
  request.i2cSpeed = NVAPI_I2C_SPEED_DEPRECATED;
  request.i2cSpeedKhz = NVAPI_I2C_SPEED_10KHZ;
  return call(gpuHandle_, &request) == NVAPI_OK;
}

bool WindowsNvidiaGpuDisplay::readI2c(std::uint8_t address, std::uint8_t* buffer,
                                      std::int32_t length) {
  // Zero is allowed and asks for an empty read.
  if (length < 0) return false;
  NvApi* api = nvApi();
  if (api == nullptr) return false;
  return transfer(api->i2cRead, address, buffer, length);
}

// The first byte is the device address and the rest is the payload, so a length of 1 sends an
// empty payload.
bool WindowsNvidiaGpuDisplay::writeI2c(const std::uint8_t* bytes, std::int32_t length) {
  if (length < 1) return false;
  NvApi* api = nvApi();
  if (api == nullptr) return false;
  // NVAPI takes the data through a non-const pointer but only reads it for a write.
  return transfer(api->i2cWrite, bytes[0], const_cast<std::uint8_t*>(bytes + 1), length - 1);
}

}  // namespace TAV
