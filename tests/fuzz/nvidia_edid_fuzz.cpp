// WindowsNvidiaGpuDisplay::readEdid against a stand-in NVAPI whose every answer comes from the
// input: the reading ends, reads nothing past what an answer holds, keeps the EDID at 32,768 bytes
// at most and appends exactly the valid part of each 256-byte window (up to sizeofEDID, which
// counts at most 32,768), asking for the windows in order; the library sees nothing it would
// reject, and is unloaded afterwards.
//
// Input: u8 flags (bit 0: the library repeats its last answer for ever; bit 1: the display has an
// output id, so a refused first call is tried again through it); u8 answer count; per answer: u8
// status (below 200: NVAPI_OK, else the failure -(value - 199)); u8 size choice (even: a size
// from kSizes, odd: a u32 follows); u16 length % 257 and that many EDID_Data bytes; u8 writes
// (bit 0: a u32 for edidId follows, bit 1: a u32 for offset).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "gpu/nvidia/nv_api.h"
#include "gpu/nvidia/windows_nvidia_gpu_display.h"
#include "platform/standin/machine.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/vendor/standin_libraries.h"
#include "tests/vendor/vendor_scenario.h"

namespace TAV::fuzz {
namespace {

namespace vendor = standin::vendor;

constexpr std::uint32_t kSizes[] = {128,   256,   384,        512,        0,    127, 255, 257,
                                    32768, 32769, 0xFFFFFFFF, 0x80000000, 1000, 640, 768, 65536};
constexpr std::uint32_t kMostBytes = 32768;
constexpr std::uint32_t kDisplayId = 0x1000;
constexpr std::uint32_t kOutputId = 0x7;

vendor::NvEdidReply readReply(FuzzInput& in) {
  vendor::NvEdidReply reply;
  const std::uint8_t status = in.u8();
  reply.status = status < 200 ? 0 : -(status - 199);
  const std::uint8_t size = in.u8();
  reply.sizeofEDID = size % 2 == 0 ? kSizes[(size / 2) % std::size(kSizes)] : in.u32();
  reply.data = in.bytes(in.u16() % 257);
  const std::uint8_t writes = in.u8();
  if (writes & 1) reply.edidId = in.u32();
  if (writes & 2) reply.offset = in.u32();
  return reply;
}

Bytes window(const vendor::NvEdidReply& reply) {
  Bytes bytes = reply.data;
  bytes.resize(256, 0);
  return bytes;
}

struct Expected {
  bool read = false;
  Bytes edid;
  std::vector<std::uint32_t> offsetsAsked;  // offset as each call received it
};

// The reading as its rule says, with sizeofEDID taken as at most 32,768: the first window (by
// display id, else by output id in the same structure), then windows at 256, 512, ... while the
// offset is below the size the last answer gave, until a call fails.
Expected expected(vendor::EdidScript<vendor::NvEdidReply> script, bool hasOutputId) {
  Expected out;
  out.offsetsAsked.push_back(0);
  const vendor::NvEdidReply* first = script.next();
  if (first == nullptr || first->status != 0) {
    if (!hasOutputId) return out;
    // The failed call may have written into the structure; the second call gets it as it is.
    out.offsetsAsked.push_back(first != nullptr && first->offset ? *first->offset : 0);
    first = script.next();
    if (first == nullptr || first->status != 0) return out;
  }
  if (first->sizeofEDID < 128) return out;
  out.read = true;
  const Bytes firstBytes = window(*first);
  out.edid.assign(firstBytes.begin(),
                  firstBytes.begin() + std::min<std::uint32_t>(first->sizeofEDID, 256));
  std::uint32_t total = std::min(first->sizeofEDID, kMostBytes);
  for (std::uint32_t offset = 256; offset < total; offset += 256) {
    out.offsetsAsked.push_back(offset);
    const vendor::NvEdidReply* reply = script.next();
    if (reply == nullptr || reply->status != 0) break;
    total = std::min(reply->sizeofEDID, kMostBytes);
    if (total <= offset) continue;
    const Bytes bytes = window(*reply);
    out.edid.insert(out.edid.end(), bytes.begin(),
                    bytes.begin() + std::min<std::uint32_t>(total - offset, 256));
  }
  return out;
}

std::vector<Input> seeds(const Bytes& edid) {
  // The library as the driver answers: sizeofEDID the EDID's size, 256-byte windows.
  auto answers = [&](std::uint8_t flags, bool refuseFirst) {
    const std::size_t windows = (edid.size() + 255) / 256;
    FuzzSeed seed;
    seed.u8(flags).u8(static_cast<std::uint8_t>(windows + (refuseFirst ? 1 : 0)));
    if (refuseFirst) seed.u8(255).u8(0).u16(0).u8(0);
    for (std::size_t at = 0; at < edid.size(); at += 256) {
      const std::size_t length = std::min<std::size_t>(edid.size() - at, 256);
      seed.u8(0)
          .u8(1)
          .u32(static_cast<std::uint32_t>(edid.size()))
          .u16(static_cast<std::uint16_t>(length));
      seed.bytes(Bytes(edid.begin() + static_cast<std::ptrdiff_t>(at),
                       edid.begin() + static_cast<std::ptrdiff_t>(at + length)))
          .u8(0);
    }
    return seed.data();
  };
  return {answers(0, false), answers(2, true), answers(1, false)};
}

}  // namespace
}  // namespace TAV::fuzz

using namespace TAV;
using namespace TAV::fuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  writeSeedsIfAsked(*argc, *argv, &seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::uint8_t flags = in.u8();
  vendor::EdidScript<vendor::NvEdidReply> script;
  script.repeatLast = (flags & 1) != 0;
  const bool hasOutputId = (flags & 2) != 0;
  for (int count = in.u8(); count > 0; --count) script.replies.push_back(readReply(in));
  const Expected want = expected(script, hasOutputId);

  standin::resetMachine();
  vendor::Scenario scenario;
  vendor::NvGpu gpu;
  vendor::NvDisplay display;
  display.displayId = kDisplayId;
  display.outputId = hasOutputId ? kOutputId : 0;
  display.script = std::move(script);
  gpu.displays.push_back(std::move(display));
  scenario.nv.gpus.push_back(std::move(gpu));
  vendor::reset(std::move(scenario));
  vendor::installNvapi();
  {
    WindowsNvidiaGpuDisplay nvidia(
        Text("fuzz"), reinterpret_cast<NvPhysicalGpuHandle>(vendor::nvGpuHandle(0)), kDisplayId);
    const bool read = nvidia.readEdid();
    check(read == want.read, "readEdid's result differs from its rule");
    check(nvidia.info().edid.size() <= kMostBytes, "an EDID above 32,768 bytes");
    checkEqual(nvidia.info().edid, want.edid, "the EDID is not the answers' valid parts");
    check(vendor::log().edidOffsets == want.offsetsAsked,
          "the windows were not asked for in their order");
  }
  check(nvApi() == nullptr && nvApiReferences() == 0, "NVAPI still bound after the last display");
  check(!vendor::nvInitialised(), "NvAPI_Unload missing");
  check(vendor::log().violations.empty(), "the library saw an argument it rejects");
  check(standin::machine().ledger.problems().empty(), "a module leaked or was freed twice");
  return 0;
}
