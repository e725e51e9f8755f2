// The slice of NVIDIA's NVAPI that the program uses: status, handles, structures and entry point
// types, written from NVIDIA's public NVAPI reference. Only the fields the program sets or reads
// have names. A structure's `version` holds its size in the low 16 bits and its version number in
// the high 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace TAV {

using NvAPI_Status = std::int32_t;
inline constexpr NvAPI_Status NVAPI_OK = 0;

inline constexpr std::uint32_t NVAPI_MAX_PHYSICAL_GPUS = 64;
inline constexpr std::size_t NVAPI_SHORT_STRING_MAX = 64;

struct NvPhysicalGpuHandle__;
using NvPhysicalGpuHandle = NvPhysicalGpuHandle__*;
struct NvDisplayHandle__;
using NvDisplayHandle = NvDisplayHandle__*;

// One connected display as NvAPI_GPU_GetConnectedDisplayIds lists it.
struct NV_GPU_DISPLAYIDS {
  std::uint32_t version;
  std::uint32_t connectorType;
  std::uint32_t displayId;
  std::uint32_t flags;
};
inline constexpr std::uint32_t NV_GPU_DISPLAYIDS_VER = 0x00010010;
static_assert(sizeof(NV_GPU_DISPLAYIDS) == 16);
static_assert(offsetof(NV_GPU_DISPLAYIDS, displayId) == 8);

// One 256-byte window of a display's EDID, at `offset`.
struct NV_EDID {
  std::uint32_t version;
  std::uint8_t EDID_Data[256];
  std::uint32_t sizeofEDID;
  std::uint32_t edidId;
  std::uint32_t offset;
};
inline constexpr std::uint32_t NV_EDID_VER = 0x00030110;
static_assert(sizeof(NV_EDID) == 272);
static_assert(offsetof(NV_EDID, sizeofEDID) == 260);
static_assert(offsetof(NV_EDID, offset) == 268);

// One DDC transfer.
struct NV_I2C_INFO {
  std::uint32_t version;
  std::uint32_t displayMask;
  std::uint8_t bIsDDCPort;
  std::uint8_t i2cDevAddress;
  std::uint8_t* pbI2cRegAddress;
  std::uint32_t regAddrSize;
  std::uint8_t* pbData;
  std::uint32_t cbSize;
  std::uint32_t i2cSpeed;
  std::uint32_t i2cSpeedKhz;
};
inline constexpr std::uint32_t NV_I2C_INFO_VER = 0x00020024;
inline constexpr std::uint32_t NVAPI_I2C_SPEED_DEPRECATED = 0xFFFF;
inline constexpr std::uint32_t NVAPI_I2C_SPEED_10KHZ = 2;
#if defined(_WIN32) && !defined(_WIN64)
// The version above names the 32-bit layout.
static_assert(sizeof(NV_I2C_INFO) == 36);
static_assert(offsetof(NV_I2C_INFO, pbI2cRegAddress) == 12);
static_assert(offsetof(NV_I2C_INFO, pbData) == 20);
static_assert(offsetof(NV_I2C_INFO, i2cSpeedKhz) == 32);
#endif

// The library's one export: the entry point for an interface id, or null.
using NvQueryInterface = void*(TAV_CDECL*)(unsigned int);

// The entry points, all cdecl, in the order the binding queries them.
using NvInitialize = NvAPI_Status(TAV_CDECL*)();
using NvEnumPhysicalGPUs = NvAPI_Status(TAV_CDECL*)(NvPhysicalGpuHandle*, std::uint32_t*);
using NvEnumNvidiaDisplayHandle = NvAPI_Status(TAV_CDECL*)(std::uint32_t, NvDisplayHandle*);
using NvGetAssociatedNvidiaDisplayName = NvAPI_Status(TAV_CDECL*)(NvDisplayHandle, char*);
using NvDispGetDisplayIdByDisplayName = NvAPI_Status(TAV_CDECL*)(const char*, std::uint32_t*);
using NvGpuGetConnectedDisplayIds = NvAPI_Status(TAV_CDECL*)(NvPhysicalGpuHandle,
                                                             NV_GPU_DISPLAYIDS*, std::uint32_t*,
                                                             std::uint32_t);
using NvSysGetGpuAndOutputIdFromDisplayId = NvAPI_Status(TAV_CDECL*)(std::uint32_t,
                                                                     NvPhysicalGpuHandle*,
                                                                     std::uint32_t*);
using NvGpuGetEdid = NvAPI_Status(TAV_CDECL*)(NvPhysicalGpuHandle, std::uint32_t, NV_EDID*);
using NvI2cRead = NvAPI_Status(TAV_CDECL*)(NvPhysicalGpuHandle, NV_I2C_INFO*);
using NvI2cWrite = NvAPI_Status(TAV_CDECL*)(NvPhysicalGpuHandle, NV_I2C_INFO*);
using NvUnload = NvAPI_Status(TAV_CDECL*)();

}  // namespace TAV
