// The slice of the AMD Display Library (ADL) that the program uses: status, structures and entry
// point types, written from AMD's public ADL documentation. Only the fields the program sets or
// reads have names; the rest of each structure is padding of the documented size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace TAV {

// Every ADL entry point returns a status; only this one means success.
inline constexpr int ADL_OK = 0;

// One adapter as "ADL_Adapter_AdapterInfo_Get" fills it. The strings are 8-bit and zero-terminated
// when they are shorter than their buffer.
struct AdapterInfo {
  std::int32_t iSize;
  std::int32_t iAdapterIndex;
  std::uint8_t reserved0[528];
  char strDisplayName[256];
  std::uint8_t reserved1[264];
  char strDriverPathExt[256];
  std::uint8_t reserved2[260];
};
static_assert(sizeof(AdapterInfo) == 1572);
static_assert(offsetof(AdapterInfo, iAdapterIndex) == 4);
static_assert(offsetof(AdapterInfo, strDisplayName) == 536);
static_assert(offsetof(AdapterInfo, strDriverPathExt) == 1056);

struct ADLDisplayID {
  std::int32_t iDisplayLogicalIndex;
  std::int32_t iDisplayPhysicalIndex;
  std::int32_t iDisplayLogicalAdapterIndex;
  std::int32_t iDisplayPhysicalAdapterIndex;
};

// One display as "ADL_Display_DisplayInfo_Get" lists it.
struct ADLDisplayInfo {
  ADLDisplayID displayID;
  std::uint8_t reserved[536];
};
static_assert(sizeof(ADLDisplayInfo) == 552);
static_assert(offsetof(ADLDisplayInfo, displayID.iDisplayLogicalIndex) == 0);
static_assert(offsetof(ADLDisplayInfo, displayID.iDisplayLogicalAdapterIndex) == 8);

// One "ADL_Display_EdidData_Get" request and its answer: iBlockIndex asks, iEDIDSize and
// cEDIDData answer.
struct ADLDisplayEDIDData {
  std::int32_t iSize;
  std::int32_t iFlag;
  std::int32_t iEDIDSize;
  std::int32_t iBlockIndex;
  std::uint8_t cEDIDData[256];
  std::int32_t iReserved[4];
};
static_assert(sizeof(ADLDisplayEDIDData) == 288);
static_assert(offsetof(ADLDisplayEDIDData, cEDIDData) == 16);

// The allocator that ADL calls for the lists it returns (stdcall: the callee pops its argument).
using ADL_MAIN_MALLOC_CALLBACK = void*(TAV_STDCALL*)(int);

// The entry points, all cdecl, in the order the binding looks them up.
using AdlMainControlCreate = int(TAV_CDECL*)(ADL_MAIN_MALLOC_CALLBACK, int);
using AdlAdapterNumberOfAdaptersGet = int(TAV_CDECL*)(int*);
using AdlAdapterAdapterInfoGet = int(TAV_CDECL*)(AdapterInfo*, int);
using AdlDisplayNumberOfDisplaysGet = int(TAV_CDECL*)(int, int*);
using AdlDisplayDisplayInfoGet = int(TAV_CDECL*)(int, int*, ADLDisplayInfo**, int);
using AdlAdapterActiveGet = int(TAV_CDECL*)(int, int*);
using AdlDisplayEdidDataGet = int(TAV_CDECL*)(int, int, ADLDisplayEDIDData*);
using AdlDisplayDdcBlockAccessGet = int(TAV_CDECL*)(int, int, int, int, int, char*, int*, char*);
using AdlMainControlDestroy = int(TAV_CDECL*)();

}  // namespace TAV
