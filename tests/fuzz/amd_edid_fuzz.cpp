// WindowsAmdGpuDisplay::readEdid against a stand-in ADL whose every answer comes from the input:
// the reading ends, reads nothing past what an answer holds, keeps the EDID at 32,768 bytes at most
// and appends exactly the valid part of each answer (the first min(iEDIDSize, 256) bytes), asking
// for the blocks in order; the library sees nothing it would reject, and is unloaded afterwards.
//
// Input: u8 flags (bit 0: the library repeats its last answer for ever); u8 answer count; per
// answer: u8 status (below 200: ADL_OK, else the failure -(value - 199)); u8 size choice (even:
// a size from kSizes, odd: an i32 follows); u16 length % 257 and that many cEDIDData bytes; u8
// writes (bit 0: an i32 for iFlag follows, bit 1: an i32 for iBlockIndex).
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "gpu/amd/adl_api.h"
#include "gpu/amd/windows_amd_gpu_display.h"
#include "platform/standin/machine.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/vendor/standin_libraries.h"
#include "tests/vendor/vendor_scenario.h"

namespace TAV::fuzz {
namespace {

namespace vendor = standin::vendor;

constexpr std::int32_t kSizes[] = {128, 256,  0,   127, 129,       255,       257,   384,
                                   -1,  -128, 512, 1,   INT32_MIN, INT32_MAX, 32768, 200};
constexpr std::size_t kMostBytes = 32768;
constexpr int kMostCalls = 256;

vendor::AdlEdidReply readReply(FuzzInput& in) {
  vendor::AdlEdidReply reply;
  const std::uint8_t status = in.u8();
  reply.status = status < 200 ? 0 : -(status - 199);
  const std::uint8_t size = in.u8();
  reply.size = size % 2 == 0 ? kSizes[(size / 2) % std::size(kSizes)] : in.i32();
  reply.data = in.bytes(in.u16() % 257);
  const std::uint8_t writes = in.u8();
  if (writes & 1) reply.flag = in.i32();
  if (writes & 2) reply.writtenBlockIndex = in.i32();
  return reply;
}

// The bytes of an answer's cEDIDData: its data, zero-filled to 256.
Bytes buffer(const vendor::AdlEdidReply& reply) {
  Bytes bytes = reply.data;
  bytes.resize(256, 0);
  return bytes;
}

std::size_t validPart(std::int32_t size) {
  return static_cast<std::size_t>(std::clamp(size, 0, 256));
}

struct Expected {
  bool read = false;
  Bytes edid;
  std::vector<std::int32_t> blocksAsked;
};

// The reading as its rule says: the first answer gives the base, the next ones one block each,
// counted from the blocks the first one held, until a call fails, the EDID holds 32,768 bytes, or
// as many calls in all as an EDID has blocks.
Expected expected(vendor::EdidScript<vendor::AdlEdidReply> script) {
  Expected out;
  out.blocksAsked.push_back(0);
  const vendor::AdlEdidReply* first = script.next();
  if (first == nullptr || first->status != 0 || first->size < 128) return out;
  const Bytes firstBytes = buffer(*first);
  const bool bareBaseBlock = firstBytes[0] == 0 && firstBytes[126] == 0;
  const std::size_t kept = bareBaseBlock ? 128 : validPart(first->size);
  out.read = true;
  out.edid.assign(firstBytes.begin(), firstBytes.begin() + static_cast<std::ptrdiff_t>(kept));
  std::int32_t block = first->size / 128;
  for (int calls = 1; calls < kMostCalls && out.edid.size() < kMostBytes; ++calls, ++block) {
    out.blocksAsked.push_back(block);
    const vendor::AdlEdidReply* reply = script.next();
    if (reply == nullptr || reply->status != 0) break;
    const Bytes bytes = buffer(*reply);
    const std::size_t taken = std::min(validPart(reply->size), kMostBytes - out.edid.size());
    out.edid.insert(out.edid.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(taken));
  }
  return out;
}

std::vector<Input> seeds(const Bytes& edid) {
  // The library as the driver answers: the first 256 bytes, then one block per call.
  auto answers = [&](std::uint8_t flags) {
    const std::size_t firstSize = std::min<std::size_t>(edid.size(), 256);
    const std::size_t blocks = edid.size() <= 256 ? 1 : 1 + (edid.size() - 256) / 128;
    FuzzSeed seed;
    seed.u8(flags).u8(static_cast<std::uint8_t>(blocks));
    seed.u8(0)
        .u8(1)
        .u32(static_cast<std::uint32_t>(firstSize))
        .u16(static_cast<std::uint16_t>(firstSize));
    seed.bytes(Bytes(edid.begin(), edid.begin() + static_cast<std::ptrdiff_t>(firstSize))).u8(0);
    for (std::size_t at = 256; at + 128 <= edid.size(); at += 128) {
      seed.u8(0).u8(1).u32(128).u16(128);
      seed.bytes(Bytes(edid.begin() + static_cast<std::ptrdiff_t>(at),
                       edid.begin() + static_cast<std::ptrdiff_t>(at + 128)))
          .u8(0);
    }
    return seed.data();
  };
  return {answers(0), answers(1)};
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
  vendor::EdidScript<vendor::AdlEdidReply> script;
  script.repeatLast = (in.u8() & 1) != 0;
  for (int count = in.u8(); count > 0; --count) script.replies.push_back(readReply(in));
  const Expected want = expected(script);

  standin::resetMachine();
  vendor::Scenario scenario;
  vendor::AdlAdapter adapter;
  adapter.index = 0;
  vendor::AdlDisplay display;
  display.logicalIndex = 0;
  display.script = std::move(script);
  adapter.displays.push_back(std::move(display));
  scenario.adl.adapters.push_back(std::move(adapter));
  vendor::reset(std::move(scenario));
  vendor::installAdl();
  {
    WindowsAmdGpuDisplay amd(Text("fuzz"), 0, 0);
    const bool read = amd.readEdid();
    check(read == want.read, "readEdid's result differs from its rule");
    check(amd.info().edid.size() <= kMostBytes, "an EDID above 32,768 bytes");
    checkEqual(amd.info().edid, want.edid, "the EDID is not the answers' valid parts");
    std::vector<std::int32_t> asked;
    for (const auto& [displayIndex, block] : vendor::log().edidBlocks) asked.push_back(block);
    check(asked == want.blocksAsked, "the blocks were not asked for in their order");
  }
  check(adlApi() == nullptr && adlApiReferences() == 0, "ADL still bound after the last display");
  check(!vendor::adlInitialised(), "ADL_Main_Control_Destroy missing");
  check(vendor::log().violations.empty(), "the library saw an argument it rejects");
  check(standin::machine().ledger.problems().empty(), "a module leaked or was freed twice");
  return 0;
}
