// The stand-in AMD Display Library and NVAPI: what they report (the scenario), what they saw (the
// log) and their entry points. One source serves the host tests, which register the entry points
// in the stand-in machine's module table, and the two DLLs of the Wine runs, which read their
// scenario from a file (see README.md).
//
// Every entry point counts its call, checks the arguments it receives against what the libraries
// document (sizes, versions, flags, call order) and records each breach as a violation, then
// answers from the scenario. A failure planned for an entry point makes that call return the
// planned status without doing anything else (nvapi_QueryInterface, which has no status, answers
// null; the two shutdown calls still shut down). A call may also misbehave (Misbehaviour): fault,
// hang, answer late, or throw and catch an exception of its own. The DLLs really do it (an access
// violation, Sleep); in the host tests the stand-in Windows models it (RaiseException, Sleep on
// the stand-in's clock: platform/standin/threads.h).
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace standin::vendor {

using Bytes = std::vector<std::uint8_t>;

// ---- Scripted EDID answers

// The most answers a script gives: past them every call fails, so a reading that never stops on its
// own still ends (and shows as more calls than due).
inline constexpr std::size_t kMostScriptedAnswers = 100000;

// One answer of ADL_Display_EdidData_Get, as a script gives it.
struct AdlEdidReply {
  std::int32_t status = 0;                        // non-zero: the call fails with it
  std::int32_t size = 0;                          // iEDIDSize, on success
  Bytes data;                                     // cEDIDData's first bytes (the rest zero)
  std::optional<std::int32_t> flag;               // written into iFlag, whatever the status
  std::optional<std::int32_t> writtenBlockIndex;  // written into iBlockIndex, likewise
};

// One answer of NvAPI_GPU_GetEDID, as a script gives it.
struct NvEdidReply {
  std::int32_t status = 0;              // non-zero: the call fails with it
  std::uint32_t sizeofEDID = 0;         // on success
  Bytes data;                           // EDID_Data's first bytes (the rest zero), on success
  std::optional<std::uint32_t> edidId;  // written into edidId, whatever the status
  std::optional<std::uint32_t> offset;  // written into offset, likewise
};

// A display's EDID readings answered call by call from a list, whatever block or window is asked
// for; when the list is used up every call fails, or with repeatLast the last answer comes again.
// The library checks that each call brings back the fields the previous answer left (the first
// call of a reading: all zero) and keeps what it saw.
template <class Reply>
struct EdidScript {
  std::vector<Reply> replies;
  bool repeatLast = false;
  // Kept by the library.
  std::size_t answered = 0;
  std::int64_t leftFlagOrId = 0;  // iFlag / edidId as the last answer left it
  std::int64_t leftSize = 0;      // iEDIDSize / sizeofEDID likewise

  // The answer of the next call, or null when the calls are to fail.
  const Reply* next() {
    if (replies.empty() || answered >= kMostScriptedAnswers) return nullptr;
    if (answered >= replies.size() && !repeatLast) return nullptr;
    return &replies[std::min(answered++, replies.size() - 1)];
  }
};

// ---- AMD Display Library

struct AdlDisplay {
  std::int32_t logicalIndex = 0;          // displayID.iDisplayLogicalIndex
  std::int32_t logicalAdapterIndex = -1;  // displayID.iDisplayLogicalAdapterIndex
  // The EDID. Block index 0 answers with its first min(size, 256) bytes, block index b > 0 with
  // its 128-byte block b; an index past the end fails. An empty EDID fails every reading.
  Bytes edid;
  std::map<std::int32_t, std::int32_t> sizeAtBlock;  // iEDIDSize to report for a block index
  std::optional<std::int32_t> laterSize;   // iEDIDSize to report for every block index above 0
  std::int32_t failFromBlock = INT32_MAX;  // this block index and the ones after it fail
  bool endless = false;  // block indexes past the EDID succeed too, with zero bytes
  std::optional<std::int32_t> writtenBlockIndex;   // left in iBlockIndex by every successful call
  std::optional<EdidScript<AdlEdidReply>> script;  // answers in place of all of the above
};

struct AdlAdapter {
  std::int32_t index = 0;     // iAdapterIndex
  std::string displayName;    // strDisplayName: 256 bytes or more fill it with no terminator
  std::string driverPathExt;  // strDriverPathExt: likewise
  bool active = true;         // what ADL_Adapter_Active_Get says of this index
  std::vector<AdlDisplay> displays;
  std::optional<std::int32_t> reportedDisplayCount;  // ADL_Display_NumberOfDisplays_Get's count
  std::optional<std::int32_t> reportedListCount;     // the count DisplayInfo_Get hands back
  bool nullDisplayList = false;                      // DisplayInfo_Get succeeds with no list
  bool foreignDisplayList = false;  // DisplayInfo_Get returns a list not got from the callback
};

struct Adl {
  std::vector<AdlAdapter> adapters;
  std::optional<std::int32_t> reportedAdapterCount;
};

// ---- NVAPI

struct NvDisplay {
  std::uint32_t displayId = 0;
  std::string name;  // the associated display name: 64 bytes or more fill the buffer, no terminator
  bool hasHandle = true;              // listed by NvAPI_EnumNvidiaDisplayHandle
  bool nameFails = false;             // NvAPI_GetAssociatedNvidiaDisplayName fails for its handle
  bool idLookupFails = false;         // NvAPI_DISP_GetDisplayIdByDisplayName fails for its name
  Bytes edid;                         // empty: no EDID by any route
  bool edidByDisplayIdFails = false;  // only the output id reads the EDID
  std::uint32_t outputId = 0;         // 0: NvAPI_SYS_GetGpuAndOutputIdFromDisplayId fails
  std::optional<std::uint32_t>
      reportedSize;  // sizeofEDID in every answer; windows up to it succeed
  std::map<std::uint32_t, std::uint32_t> sizeAtOffset;  // sizeofEDID of the window at an offset
  std::optional<EdidScript<NvEdidReply>> script;  // EDID answers in place of edid and the sizes
};

struct NvGpu {
  std::vector<NvDisplay> displays;
  std::optional<std::uint32_t> reportedCount;  // the count query's answer
  std::optional<std::uint32_t> filledCount;    // the count the filling call hands back
};

struct Nv {
  std::vector<NvGpu> gpus;
  std::optional<std::uint32_t> reportedGpuCount;
  std::set<std::uint32_t> missingInterfaces;  // ids that nvapi_QueryInterface answers with null
  bool endlessHandles = false;                // display handle enumeration never ends
};

// A call that misbehaves instead of answering, as driver libraries have been seen to.
struct Misbehaviour {
  enum class Kind {
    Fault,    // an access violation inside the call that the library does not handle
    Hang,     // the call never returns (Sleep(INFINITE))
    Late,     // the call answers after `milliseconds`
    Handled,  // the library throws an exception and catches it itself, then answers
  };
  Kind kind = Kind::Fault;
  std::uint32_t milliseconds = 0;
};

struct Scenario {
  Adl adl;
  Nv nv;
  // Entry point name -> call number (1-based, 0 = every call) -> status that call returns.
  std::map<std::string, std::map<int, std::int32_t>> failures;
  // Entry point name -> call number (1-based, 0 = every call) -> how that call misbehaves, before
  // any failure planned for it.
  std::map<std::string, std::map<int, Misbehaviour>> misbehaviours;
};

// ---- What the libraries saw

struct DdcRequest {
  std::int32_t adapterIndex;
  std::int32_t displayIndex;
  Bytes sent;
  std::int32_t receiveLength;
  bool receiveBuffer;
};

struct I2cRequest {
  bool write;
  std::uintptr_t gpu;
  std::uint32_t displayMask;
  std::uint8_t address;
  Bytes data;  // what a write sent
  std::uint32_t size;
};

struct Log {
  std::map<std::string, int> calls;
  std::vector<std::string> violations;
  std::vector<std::uint32_t> queriedIds;                          // nvapi_QueryInterface, in order
  std::vector<std::pair<std::int32_t, std::int32_t>> edidBlocks;  // (display, iBlockIndex) asked
  std::vector<std::pair<std::uintptr_t, std::uint32_t>> edidTargets;  // (gpu, id) of GPU_GetEDID
  std::vector<std::uint32_t> edidOffsets;
  std::vector<DdcRequest> ddc;
  std::vector<I2cRequest> i2c;

  int count(const std::string& entryPoint) const {
    auto it = calls.find(entryPoint);
    return it == calls.end() ? 0 : it->second;
  }
};

// Puts both libraries back to their first state with `scenario`: not initialised, nothing logged.
void reset(Scenario scenario = {});
Scenario& scenario();
Log& log();
bool adlInitialised();
bool nvInitialised();

// Host tests: how the libraries see whether their module is still loaded, so that a call made
// after FreeLibrary (a shutdown call included) is recorded as a violation. Null: not checked (the
// DLLs, which cannot be called once they are unloaded).
using ModuleLoaded = bool (*)();
void watchModules(ModuleLoaded adl, ModuleLoaded nvapi);

// The handle values the NVAPI stand-in gives: GPU `index` of the scenario, and the handle of the
// scenario's `index`-th listed display.
std::uintptr_t nvGpuHandle(std::size_t index);

// The bytes a DDC or I2C read delivers: byte i is readPattern(i).
inline std::uint8_t readPattern(std::size_t i) { return static_cast<std::uint8_t>(0xA0 + i); }

// The entry points, by the names the libraries export, in the order the program looks them up.
// NVAPI exports only "nvapi_QueryInterface"; the rest are reached through it.
using EntryPoint = void (*)();
std::vector<std::pair<std::string, EntryPoint>> adlExports();
std::vector<std::pair<std::string, EntryPoint>> nvapiExports();

// The ids of the NVAPI interfaces that the stand-in answers, in the program's table order.
const std::vector<std::uint32_t>& nvapiInterfaceIds();

}  // namespace standin::vendor
