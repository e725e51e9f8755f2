/*
 * Tests how WindowsNvidiaGpuDisplay reads an EDID through NvAPI_GPU_GetEDID in 256-byte windows,
 * falls back to an output id when the display id is refused, and builds I2C requests. Each case
 * describes a display in a vendor::Scenario, resets and installs the library, and then drives the
 * display. It checks the display's results and what vendor::log() recorded: the window offsets,
 * the (GPU, id) pair of each EDID call, and each I2C request.
 */
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gpu/nvidia/windows_nvidia_gpu_display.h"
#include "tests/gpu/vendor_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

using NvidiaEdidTest = VendorTest;

// Converts the library's numeric handle for a GPU index into the NvPhysicalGpuHandle type that the
// constructor takes and gpuHandle() returns, so the two can be compared directly.
NvPhysicalGpuHandle gpu(std::size_t index) {
  return reinterpret_cast<NvPhysicalGpuHandle>(vendor::nvGpuHandle(index));
}

TEST_F(NvidiaEdidTest, ReadsIn256ByteWindows) {
  const Bytes e128 = realEdid("0128-72b635bf9f83");
  const Bytes e256 = realEdid("0256-cb64907cad7f");
  const Bytes e384 = realEdid("0384-d6a9845a61f0");
  const Bytes e512 = realEdid("0512-c77f23609b98");
  const Bytes e640 = realEdid("0640-94d1f1b844df");
  const Bytes e768 = realEdid("0768-a28336682f17");
  // huge is e256 padded with zeros to 32768 bytes. A read capped at 32768 yields this when the
  // library answers zeros past the end of the EDID.
  Bytes huge = e256;
  huge.resize(32768, 0);
  struct Case {
    const char* name;
    Bytes edid;
    // When set, this size is reported as sizeofEDID in place of the EDID's own length; "size 0"
    // and "size 127" show that a reported size that small makes readEdid fail.
    std::optional<std::uint32_t> reportedSize;
    int failingCall;  // of NvAPI_GPU_GetEDID, 0: none
    bool read;
    Bytes expected;
    std::vector<std::uint32_t> offsets;                        // empty: not checked
    std::map<std::uint32_t, std::uint32_t> sizeAtOffset = {};  // sizeofEDID of a later window
  } cases[] = {
      {"size 0", e256, 0u, 0, false, {}, {0}},
      {"size 127", e256, 127u, 0, false, {}, {0}},
      {"128", e128, {}, 0, true, e128, {0}},
      {"256", e256, {}, 0, true, e256, {0}},
      {"384", e384, {}, 0, true, e384, {0, 256}},
      {"512", e512, {}, 0, true, e512, {0, 256}},
      {"640", e640, {}, 0, true, e640, {0, 256, 512}},
      {"768", e768, {}, 0, true, e768, {0, 256, 512}},
      {"a later window fails", e768, {}, 3, true, prefix(e768, 512), {0, 256, 512}},
      {"size above 32768 reads no more than 32768 bytes", e256, 0xFFFFFFFFu, 0, true, huge, {}},
      {"the first call fails: no output id route", e256, {}, 1, false, {}, {0}},
      // Each window appends min(sizeofEDID - offset, 256) bytes, sizeofEDID as it reported it.
      {"a later window reporting a smaller size",
       e768,
       {},
       0,
       true,
       prefix(e768, 300),
       {0, 256},
       {{256, 300}}},
      {"a later window whose size ends before it appends nothing",
       e768,
       {},
       0,
       true,
       prefix(e768, 512),
       {0, 256, 512},
       {{512, 400}}},
      {"a later window reporting a larger size",
       e512,
       {},
       0,
       true,
       concat(e512, Bytes(256, 0)),
       {0, 256, 512},
       {{256, 768}, {512, 768}}},
  };
  // Worked examples. When the window at 256 reports 300, it appends min(300 − 256, 256) = 44
  // bytes, giving 300 in all, and no window follows. When the window at 512 reports 400, 400 − 512
  // is below zero, so nothing is appended and 512 bytes remain. When windows report 768 for a
  // 512-byte EDID, the third window appends 256 zero bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vendor::Scenario scenario;
    vendor::NvDisplay d;
    d.displayId = 0x80061086;
    d.edid = c.edid;
    d.reportedSize = c.reportedSize;
    d.sizeAtOffset = c.sizeAtOffset;
    scenario.nv.gpus = {{{d}, {}, {}}};
    // The failingCall-th call, counting from 1, returns -1. In "a later window fails", the third
    // call is the window at offset 512, and the 512 bytes read before it are kept as the result.
    if (c.failingCall != 0) scenario.failures["NvAPI_GPU_GetEDID"][c.failingCall] = -1;
    vendor::reset(scenario);
    vendor::installNvapi();
    WindowsNvidiaGpuDisplay display(Text("\\\\.\\DISPLAY1"), gpu(0), 0x80061086);
    // Prefilling info().edid shows that a failed read leaves the earlier EDID in place, neither
    // cleared nor partly overwritten.
    const Bytes untouched = {1, 2, 3};
    display.info().edid = untouched;
    EXPECT_EQ(display.readEdid(), c.read);
    EXPECT_EQ(display.info().edid, c.read ? c.expected : untouched);
    if (!c.offsets.empty()) {
      EXPECT_EQ(vendor::log().edidOffsets, c.offsets);
    }
    // 32768 bytes in 256-byte windows is 32768 / 256 = 128 calls at most, however large the
    // reported size.
    EXPECT_LE(vendor::log().edidOffsets.size(), 128u);
    // No case here succeeds by the output id route, so outputId() keeps the display id given to
    // the constructor.
    EXPECT_EQ(display.outputId(), 0x80061086u);
  }
}

TEST_F(NvidiaEdidTest, FallsBackToTheOutputIdAndKeepsIt) {
  const Bytes e = realEdid("0512-3e61bbc9526a");
  vendor::Scenario scenario;
  vendor::NvDisplay d;
  d.displayId = 0x80061087;
  d.edid = e;
  d.edidByDisplayIdFails = true;
  d.outputId = 0x4;
  // The display sits only on the second GPU, and the first GPU has no displays.
  scenario.nv.gpus = {{{}, {}, {}}, {{d}, {}, {}}};
  vendor::reset(scenario);
  vendor::installNvapi();
  // Made with the first GPU's handle: the output id route also names the GPU that answers.
  WindowsNvidiaGpuDisplay display(Text("name"), gpu(0), 0x80061087);
  ASSERT_TRUE(display.readEdid());
  EXPECT_EQ(display.info().edid, e);
  EXPECT_EQ(display.outputId(), 0x4u);
  EXPECT_EQ(display.gpuHandle(), gpu(1));
  using Target = std::pair<std::uintptr_t, std::uint32_t>;
  // The first call asks GPU 0 by display id and is refused. The next two go to GPU 1 by output id
  // 4, one per 256-byte window.
  EXPECT_THAT(
      vendor::log().edidTargets,
      ::testing::ElementsAre(Target{vendor::nvGpuHandle(0), 0x80061087},
                             Target{vendor::nvGpuHandle(1), 4}, Target{vendor::nvGpuHandle(1), 4}));

  // Later calls go through the output id too.
  std::uint8_t buffer[2] = {};
  ASSERT_TRUE(display.readI2c(0x50, buffer, 2));
  // After the fallback, I2C requests use the output id as the display mask and go to the GPU that
  // answered.
  EXPECT_EQ(vendor::log().i2c.back().displayMask, 0x4u);
  EXPECT_EQ(vendor::log().i2c.back().gpu, vendor::nvGpuHandle(1));

  // Neither route: false, nothing changes.
  WindowsNvidiaGpuDisplay lost(Text("lost"), gpu(0), 0x1234);
  EXPECT_FALSE(lost.readEdid());
  EXPECT_EQ(lost.outputId(), 0x1234u);
}

// The library that refuses a display id still leaves its mark in the structure; the output id call
// must bring the structure as that call left it, and so must every later window.
TEST_F(NvidiaEdidTest, TheOutputIdCallTakesTheStructureAsTheRefusalLeftIt) {
  const Bytes e = realEdid("0512-3e61bbc9526a");
  vendor::Scenario scenario;
  vendor::NvDisplay d;
  d.displayId = 0x80061088;
  d.edid = e;
  d.edidByDisplayIdFails = true;
  d.outputId = 0x8;
  scenario.nv.gpus = {{{d}, {}, {}}};
  vendor::reset(scenario);
  vendor::installNvapi();
  WindowsNvidiaGpuDisplay display(Text("name"), gpu(0), 0x80061088);
  ASSERT_TRUE(display.readEdid());
  EXPECT_EQ(display.info().edid, e);
  using Target = std::pair<std::uintptr_t, std::uint32_t>;
  // With a single GPU, the output id route stays on GPU 0, and the two output id calls are the two
  // windows.
  EXPECT_THAT(
      vendor::log().edidTargets,
      ::testing::ElementsAre(Target{vendor::nvGpuHandle(0), 0x80061088},
                             Target{vendor::nvGpuHandle(0), 8}, Target{vendor::nvGpuHandle(0), 8}));
  EXPECT_THAT(vendor::log().violations, ::testing::IsEmpty());
}

TEST_F(NvidiaEdidTest, I2cRequestsCarryAddressDataAndLength) {
  vendor::Scenario scenario;
  scenario.nv.gpus = {{{}, {}, {}}};
  vendor::reset(scenario);
  vendor::installNvapi();
  WindowsNvidiaGpuDisplay display(Text("x"), gpu(0), 0x80061086);

  std::uint8_t buffer[4] = {};
  ASSERT_TRUE(display.readI2c(0x37, buffer, 4));
  // Read bytes come from vendor::readPattern by position, so the last byte matching shows that all
  // four were copied.
  EXPECT_EQ(buffer[3], vendor::readPattern(3));
  const std::uint8_t message[] = {0x6E, 0x51, 0x81, 0xB1};
  // A write takes its first byte, 0x6E, as the I2C address and sends the rest as data. That is
  // three bytes from the four-byte message and none from the one-byte message.
  ASSERT_TRUE(display.writeI2c(message, 4));
  ASSERT_TRUE(display.writeI2c(message, 1));
  EXPECT_FALSE(display.writeI2c(message, 0));
  EXPECT_FALSE(display.readI2c(0x37, buffer, -1));

  const auto& i2c = vendor::log().i2c;
  ASSERT_EQ(i2c.size(), 3u) << "length 0 and a negative read length make no call";
  EXPECT_FALSE(i2c[0].write);
  EXPECT_EQ(i2c[0].address, 0x37);
  EXPECT_EQ(i2c[0].size, 4u);
  // The request's display mask is the display id given to the constructor, because no output id
  // fallback took place.
  EXPECT_EQ(i2c[0].displayMask, 0x80061086u);
  EXPECT_TRUE(i2c[1].write);
  EXPECT_EQ(i2c[1].address, 0x6E);
  EXPECT_EQ(i2c[1].data, (Bytes{0x51, 0x81, 0xB1}));
  EXPECT_EQ(i2c[2].address, 0x6E);
  EXPECT_EQ(i2c[2].size, 0u);
  EXPECT_TRUE(i2c[2].data.empty());
}

}  // namespace
}  // namespace TAV::test
