/*
 * Runs WindowsAmdGpuDisplay::readEdid and its DDC read and write against the simulated ADL
 * library, with one scenario per case. Each case first resets the scenario, then installs the
 * library, and only then builds the display. The first test describes one display at logical index
 * 5 through its EDID bytes, the sizes reported per block and the block from which calls fail. It
 * then compares the result, the bytes kept in info().edid and the block indices logged by
 * ADL_Display_EdidData_Get. Two tests make the library answer without end to show that the read
 * stops, and the last checks what reaches DDC block access.
 */
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/amd/windows_amd_gpu_display.h"
#include "tests/gpu/vendor_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

using AmdEdidTest = VendorTest;

// One readEdid scenario: `read` is the expected return value. `expected` is compared with
// info().edid only when read is true; otherwise the bytes set before the call must still be there.
struct Case {
  const char* name;
  vendor::AdlDisplay display;  // logicalIndex 5 on adapter 0
  bool read;
  Bytes expected;                         // when read
  std::vector<std::int32_t> blocksAsked;  // empty: not checked
};

std::vector<Case> cases() {
  const Bytes e128 = realEdid("0128-178794cfc9d5");
  const Bytes e256 = realEdid("0256-a1dd6637ff89");
  const Bytes e512 = realEdid("0512-12f774a02387");
  const Bytes e768 = realEdid("0768-6551b7671718");
  const Bytes f925 = realEdid("0256-f92598a3d2c8");
  // A 128-byte base block padded to 256 with zeros: byte 0 and byte 126 are 0.
  const Bytes padded = concat(e128, Bytes(128, 0));
  // Setting byte 0 to a non-zero value means the "byte 0 and byte 126 zero" case no longer
  // applies, so all 256 bytes are expected back.
  Bytes nonZeroFirst = padded;
  nonZeroFirst[0] = 0x20;

  // `sizes` maps a block index to the size the library reports for that block. Blocks left out of
  // the map get the simulated library's usual answer.
  auto display = [](Bytes edid, std::map<std::int32_t, std::int32_t> sizes = {}) {
    vendor::AdlDisplay d;
    d.logicalIndex = 5;
    d.edid = std::move(edid);
    d.sizeAtBlock = std::move(sizes);
    return d;
  };
  // The expected lists show that the block asked after block 0 is block 0's reported size divided
  // by 128: 128 gives 1, 256 gives 2 and 1000 gives 7. Each later block then adds 128 bytes, and
  // the first block that adds nothing ends the loop. For example, a 512-byte EDID gives 256 bytes
  // from block 0, then 128 each from blocks 2 and 3, and block 4 ends it.
  std::vector<Case> all = {
      {"size 0", display(e256, {{0, 0}}), false, {}, {0}},
      {"size 127", display(e256, {{0, 127}}), false, {}, {0}},
      {"size 128, no extension", display(e128), true, e128, {0, 1}},
      {"size 128 of a 256-byte EDID: the loop asks block 1",
       display(e256, {{0, 128}}),
       true,
       e256,
       {0, 1, 2}},
      {"size 256 with byte 126 set", display(e256), true, e256, {0, 2}},
      {"size 256, byte 0 and byte 126 zero: only the base block",
       display(padded),
       true,
       e128,
       {0, 2}},
      {"a real 256-byte EDID whose byte 126 is 0 keeps its base block",
       display(f925),
       true,
       prefix(f925, 128),
       {0, 2}},
      {"size 256, byte 0 not zero: all of it", display(nonZeroFirst), true, nonZeroFirst, {0, 2}},
      {"512 bytes", display(e512), true, e512, {0, 2, 3, 4}},
      {"768 bytes", display(e768), true, e768, {0, 2, 3, 4, 5, 6}},
      {"iEDIDSize above 256 takes the 256 bytes there are",
       display(e256, {{0, 1000}}),
       true,
       e256,
       {0, 7}},
      // Block 2 claims 5000 bytes: all 256 bytes of cEDIDData count, the last 128 of them zero.
      {"a later block reporting more than 256 bytes",
       display(e512, {{2, 5000}}),
       true,
       concat(concat(prefix(e512, 384), Bytes(128, 0)), slice(e512, 384, 128)),
       {0, 2, 3, 4}},
      {"a negative later size appends nothing",
       display(e512, {{2, -4}}),
       true,
       concat(prefix(e512, 256), slice(e512, 384, 128)),
       {0, 2, 3, 4}},
  };

  // With block 3 onwards failing, what was read is kept and readEdid still returns true: 256 bytes
  // from block 0 plus 128 from block 2 gives 384.
  Case laterFails{"a later block fails", display(e512), true, prefix(e512, 384), {0, 2, 3}};
  laterFails.display.failFromBlock = 3;
  all.push_back(laterFails);

  // A failure at the first block after block 0 keeps only block 0's 256 bytes.
  Case secondFails{"the first later block fails", display(e512), true, prefix(e512, 256), {0, 2}};
  secondFails.display.failFromBlock = 2;
  all.push_back(secondFails);

  // A failure at block 0 makes readEdid return false, and only block 0 is ever asked.
  Case firstFails{"the first call fails", display(e512), false, {}, {0}};
  firstFails.display.failFromBlock = 0;
  all.push_back(firstFails);
  return all;
}

TEST_F(AmdEdidTest, ReadsBlocksAsTheLibraryReportsThem) {
  // Set before each read, these two bytes show whether a failed read left info().edid alone.
  const Bytes untouched = {0xDE, 0xAD};
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    vendor::Scenario scenario;
    scenario.adl.adapters = {{0, "\\\\.\\DISPLAY1", "path", true, {c.display}, {}, {}, false}};
    vendor::reset(scenario);
    vendor::installAdl();
    // Adapter 0 and display 5 match the adapter index and logicalIndex in the scenario.
    WindowsAmdGpuDisplay display(Text("\\\\.\\DISPLAY1"), 0, 5);
    display.info().edid = untouched;
    EXPECT_EQ(display.readEdid(), c.read);
    EXPECT_EQ(display.info().edid, c.read ? c.expected : untouched);
    std::vector<std::int32_t> asked;
    // Every logged EDID call must name display index 5; the block indices are collected in the
    // order they were asked.
    for (const auto& [displayIndex, block] : vendor::log().edidBlocks) {
      EXPECT_EQ(displayIndex, 5);
      asked.push_back(block);
    }
    if (!c.blocksAsked.empty()) {
      EXPECT_EQ(asked, c.blocksAsked);
    }
  }
}

// A library that never fails: the EDID stops at 256 blocks (32,768 bytes), whatever the first
// call kept, and the reading at 256 calls, one per block an EDID can have.
TEST_F(AmdEdidTest, ALibraryThatNeverFailsCannotKeepTheLoopGoing) {
  const Bytes e256 = realEdid("0256-a1dd6637ff89");
  // Byte 0 and byte 126 zero: the first call keeps only 128 of its 256 bytes, and the loop
  // starts at block 2 all the same.
  const Bytes padded = concat(realEdid("0128-178794cfc9d5"), Bytes(128, 0));
  // laterSize is the size reported for every block after block 0; nullopt leaves the library's
  // default, which the case names give as 128 bytes a block. expectedSize is 32768 when blocks
  // keep adding bytes (256 × 128). It is 256 when they add nothing, so only block 0 counts.
  struct Endless {
    const char* name;
    Bytes edid;
    std::optional<std::int32_t> laterSize;
    std::size_t expectedSize;
    std::size_t firstBytesKept;
  } endless[] = {
      {"128 bytes a block", e256, std::nullopt, 32768, 256},
      {"256 bytes a block", e256, 256, 32768, 256},
      {"huge sizes", e256, 0x7FFFFFFF, 32768, 256},
      {"nothing a block", e256, 0, 256, 256},
      {"128 bytes a block after a first call that kept 128 of 256", padded, std::nullopt, 32768,
       128},
  };
  for (const Endless& c : endless) {
    SCOPED_TRACE(c.name);
    vendor::AdlDisplay d;
    d.logicalIndex = 5;
    d.edid = c.edid;
    d.endless = true;
    d.laterSize = c.laterSize;
    vendor::Scenario scenario;
    scenario.adl.adapters = {{0, "name", "path", true, {d}, {}, {}, false}};
    vendor::reset(scenario);
    vendor::installAdl();
    WindowsAmdGpuDisplay display(Text("name"), 0, 5);
    ASSERT_TRUE(display.readEdid());
    EXPECT_EQ(display.info().edid.size(), c.expectedSize);
    EXPECT_EQ(prefix(display.info().edid, c.firstBytesKept), prefix(c.edid, c.firstBytesKept));
    // Whatever the per-block size, the number of calls must not exceed 256.
    EXPECT_LE(calls("ADL_Display_EdidData_Get"), 256);
  }
}

// The library may write any block index back into the structure; the loop counts blocks itself,
// so it asks blocks 2, 3, ... once each and ends: at block 255, when the EDID is full, or after
// 256 calls in all, when the answers hold nothing. Call 1000 fails, so that a loop led by the
// written-back index ends too, and shows.
TEST_F(AmdEdidTest, TheLoopCountsBlocksWhateverIndexTheLibraryWritesBack) {
  // blockIndex is the value the library writes back into the structure. lastBlock is the highest
  // block expected to be asked.
  struct WrittenBack {
    const char* name;
    std::int32_t blockIndex;
    std::optional<std::int32_t> laterSize;
    std::size_t expectedSize;
    std::int32_t lastBlock;
  } cases[] = {
      {"0, with no bytes a block", 0, 0, 256, 256},
      {"0, with 128 bytes a block", 0, std::nullopt, 32768, 255},
      {"the largest index", INT32_MAX, 0, 256, 256},
      {"a negative index", -7, 0, 256, 256},
  };
  const Bytes e256 = realEdid("0256-a1dd6637ff89");
  for (const WrittenBack& c : cases) {
    SCOPED_TRACE(c.name);
    vendor::AdlDisplay d;
    d.logicalIndex = 5;
    d.edid = e256;
    d.endless = true;
    d.laterSize = c.laterSize;
    d.writtenBlockIndex = c.blockIndex;
    vendor::Scenario scenario;
    scenario.adl.adapters = {{0, "name", "path", true, {d}, {}, {}, false}};
    scenario.failures["ADL_Display_EdidData_Get"][1000] = -1;
    vendor::reset(scenario);
    vendor::installAdl();
    WindowsAmdGpuDisplay display(Text("name"), 0, 5);
    ASSERT_TRUE(display.readEdid());
    EXPECT_EQ(display.info().edid.size(), c.expectedSize);
    EXPECT_EQ(prefix(display.info().edid, 256), e256);
    std::vector<std::int32_t> expectedBlocks = {0};
    // With 128 bytes a block, blocks 2 to 255 add 254 × 128 = 32512 bytes to block 0's 256,
    // filling 32768, so lastBlock is 255. With 0 bytes, block 0 plus blocks 2 to 256 makes 256
    // calls.
    for (std::int32_t block = 2; block <= c.lastBlock; ++block) expectedBlocks.push_back(block);
    std::vector<std::int32_t> asked;
    for (const auto& [displayIndex, block] : vendor::log().edidBlocks) asked.push_back(block);
    EXPECT_EQ(asked, expectedBlocks);
  }
}

TEST_F(AmdEdidTest, DdcAccessPassesAddressLengthAndBuffers) {
  vendor::Scenario scenario;
  vendor::AdlDisplay d;
  d.logicalIndex = 4;
  scenario.adl.adapters = {{2, "name", "path", true, {d}, {}, {}, false}};
  vendor::reset(scenario);
  vendor::installAdl();
  WindowsAmdGpuDisplay display(Text("name"), 2, 4);

  // The read asks 3 bytes from address 0x51. The simulated library fills the buffer with
  // readPattern(0) to readPattern(2), and these are checked below.
  std::uint8_t buffer[3] = {};
  ASSERT_TRUE(display.readI2c(0x51, buffer, 3));
  const std::uint8_t message[] = {0x6E, 0x51, 0x82, 0x01};
  // A write sends the whole message, with a receive length of 0 and no receive buffer, as the
  // checks on ddc[1] show.
  ASSERT_TRUE(display.writeI2c(message, 4));

  const auto& ddc = vendor::log().ddc;
  ASSERT_EQ(ddc.size(), 2u);
  EXPECT_EQ(ddc[0].adapterIndex, 2);
  EXPECT_EQ(ddc[0].displayIndex, 4);
  EXPECT_EQ(ddc[0].sent, Bytes{0x51});
  EXPECT_EQ(ddc[0].receiveLength, 3);
  EXPECT_TRUE(ddc[0].receiveBuffer);
  EXPECT_EQ(Bytes(buffer, buffer + 3),
            (Bytes{vendor::readPattern(0), vendor::readPattern(1), vendor::readPattern(2)}));
  EXPECT_EQ(ddc[1].sent, Bytes(message, message + 4));
  EXPECT_EQ(ddc[1].receiveLength, 0);
  EXPECT_FALSE(ddc[1].receiveBuffer);

  // A negative length is refused before any library call is made.
  EXPECT_FALSE(display.readI2c(0x51, buffer, -1));
  EXPECT_EQ(ddc.size(), 2u) << "a negative length makes no call";

  // The entry at 0 makes the DDC calls fail, so the read and the write that follow both return
  // false.
  vendor::scenario().failures["ADL_Display_DDCBlockAccess_Get"][0] = -1;
  EXPECT_FALSE(display.readI2c(0x51, buffer, 3));
  EXPECT_FALSE(display.writeI2c(message, 4));
}

}  // namespace
}  // namespace TAV::test
