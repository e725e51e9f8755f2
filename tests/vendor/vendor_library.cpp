// The stand-in AMD Display Library and NVAPI entry points. The structure layouts here are declared
// again, independently of the program's, from the libraries' public documentation, so that a
// layout mistake on either side shows up as a violation or a wrong answer rather than cancelling
// out.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/vendor/vendor_scenario.h"

#ifdef EDID_VENDOR_DLL
#include <cstdio>

#include "tests/vendor/scenario_file.h"
#endif

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "platform/standin/threads.h"
#endif

#include <stdexcept>

#ifdef _WIN32
#define VENDOR_CDECL __cdecl
#define VENDOR_STDCALL __stdcall
#else
#define VENDOR_CDECL
#define VENDOR_STDCALL
#endif

namespace standin::vendor {

namespace {

// ---- Layouts (byte offsets as the libraries document them for 32-bit Windows)

constexpr int kAdapterInfoSize = 1572;
// Offsets within one AdapterInfo entry of kAdapterInfoSize bytes; each entry also holds its own
// size as an int32 at offset 0.
constexpr int kAdapterIndexAt = 4;
constexpr int kDisplayNameAt = 536;
constexpr int kPresentAt = 792;
constexpr int kDriverPathAt = 800;
constexpr int kDriverPathExtAt = 1056;
constexpr int kPnpStringAt = 1312;
// Each DisplayInfo entry holds the logical display index at offset 0 and the logical adapter index
// at offset 8.
constexpr int kDisplayInfoSize = 552;
constexpr int kLogicalIndexAt = 0;
constexpr int kLogicalAdapterIndexAt = 8;

// Four int32s, 256 EDID bytes and four reserved int32s: 16 + 256 + 16 = 288 bytes, the iSize that
// ADL_Display_EdidData_Get demands.
struct EdidRequest {  // ADLDisplayEDIDData
  std::int32_t iSize, iFlag, iEDIDSize, iBlockIndex;
  std::uint8_t cEDIDData[256];
  std::int32_t iReserved[4];
};
static_assert(sizeof(EdidRequest) == 288);

// Four uint32s, 16 bytes, one per connected display in the caller's array.
struct DisplayIds {  // NV_GPU_DISPLAYIDS
  std::uint32_t version, connectorType, displayId, flags;
};
static_assert(sizeof(DisplayIds) == 16);

// One uint32, a 256-byte window, then three uint32s: 4 + 256 + 12 = 272 bytes.
struct EdidWindow {  // NV_EDID
  std::uint32_t version;
  std::uint8_t data[256];
  std::uint32_t sizeofEDID, edidId, offset;
};
static_assert(sizeof(EdidWindow) == 272);

// With 4-byte pointers: two uint32s end at 8, the two bytes are padded to 12, then the pointer at
// 12, the size at 16, the pointer at 20, and three uint32s from 24 to 36.
struct I2cInfo {  // NV_I2C_INFO
  std::uint32_t version, displayMask;
  std::uint8_t isDdcPort, deviceAddress;
  std::uint8_t* registerAddress;
  std::uint32_t registerAddressSize;
  std::uint8_t* data;
  std::uint32_t size, speed, speedKhz;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(I2cInfo) == 36);
#endif

constexpr std::int32_t kAdlOk = 0;
constexpr std::int32_t kAdlError = -1;
constexpr std::int32_t kAdlInvalidParameter = -3;
constexpr std::int32_t kNvOk = 0;
constexpr std::int32_t kNvError = -1;
constexpr std::int32_t kNvInvalidArgument = -5;
constexpr std::int32_t kNvEndEnumeration = -7;

// The versions that callers must have written into their structures; a mismatch is recorded as a
// violation.
constexpr std::uint32_t kDisplayIdsVersion = 0x00010010;
constexpr std::uint32_t kEdidVersion = 0x00030110;
constexpr std::uint32_t kI2cVersion = 0x00020024;

using AllocationCallback = void*(VENDOR_STDCALL*)(int);

struct State {
  Scenario scenario;
  Log log;
  bool adlInitialised = false;
  bool nvInitialised = false;
  AllocationCallback allocate = nullptr;
  std::vector<unsigned char> foreignList;  // a display list the callback did not allocate
  // What the last NvAPI_GPU_GetEDID call left in the caller's NV_EDID, which the next window, or
  // the output id call after a failure, must bring back unchanged.
  std::uint32_t leftEdidId = 0;
  std::uint32_t leftSizeofEdid = 0;
  const NvDisplay* failedByDisplayId = nullptr;  // the last call failed by this display's id
  // Each GetEDID answer, including a refusal by display id, takes the next id, so that consecutive
  // answers differ and a caller that rebuilt the structure would be caught.
  std::uint32_t nextEdidId = 0x5EED0001;
  // What the last successful ADL_Display_EdidData_Get left in iFlag and iEDIDSize, which the next
  // block of the same reading must bring back unchanged; a reading starts zero-filled at block 0.
  std::int32_t leftEdidFlag = 0;
  std::int32_t leftEdidSize = 0;
  // Each ADL block answer takes the next flag, for the same check on the ADL side.
  std::int32_t nextEdidFlag = 0x0F1A0001;
  // Kept across reset(): set once when the libraries are installed.
  ModuleLoaded adlLoaded = nullptr;
  ModuleLoaded nvLoaded = nullptr;
};

#ifdef EDID_VENDOR_DLL
// The DLLs read their scenario once, from the file that EDID_DUMP_VENDOR_SCENARIO names, and
// append what they saw to the file that EDID_DUMP_VENDOR_REPORT names when they are unloaded.
struct DllState : State {
  // If the scenario file fails to parse, the scenario stays as default-built; a violation is
  // recorded so that the report shows it, and the error goes to stderr.
  DllState() {
    if (const char* path = std::getenv("EDID_DUMP_VENDOR_SCENARIO")) {
      std::string error;
      if (!loadScenarioFile(path, scenario, error)) {
        log.violations.push_back("scenario file: " + error);
        std::fprintf(stderr, "vendor stand-in: %s\n", error.c_str());
      }
    }
  }
  // Runs when the static state is destroyed as the DLL unloads; the report file is opened for
  // appending, so several loads in one run add up.
  ~DllState() {
    const char* path = std::getenv("EDID_DUMP_VENDOR_REPORT");
    if (path == nullptr) return;
    if (std::FILE* out = std::fopen(path, "a")) {
      for (const auto& [name, count] : log.calls)
        std::fprintf(out, "call %s %d\n", name.c_str(), count);
      for (const auto& violation : log.violations)
        std::fprintf(out, "violation %s\n", violation.c_str());
      std::fclose(out);
    }
  }
};
// A function-local static built on first use, so the DLL reads its scenario at its first call.
State& state() {
  static DllState instance;
  return instance;
}
#else
State& state() {
  static State instance;
  return instance;
}
#endif

void violation(const std::string& what) { state().log.violations.push_back(what); }

// Misbehaves as planned for this call of `name`, if at all: a fault or a hang never returns.
void misbehave(const std::string& name, int call) {
  // A plan for this call's number wins; failing that, a plan under call 0 applies to every call.
  const auto& plans = state().scenario.misbehaviours;
  auto plan = plans.find(name);
  if (plan == plans.end()) return;
  auto it = plan->second.find(call);
  if (it == plan->second.end()) it = plan->second.find(0);
  if (it == plan->second.end()) return;
  switch (it->second.kind) {
    case Misbehaviour::Kind::Fault: {
#ifdef _WIN32
      // A write to address 0 the compiler cannot see coming: a real access violation.
      static int* volatile nowhere = nullptr;
      *nowhere = 0;
#else
      // What Windows does with it when no frame handles it: the top-level filter.
      RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
#endif
      return;
    }
    case Misbehaviour::Kind::Hang:
      // Sleep(INFINITE) never returns, so the call never completes.
      Sleep(INFINITE);
      return;
    case Misbehaviour::Kind::Late:
      // A late call returns after the planned delay and then goes on to answer normally.
      Sleep(it->second.milliseconds);
      return;
    case Misbehaviour::Kind::Handled:
      // The exception is thrown and caught within the call, so it passes through the library's own
      // frames while nothing reaches the caller.
      try {
        throw std::runtime_error(name + ": an exception the library handles itself");
      } catch (const std::runtime_error&) {
      }
      return;
  }
}

// Counts the call, misbehaves as planned, and returns the status a planned failure gives it, if
// any.
std::optional<std::int32_t> enter(const std::string& name) {
  State& s = state();
  // Call numbers count from 1 per entry name, which leaves 0 free to mean every call.
  const int call = ++s.log.calls[name];
  misbehave(name, call);
  auto plan = s.scenario.failures.find(name);
  if (plan == s.scenario.failures.end()) return std::nullopt;
  // Here a plan for every call is looked up before one for this call, so it wins when both exist.
  if (auto every = plan->second.find(0); every != plan->second.end()) return every->second;
  if (auto one = plan->second.find(call); one != plan->second.end()) return one->second;
  return std::nullopt;
}

// `loaded` is null until watchModules has run, and then no check is made.
void checkLoaded(ModuleLoaded loaded, const std::string& name) {
  if (loaded != nullptr && !loaded()) violation(name + " called after its module was freed");
}

// The module check without the initialisation check, for Create (which comes before
// initialisation) and Destroy (which checks it itself).
std::optional<std::int32_t> enterAdlModule(const std::string& name) {
  checkLoaded(state().adlLoaded, name);
  return enter(name);
}

std::optional<std::int32_t> enterNvModule(const std::string& name) {
  checkLoaded(state().nvLoaded, name);
  return enter(name);
}

// Counts the call, checks that ADL is initialised, and returns a planned status if any.
std::optional<std::int32_t> enterAdl(const std::string& name) {
  if (!state().adlInitialised) violation(name + " called while ADL is not initialised");
  return enterAdlModule(name);
}

std::optional<std::int32_t> enterNv(const std::string& name) {
  if (!state().nvInitialised) violation(name + " called while NVAPI is not initialised");
  return enterNvModule(name);
}

// memcpy writes at any offset, with no alignment needed.
template <class T>
void put(void* base, int offset, T value) {
  std::memcpy(static_cast<char*>(base) + offset, &value, sizeof value);
}

// Copies at most `capacity` bytes and writes no terminator; the terminating zero comes from the
// zero-filled memory around it, and text of `capacity` bytes or more has none.
void putString(void* base, int offset, const std::string& text, std::size_t capacity) {
  std::memcpy(static_cast<char*>(base) + offset, text.data(), std::min(text.size(), capacity));
}

// Linear search; the first adapter with a matching index is returned.
AdlAdapter* adapterByIndex(std::int32_t index) {
  for (AdlAdapter& adapter : state().scenario.adl.adapters) {
    if (adapter.index == index) return &adapter;
  }
  return nullptr;
}

AdlDisplay* adlDisplay(std::int32_t adapterIndex, std::int32_t displayIndex) {
  AdlAdapter* adapter = adapterByIndex(adapterIndex);
  if (adapter == nullptr) return nullptr;
  for (AdlDisplay& display : adapter->displays) {
    if (display.logicalIndex == displayIndex) return &display;
  }
  return nullptr;
}

// Copies a scripted answer's bytes into a fixed 256-byte EDID buffer, zero-filled past them.
void fillEdidBuffer(std::uint8_t (&buffer)[256], const Bytes& bytes) {
  std::memset(buffer, 0, sizeof buffer);
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), std::min(bytes.size(), sizeof buffer));
}

// Answers from a display's scripted replies. It first checks that iFlag and iEDIDSize come back as
// the previous reply left them (zeros before the first reply), then applies the next reply. A
// reply's flag and written block index are applied even when its status is a failure, but data and
// size only on success. Whatever the two fields then hold becomes what the next call must bring
// back.
int answerScripted(EdidScript<AdlEdidReply>& script, int displayIndex, EdidRequest* request) {
  state().log.edidBlocks.emplace_back(displayIndex, request->iBlockIndex);
  const bool first = script.answered == 0;
  if (request->iFlag != (first ? 0 : script.leftFlagOrId) ||
      request->iEDIDSize != (first ? 0 : script.leftSize)) {
    violation("ADL_Display_EdidData_Get: iFlag and iEDIDSize not as the previous answer left them");
  }
  const AdlEdidReply* reply = script.next();
  // Once the script has run out, every further call fails with kAdlError.
  if (reply == nullptr) return kAdlError;
  if (reply->flag) request->iFlag = *reply->flag;
  if (reply->writtenBlockIndex) request->iBlockIndex = *reply->writtenBlockIndex;
  if (reply->status == kAdlOk) {
    fillEdidBuffer(request->cEDIDData, reply->data);
    request->iEDIDSize = reply->size;
  }
  script.leftFlagOrId = request->iFlag;
  script.leftSize = request->iEDIDSize;
  return reply->status;
}

}  // namespace

// ---- ADL entry points: exported under these names, so outside the unnamed namespace.

extern "C" {

// The checks come before the call is counted, so a violation is recorded even when a planned
// failure follows; after a planned failure ADL stays uninitialised and no callback is kept.
int VENDOR_CDECL ADL_Main_Control_Create(AllocationCallback callback, int enumConnectedAdapters) {
  State& s = state();
  if (s.adlInitialised) violation("ADL_Main_Control_Create called twice without Destroy");
  if (callback == nullptr) violation("ADL_Main_Control_Create without an allocation callback");
  if (enumConnectedAdapters != 1)
    violation("ADL_Main_Control_Create: iEnumConnectedAdapters is not 1");
  if (auto status = enterAdlModule("ADL_Main_Control_Create")) return *status;
  s.adlInitialised = true;
  s.allocate = callback;
  return kAdlOk;
}

int VENDOR_CDECL ADL_Main_Control_Destroy() {
  State& s = state();
  if (!s.adlInitialised) violation("ADL_Main_Control_Destroy called while ADL is not initialised");
  // Destroy always ends the session, even when it returns a planned failure.
  auto status = enterAdlModule("ADL_Main_Control_Destroy");
  s.adlInitialised = false;
  s.allocate = nullptr;
  return status.value_or(kAdlOk);
}

int VENDOR_CDECL ADL_Adapter_NumberOfAdapters_Get(int* count) {
  if (auto status = enterAdl("ADL_Adapter_NumberOfAdapters_Get")) return *status;
  if (count == nullptr) {
    violation("ADL_Adapter_NumberOfAdapters_Get: null count");
    return kAdlInvalidParameter;
  }
  const Adl& adl = state().scenario.adl;
  *count = adl.reportedAdapterCount.value_or(static_cast<int>(adl.adapters.size()));
  return kAdlOk;
}

int VENDOR_CDECL ADL_Adapter_AdapterInfo_Get(void* array, int byteSize) {
  if (auto status = enterAdl("ADL_Adapter_AdapterInfo_Get")) return *status;
  // The size must be a whole number of entries: 3144 bytes is two entries of 1572, while 1600 is
  // refused.
  if (byteSize < 0 || byteSize % kAdapterInfoSize != 0) {
    violation("ADL_Adapter_AdapterInfo_Get: size " + std::to_string(byteSize) +
              " is no whole number of entries");
    return kAdlInvalidParameter;
  }
  // Either a null array with size 0, or both given; a mix is refused.
  if ((array == nullptr) != (byteSize == 0)) {
    violation("ADL_Adapter_AdapterInfo_Get: array and size disagree");
    return kAdlInvalidParameter;
  }
  const auto* bytes = static_cast<const unsigned char*>(array);
  // A missing zero fill is recorded, but the entries are still written over it.
  if (std::any_of(bytes, bytes + byteSize, [](unsigned char b) { return b != 0; })) {
    violation("ADL_Adapter_AdapterInfo_Get: array not zero-filled");
  }
  const auto& adapters = state().scenario.adl.adapters;
  // No more entries are written than fit in the array or than the scenario has, so entries beyond
  // the scenario's stay as the caller left them.
  const std::size_t entries = std::min<std::size_t>(byteSize / kAdapterInfoSize, adapters.size());
  for (std::size_t i = 0; i < entries; ++i) {
    void* entry = static_cast<char*>(array) + i * kAdapterInfoSize;
    // Each entry starts with its own size.
    put<std::int32_t>(entry, 0, kAdapterInfoSize);
    put<std::int32_t>(entry, kAdapterIndexAt, adapters[i].index);
    putString(entry, kDisplayNameAt, adapters[i].displayName, 256);
    putString(entry, kDriverPathExtAt, adapters[i].driverPathExt, 256);
    // The fields around the names are filled as a driver would, so that a name read past its
    // buffer shows.
    put<std::int32_t>(entry, kPresentAt, 1);
    putString(entry, kDriverPathAt, "\\Registry\\Machine\\System\\Video", 256);
    putString(entry, kPnpStringAt, "PCI\\VEN_1002&ADAPTER_" + std::to_string(adapters[i].index),
              256);
  }
  return kAdlOk;
}

int VENDOR_CDECL ADL_Display_NumberOfDisplays_Get(int adapterIndex, int* count) {
  if (auto status = enterAdl("ADL_Display_NumberOfDisplays_Get")) return *status;
  AdlAdapter* adapter = adapterByIndex(adapterIndex);
  if (adapter == nullptr || count == nullptr) {
    violation("ADL_Display_NumberOfDisplays_Get: unknown adapter or null count");
    return kAdlInvalidParameter;
  }
  *count = adapter->reportedDisplayCount.value_or(static_cast<int>(adapter->displays.size()));
  return kAdlOk;
}

int VENDOR_CDECL ADL_Display_DisplayInfo_Get(int adapterIndex, int* count, void** list,
                                             int forceDetect) {
  if (auto status = enterAdl("ADL_Display_DisplayInfo_Get")) return *status;
  AdlAdapter* adapter = adapterByIndex(adapterIndex);
  if (adapter == nullptr || count == nullptr || list == nullptr) {
    violation("ADL_Display_DisplayInfo_Get: unknown adapter or null pointer");
    return kAdlInvalidParameter;
  }
  if (forceDetect != 0) violation("ADL_Display_DisplayInfo_Get: force-detect is not 0");
  // The list pointer must arrive null, so that what comes back can only be what this call wrote.
  if (*count < 0) violation("ADL_Display_DisplayInfo_Get: negative count passed in");
  if (*list != nullptr) violation("ADL_Display_DisplayInfo_Get: list pointer not cleared");
  const int entries = static_cast<int>(adapter->displays.size());
  *list = nullptr;
  if (adapter->foreignDisplayList && entries > 0) {
    // Memory of the library's own: the caller must neither read it as its list nor free it.
    State& s = state();
    // foreignList lives in State and is reused by the next such call; it is zero-filled, so it
    // holds no real entries.
    s.foreignList.assign(static_cast<std::size_t>(entries) * kDisplayInfoSize, 0);
    *list = s.foreignList.data();
  } else if (!adapter->nullDisplayList && entries > 0) {
    // The list is allocated through the callback given to ADL_Main_Control_Create, so the memory
    // is the caller's own; a null from the callback fails the call.
    void* memory = state().allocate(entries * kDisplayInfoSize);
    if (memory == nullptr) return kAdlError;
    std::memset(memory, 0, static_cast<std::size_t>(entries) * kDisplayInfoSize);
    for (int i = 0; i < entries; ++i) {
      void* entry = static_cast<char*>(memory) + i * kDisplayInfoSize;
      put<std::int32_t>(entry, kLogicalIndexAt, adapter->displays[i].logicalIndex);
      put<std::int32_t>(entry, kLogicalAdapterIndexAt, adapter->displays[i].logicalAdapterIndex);
    }
    *list = memory;
  }
  *count = adapter->reportedListCount.value_or(entries);
  return kAdlOk;
}

int VENDOR_CDECL ADL_Adapter_Active_Get(int adapterIndex, int* status) {
  if (auto planned = enterAdl("ADL_Adapter_Active_Get")) return *planned;
  AdlAdapter* adapter = adapterByIndex(adapterIndex);
  if (status == nullptr) {
    violation("ADL_Adapter_Active_Get: null status");
    return kAdlInvalidParameter;
  }
  // A null status is recorded as a caller error; an unknown adapter just fails.
  if (adapter == nullptr) return kAdlInvalidParameter;
  *status = adapter->active ? 1 : 0;
  return kAdlOk;
}

int VENDOR_CDECL ADL_Display_EdidData_Get(int adapterIndex, int displayIndex,
                                          EdidRequest* request) {
  if (auto status = enterAdl("ADL_Display_EdidData_Get")) return *status;
  // iSize must equal the 288 bytes of EdidRequest.
  if (request == nullptr || request->iSize != static_cast<int>(sizeof(EdidRequest))) {
    violation("ADL_Display_EdidData_Get: null request or iSize not 288");
    return kAdlInvalidParameter;
  }
  // A display with a script answers from it instead of from its EDID bytes.
  if (AdlDisplay* display = adlDisplay(adapterIndex, displayIndex); display && display->script)
    return answerScripted(*display->script, displayIndex, request);
  const std::int32_t block = request->iBlockIndex;
  state().log.edidBlocks.emplace_back(displayIndex, block);
  State& s = state();
  // Block 0 starts a reading with iFlag and iEDIDSize at zero. A later block must bring back what
  // the last successful answer left: for example, if block 0 left the first flag and size 256,
  // block 1 must arrive with that same flag and 256.
  const std::int32_t expectedFlag = block == 0 ? 0 : s.leftEdidFlag;
  const std::int32_t expectedSize = block == 0 ? 0 : s.leftEdidSize;
  if (request->iFlag != expectedFlag || request->iEDIDSize != expectedSize) {
    violation("ADL_Display_EdidData_Get: iFlag " + std::to_string(request->iFlag) +
              " and iEDIDSize " + std::to_string(request->iEDIDSize) + " at block " +
              std::to_string(block) + ", not as the previous answer left them");
  }
  AdlDisplay* display = adlDisplay(adapterIndex, displayIndex);
  // failFromBlock is the first block number that fails, so every block from it onward fails.
  if (display == nullptr || display->edid.empty() || block < 0 || block >= display->failFromBlock) {
    return kAdlError;
  }
  const Bytes& edid = display->edid;
  std::size_t from = 0;
  std::size_t length = 0;
  std::int32_t size = 0;
  // Block 0 answers up to 256 bytes at once: a 384-byte EDID gives bytes 0 to 255 with size 256.
  // Later blocks give 128 bytes from block*128, so block 2 gives bytes 256 to 383 with size 128
  // unless laterSize says otherwise.
  if (block == 0) {
    length = std::min<std::size_t>(edid.size(), 256);
    size = static_cast<std::int32_t>(length);
  } else {
    from = static_cast<std::size_t>(block) * 128;
    // A block past the EDID fails unless the display is endless; an endless display answers with
    // zero-filled blocks.
    if (from >= edid.size() && !display->endless) return kAdlError;
    length = from < edid.size() ? std::min<std::size_t>(edid.size() - from, 128) : 0;
    size = display->laterSize.value_or(128);
  }
  // sizeAtBlock overrides the reported size for one block.
  if (auto it = display->sizeAtBlock.find(block); it != display->sizeAtBlock.end())
    size = it->second;
  std::memset(request->cEDIDData, 0, sizeof request->cEDIDData);
  if (length > 0) std::memcpy(request->cEDIDData, edid.data() + from, length);
  request->iEDIDSize = size;
  // Each successful answer carries a fresh flag, which the next block must bring back.
  request->iFlag = s.nextEdidFlag++;
  s.leftEdidFlag = request->iFlag;
  s.leftEdidSize = size;
  // writtenBlockIndex makes the library overwrite the caller's block index.
  if (display->writtenBlockIndex) request->iBlockIndex = *display->writtenBlockIndex;
  return kAdlOk;
}

int VENDOR_CDECL ADL_Display_DDCBlockAccess_Get(int adapterIndex, int displayIndex, int option,
                                                int commandIndex, int sendLength, char* send,
                                                int* receiveLength, char* receive) {
  if (auto status = enterAdl("ADL_Display_DDCBlockAccess_Get")) return *status;
  if (option != 0 || commandIndex != 0)
    violation("ADL_Display_DDCBlockAccess_Get: option or command not 0");
  if (receiveLength == nullptr) {
    violation("ADL_Display_DDCBlockAccess_Get: null receive length");
    return kAdlInvalidParameter;
  }
  // Every request is logged, even one for an unknown display, before the display is checked.
  DdcRequest request{adapterIndex, displayIndex, {}, *receiveLength, receive != nullptr};
  if (send != nullptr && sendLength > 0) request.sent.assign(send, send + sendLength);
  state().log.ddc.push_back(request);
  if (adlDisplay(adapterIndex, displayIndex) == nullptr) return kAdlInvalidParameter;
  if (receive != nullptr) {
    // A caller that gives a receive buffer gets it filled with readPattern over its receive
    // length.
    for (int i = 0; i < *receiveLength; ++i) receive[i] = static_cast<char>(readPattern(i));
  }
  return kAdlOk;
}

}  // extern "C"

namespace {

// ---- NVAPI

NvGpu* gpuByHandle(const void* handle) {
  // GPU i's handle is nvGpuHandle(i), so 0x20000 is the second GPU; handles are compared as
  // numbers and never dereferenced.
  auto& gpus = state().scenario.nv.gpus;
  for (std::size_t i = 0; i < gpus.size(); ++i) {
    if (nvGpuHandle(i) == reinterpret_cast<std::uintptr_t>(handle)) return &gpus[i];
  }
  return nullptr;
}

// The listed displays, in GPU order, as the display handle enumeration hands them out.
std::vector<NvDisplay*> listedDisplays() {
  std::vector<NvDisplay*> listed;
  for (NvGpu& gpu : state().scenario.nv.gpus) {
    for (NvDisplay& display : gpu.displays) {
      // Displays without hasHandle are left out of the handle enumeration but stay on their GPU
      // for lookups by display id.
      if (display.hasHandle) listed.push_back(&display);
    }
  }
  return listed;
}

// The n-th listed display's handle is 0x100000 + 16*(n+1): 0x100010, then 0x100020, and so on.
std::uintptr_t displayHandle(std::size_t listedIndex) { return 0x100000 + 16 * (listedIndex + 1); }

// The handle is matched by rebuilding the listing, so it names the same display only while the
// scenario's displays are unchanged.
NvDisplay* displayByHandle(const void* handle) {
  const auto listed = listedDisplays();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (displayHandle(i) == reinterpret_cast<std::uintptr_t>(handle)) return listed[i];
  }
  return nullptr;
}

std::int32_t VENDOR_CDECL nvInitialize() {
  // Initialize needs no prior initialisation; after a planned failure NVAPI stays uninitialised.
  if (auto status = enterNvModule("NvAPI_Initialize")) return *status;
  state().nvInitialised = true;
  return kNvOk;
}

std::int32_t VENDOR_CDECL nvUnload() {
  if (!state().nvInitialised) violation("NvAPI_Unload called while NVAPI is not initialised");
  auto status = enterNvModule("NvAPI_Unload");
  state().nvInitialised = false;
  return status.value_or(kNvOk);
}

std::int32_t VENDOR_CDECL nvEnumPhysicalGpus(void** handles, std::uint32_t* count) {
  if (auto status = enterNv("NvAPI_EnumPhysicalGPUs")) return *status;
  if (handles == nullptr || count == nullptr) {
    violation("NvAPI_EnumPhysicalGPUs: null pointer");
    return kNvInvalidArgument;
  }
  const Nv& nv = state().scenario.nv;
  // The caller's array holds NVAPI_MAX_PHYSICAL_GPUS handles.
  const std::size_t filled = std::min<std::size_t>(nv.gpus.size(), 64);
  for (std::size_t i = 0; i < filled; ++i) handles[i] = reinterpret_cast<void*>(nvGpuHandle(i));
  *count = nv.reportedGpuCount.value_or(static_cast<std::uint32_t>(nv.gpus.size()));
  return kNvOk;
}

std::int32_t VENDOR_CDECL nvEnumNvidiaDisplayHandle(std::uint32_t index, void** handle) {
  if (auto status = enterNv("NvAPI_EnumNvidiaDisplayHandle")) return *status;
  if (handle == nullptr) {
    violation("NvAPI_EnumNvidiaDisplayHandle: null handle");
    return kNvInvalidArgument;
  }
  const std::size_t listed = listedDisplays().size();
  // A scenario with endlessHandles never reports the end of the enumeration.
  if (index >= listed && !state().scenario.nv.endlessHandles) return kNvEndEnumeration;
  *handle = reinterpret_cast<void*>(displayHandle(index));
  return kNvOk;
}

std::int32_t VENDOR_CDECL nvGetAssociatedNvidiaDisplayName(void* handle, char* name) {
  if (auto status = enterNv("NvAPI_GetAssociatedNvidiaDisplayName")) return *status;
  if (name == nullptr) {
    violation("NvAPI_GetAssociatedNvidiaDisplayName: null name buffer");
    return kNvInvalidArgument;
  }
  NvDisplay* display = displayByHandle(handle);
  // An unknown handle, or a display marked nameFails, gives a plain error.
  if (display == nullptr || display->nameFails) return kNvError;
  // The buffer is an NvAPI_ShortString of 64 bytes.
  std::memset(name, 0, 64);
  std::memcpy(name, display->name.data(), std::min<std::size_t>(display->name.size(), 64));
  return kNvOk;
}

std::int32_t VENDOR_CDECL nvGetDisplayIdByDisplayName(const char* name, std::uint32_t* id) {
  if (auto status = enterNv("NvAPI_DISP_GetDisplayIdByDisplayName")) return *status;
  if (name == nullptr || id == nullptr) {
    violation("NvAPI_DISP_GetDisplayIdByDisplayName: null pointer");
    return kNvInvalidArgument;
  }
  const std::string given(name);
  for (NvDisplay* display : listedDisplays()) {
    // Names are compared as the 64-byte buffer would hold them, so only the first 64 characters
    // count; idLookupFails makes this display's lookup fail.
    if (display->name.substr(0, 64) == given && !display->idLookupFails) {
      *id = display->displayId;
      return kNvOk;
    }
  }
  return kNvError;
}

std::int32_t VENDOR_CDECL nvGetConnectedDisplayIds(void* gpuHandle, DisplayIds* ids,
                                                   std::uint32_t* count, std::uint32_t flags) {
  if (auto status = enterNv("NvAPI_GPU_GetConnectedDisplayIds")) return *status;
  if (flags != 0) violation("NvAPI_GPU_GetConnectedDisplayIds: flags not 0");
  NvGpu* gpu = gpuByHandle(gpuHandle);
  if (gpu == nullptr || count == nullptr) {
    violation("NvAPI_GPU_GetConnectedDisplayIds: unknown GPU or null count");
    return kNvInvalidArgument;
  }
  const auto real = static_cast<std::uint32_t>(gpu->displays.size());
  // A null array is a count query: the count, which a scenario may override, is returned with
  // nothing filled.
  if (ids == nullptr) {
    *count = gpu->reportedCount.value_or(real);
    return kNvOk;
  }
  if (*count == 0) violation("NvAPI_GPU_GetConnectedDisplayIds: array of 0 entries");
  // Only the first entry's version is checked, but every filled entry gets it written.
  if (ids[0].version != kDisplayIdsVersion)
    violation("NvAPI_GPU_GetConnectedDisplayIds: wrong version");
  const std::uint32_t filled = std::min(*count, real);
  for (std::uint32_t i = 0; i < filled; ++i) {
    ids[i].version = kDisplayIdsVersion;
    ids[i].displayId = gpu->displays[i].displayId;
  }
  *count = gpu->filledCount.value_or(filled);
  return kNvOk;
}

std::int32_t VENDOR_CDECL nvGetGpuAndOutputIdFromDisplayId(std::uint32_t displayId,
                                                           void** gpuHandle,
                                                           std::uint32_t* outputId) {
  if (auto status = enterNv("NvAPI_SYS_GetGpuAndOutputIdFromDisplayId")) return *status;
  if (gpuHandle == nullptr || outputId == nullptr) {
    violation("NvAPI_SYS_GetGpuAndOutputIdFromDisplayId: null pointer");
    return kNvInvalidArgument;
  }
  auto& gpus = state().scenario.nv.gpus;
  for (std::size_t g = 0; g < gpus.size(); ++g) {
    for (const NvDisplay& display : gpus[g].displays) {
      // A display with output id 0 has none and is skipped; the first match across GPUs wins, and
      // no match gives an invalid argument.
      if (display.displayId == displayId && display.outputId != 0) {
        *gpuHandle = reinterpret_cast<void*>(nvGpuHandle(g));
        *outputId = display.outputId;
        return kNvOk;
      }
    }
  }
  return kNvInvalidArgument;
}

// The display of `gpu` with a script that `id` names, by display id or output id; null if none.
NvDisplay* scriptedNvDisplay(NvGpu& gpu, std::uint32_t id) {
  for (NvDisplay& display : gpu.displays) {
    if (display.script &&
        (display.displayId == id || (display.outputId != 0 && display.outputId == id)))
      return &display;
  }
  return nullptr;
}

// The NVAPI counterpart of the ADL script answer: edidId and sizeofEDID must come back as the
// previous reply left them (zeros before the first reply). A reply's id and offset are applied
// even on failure, but data and size only on success.
std::int32_t answerScripted(EdidScript<NvEdidReply>& script, EdidWindow* window) {
  const bool first = script.answered == 0;
  if (window->edidId != (first ? 0 : script.leftFlagOrId) ||
      window->sizeofEDID != (first ? 0 : script.leftSize)) {
    violation("NvAPI_GPU_GetEDID: edidId and sizeofEDID not as the previous answer left them");
  }
  const NvEdidReply* reply = script.next();
  if (reply == nullptr) return kNvError;
  if (reply->edidId) window->edidId = *reply->edidId;
  if (reply->offset) window->offset = *reply->offset;
  if (reply->status == kNvOk) {
    fillEdidBuffer(window->data, reply->data);
    window->sizeofEDID = reply->sizeofEDID;
  }
  script.leftFlagOrId = window->edidId;
  script.leftSize = window->sizeofEDID;
  return reply->status;
}

std::int32_t VENDOR_CDECL nvGetEdid(void* gpuHandle, std::uint32_t id, EdidWindow* window) {
  // Logged before a planned failure, so that tests see every window asked for.
  State& s = state();
  Log& log = s.log;
  log.edidTargets.emplace_back(reinterpret_cast<std::uintptr_t>(gpuHandle), id);
  log.edidOffsets.push_back(window != nullptr ? window->offset : 0);
  // Taken and cleared before any early return, so only the call that comes right after a refusal
  // can continue that reading.
  const NvDisplay* refusedBefore = std::exchange(s.failedByDisplayId, nullptr);
  if (auto status = enterNv("NvAPI_GPU_GetEDID")) return *status;
  if (window == nullptr || window->version != kEdidVersion) {
    violation("NvAPI_GPU_GetEDID: null structure or wrong version");
    return kNvInvalidArgument;
  }
  NvGpu* gpu = gpuByHandle(gpuHandle);
  if (gpu == nullptr) return kNvInvalidArgument;
  if (NvDisplay* scripted = scriptedNvDisplay(*gpu, id))
    return answerScripted(*scripted->script, window);
  const NvDisplay* found = nullptr;
  const NvDisplay* refused = nullptr;
  bool byOutputId = false;
  // The first display that matches by display id (unless it refuses that) or by a non-zero output
  // id is found; a display matching only by a refused display id is remembered in `refused`.
  for (const NvDisplay& display : gpu->displays) {
    const bool byDisplayId = display.displayId == id && !display.edidByDisplayIdFails;
    byOutputId = display.outputId != 0 && display.outputId == id;
    if (byDisplayId || byOutputId) {
      found = &display;
      break;
    }
    if (display.displayId == id && refused == nullptr) refused = &display;
  }
  // A later window, and the output id call that follows a refusal by display id, bring the
  // structure as the previous call left it; any other call starts a reading with a zero-filled one.
  const bool continuing =
      window->offset != 0 || (found != nullptr && found == refusedBefore && byOutputId);
  const std::uint32_t expectedId = continuing ? s.leftEdidId : 0;
  const std::uint32_t expectedSize = continuing ? s.leftSizeofEdid : 0;
  if (window->edidId != expectedId || window->sizeofEDID != expectedSize) {
    violation("NvAPI_GPU_GetEDID: edidId " + std::to_string(window->edidId) + " and sizeofEDID " +
              std::to_string(window->sizeofEDID) + " where " + std::to_string(expectedId) +
              " and " + std::to_string(expectedSize) + " were due");
  }
  if (found == nullptr) {
    if (refused == nullptr) return kNvError;
    // Refused by display id: the library still names the EDID it looked at.
    window->edidId = s.nextEdidId++;
    s.leftEdidId = window->edidId;
    s.leftSizeofEdid = window->sizeofEDID;
    s.failedByDisplayId = refused;
    return kNvError;
  }
  // reportedSize lets a display with no bytes still report a size and be read.
  if (found->edid.empty() && !found->reportedSize) return kNvError;
  const std::uint32_t offset = window->offset;
  // sizeofEDID reports the whole EDID, not the window: a 384-byte EDID reports 384 in both of its
  // windows.
  std::uint32_t size = found->reportedSize.value_or(static_cast<std::uint32_t>(found->edid.size()));
  if (auto it = found->sizeAtOffset.find(offset); it != found->sizeAtOffset.end())
    size = it->second;
  if (offset % 256 != 0) violation("NvAPI_GPU_GetEDID: offset not a multiple of 256");
  // An offset at or past both the reported size and the real length is refused: a 384-byte EDID
  // answers at offsets 0 and 256, and 512 is refused.
  if (offset >= std::max<std::size_t>(size, found->edid.size())) return kNvInvalidArgument;
  // The window is zero-filled past the real bytes, so a reported size above the real length reads
  // as zeros.
  std::memset(window->data, 0, sizeof window->data);
  if (offset < found->edid.size()) {
    const std::size_t length = std::min<std::size_t>(found->edid.size() - offset, 256);
    std::memcpy(window->data, found->edid.data() + offset, length);
  }
  window->sizeofEDID = size;
  window->edidId = s.nextEdidId++;
  s.leftEdidId = window->edidId;
  s.leftSizeofEdid = size;
  return kNvOk;
}

// Shared by read and write: checks the settings, logs each request, and for a read fills the
// caller's data with readPattern.
std::int32_t i2cTransfer(const char* name, bool write, void* gpuHandle, I2cInfo* info) {
  if (auto status = enterNv(name)) return *status;
  if (info == nullptr) {
    violation(std::string(name) + ": null structure");
    return kNvInvalidArgument;
  }
  if (info->version != kI2cVersion) violation(std::string(name) + ": wrong version");
  // The settings expected: the DDC port, no register address, speed 0xFFFF and speedKhz 2.
  if (info->isDdcPort != 1 || info->registerAddress != nullptr || info->registerAddressSize != 0 ||
      info->speed != 0xFFFF || info->speedKhz != 2) {
    violation(std::string(name) + ": unexpected port, register address or speed");
  }
  I2cRequest request{write,
                     reinterpret_cast<std::uintptr_t>(gpuHandle),
                     info->displayMask,
                     info->deviceAddress,
                     {},
                     info->size};
  // Written bytes are copied into the log; reads are logged with their size only.
  if (write && info->data != nullptr) request.data.assign(info->data, info->data + info->size);
  state().log.i2c.push_back(request);
  // Logged before the GPU is checked, so requests to unknown handles are seen too.
  if (gpuByHandle(gpuHandle) == nullptr) return kNvInvalidArgument;
  if (!write && info->data != nullptr) {
    for (std::uint32_t i = 0; i < info->size; ++i) info->data[i] = readPattern(i);
  }
  return kNvOk;
}

std::int32_t VENDOR_CDECL nvI2cRead(void* gpuHandle, I2cInfo* info) {
  return i2cTransfer("NvAPI_I2CRead", false, gpuHandle, info);
}

std::int32_t VENDOR_CDECL nvI2cWrite(void* gpuHandle, I2cInfo* info) {
  return i2cTransfer("NvAPI_I2CWrite", true, gpuHandle, info);
}

struct Interface {
  std::uint32_t id;
  void* function;
};

const std::vector<Interface>& interfaces() {
  static const std::vector<Interface> table = {
      {0x0150E828, reinterpret_cast<void*>(&nvInitialize)},
      {0xE5AC921F, reinterpret_cast<void*>(&nvEnumPhysicalGpus)},
      {0x9ABDD40D, reinterpret_cast<void*>(&nvEnumNvidiaDisplayHandle)},
      {0x22A78B05, reinterpret_cast<void*>(&nvGetAssociatedNvidiaDisplayName)},
      {0xAE457190, reinterpret_cast<void*>(&nvGetDisplayIdByDisplayName)},
      {0x0078DBA2, reinterpret_cast<void*>(&nvGetConnectedDisplayIds)},
      {0x112BA1A5, reinterpret_cast<void*>(&nvGetGpuAndOutputIdFromDisplayId)},
      {0x37D32E69, reinterpret_cast<void*>(&nvGetEdid)},
      {0x2FDE12C5, reinterpret_cast<void*>(&nvI2cRead)},
      {0xE812EB07, reinterpret_cast<void*>(&nvI2cWrite)},
      {0xD22BDD7E, reinterpret_cast<void*>(&nvUnload)},
  };
  return table;
}

}  // namespace

extern "C" void* VENDOR_CDECL nvapi_QueryInterface(unsigned int id) {
  State& s = state();
  // Every queried id is logged first, even one that is then refused.
  s.log.queriedIds.push_back(id);
  // It reports no status: a planned failure is an interface it does not give.
  if (enterNvModule("nvapi_QueryInterface")) return nullptr;
  // missingInterfaces withholds chosen ids, so that the query answers null for them.
  if (s.scenario.nv.missingInterfaces.count(id) != 0) return nullptr;
  for (const Interface& entry : interfaces()) {
    if (entry.id == id) return entry.function;
  }
  return nullptr;
}

namespace {

template <class Function>
EntryPoint asEntryPoint(Function* function) {
  // Every entry point is stored as the one EntryPoint type; the caller must cast it back to the
  // right signature before calling.
  return reinterpret_cast<EntryPoint>(function);
}

}  // namespace

// Puts in a new scenario and clears the log, the initialisation flags, the callback and the NVAPI
// reading state; the module watchers set by watchModules stay.
void reset(Scenario scenario) {
  State& s = state();
  s.scenario = std::move(scenario);
  s.log = Log{};
  s.adlInitialised = false;
  s.nvInitialised = false;
  s.allocate = nullptr;
  s.foreignList.clear();
  s.leftEdidId = 0;
  s.leftSizeofEdid = 0;
  s.failedByDisplayId = nullptr;
  s.nextEdidId = 0x5EED0001;
}

void watchModules(ModuleLoaded adl, ModuleLoaded nvapi) {
  State& s = state();
  s.adlLoaded = adl;
  s.nvLoaded = nvapi;
}

Scenario& scenario() { return state().scenario; }
Log& log() { return state().log; }
bool adlInitialised() { return state().adlInitialised; }
bool nvInitialised() { return state().nvInitialised; }

// Index 0 gives 0x10000 and index 1 gives 0x20000; never 0, so a null handle matches no GPU.
std::uintptr_t nvGpuHandle(std::size_t index) { return 0x10000 * (index + 1); }

// The names the module table exports, each cast to EntryPoint; installAdl can leave names out to
// stand in for a library without them.
std::vector<std::pair<std::string, EntryPoint>> adlExports() {
  return {
      {"ADL_Main_Control_Create", asEntryPoint(&ADL_Main_Control_Create)},
      {"ADL_Adapter_NumberOfAdapters_Get", asEntryPoint(&ADL_Adapter_NumberOfAdapters_Get)},
      {"ADL_Adapter_AdapterInfo_Get", asEntryPoint(&ADL_Adapter_AdapterInfo_Get)},
      {"ADL_Display_NumberOfDisplays_Get", asEntryPoint(&ADL_Display_NumberOfDisplays_Get)},
      {"ADL_Display_DisplayInfo_Get", asEntryPoint(&ADL_Display_DisplayInfo_Get)},
      {"ADL_Adapter_Active_Get", asEntryPoint(&ADL_Adapter_Active_Get)},
      {"ADL_Display_EdidData_Get", asEntryPoint(&ADL_Display_EdidData_Get)},
      {"ADL_Display_DDCBlockAccess_Get", asEntryPoint(&ADL_Display_DDCBlockAccess_Get)},
      {"ADL_Main_Control_Destroy", asEntryPoint(&ADL_Main_Control_Destroy)},
  };
}

// NVAPI exports only its query function; every other function is reached through the ids it
// answers.
std::vector<std::pair<std::string, EntryPoint>> nvapiExports() {
  return {{"nvapi_QueryInterface", asEntryPoint(&nvapi_QueryInterface)}};
}

const std::vector<std::uint32_t>& nvapiInterfaceIds() {
  // Built once from interfaces(), in the same order.
  static const std::vector<std::uint32_t> ids = [] {
    std::vector<std::uint32_t> out;
    for (const Interface& entry : interfaces()) out.push_back(entry.id);
    return out;
  }();
  return ids;
}

}  // namespace standin::vendor
