#include "inventory/edid_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/inventory/registry_scenarios.h"
#include "tests/support/standin_test.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

// The device instance path used as the monitor's id and passed to openHardwareKey; the
// EDID_OVERRIDE key path checked in the listing test is built from it.
constexpr char16_t kDevice[] = u"DISPLAY\\GSM774B\\4&19E0A6B5&0&UID256";

// addDevice registers a monitor under kDevice and returns it, so a test can set its "EDID" value
// or fill its EDID_OVERRIDE subkey.
class EdidRegistryTest : public StandinTest {
 protected:
  standin::Monitor& addDevice() { return machine().devices.addMonitor(kDevice); }
};

// ---- "EDID" ---------------------------------------------------------------------------------

TEST_F(EdidRegistryTest, EdidValueIsTakenOnlyInWholeBlocks) {
  // present false leaves "EDID" unset, which differs from setting it to 0 bytes; both are expected
  // to read as empty.
  struct Case {
    const char* name;
    bool present;
    Bytes value;
    Bytes expected;
  };
  const Bytes e128 = realEdid("0128-2de75687f2a4");
  const Bytes e256 = realEdid("0256-a1dd6637ff89");
  const Bytes e384 = realEdid("0384-8a327ba0ac64");
  // One whole block plus two bytes: 130 is not a multiple of 128, so the expected result is
  // nothing at all rather than the first block.
  Bytes e130 = e128;
  e130.insert(e130.end(), {0x00, 0x00});
  const Case cases[] = {
      {"missing", false, {}, {}},
      {"0 bytes", true, {}, {}},
      {"128 bytes", true, e128, e128},
      {"130 bytes", true, e130, {}},
      {"127 bytes", true, Bytes(e128.begin(), e128.end() - 1), {}},
      {"256 bytes", true, e256, e256},
      {"384 bytes", true, e384, e384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset machine, so no value or open key from the previous case
    // remains.
    standin::resetMachine();
    standin::Monitor& monitor = addDevice();
    if (c.present) monitor.setEdid(c.value);
    EXPECT_EQ(readEdidValue(openHardwareKey(kDevice)), c.expected);
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

TEST_F(EdidRegistryTest, EdidValueNameAndTypeDoNotMatter) {
  // Windows compares value names without case; the registry type is never looked at.
  addDevice().hardwareKey.setValue(u"edid", realEdid("0128-2de75687f2a4"), REG_SZ);
  EXPECT_EQ(readEdidValue(openHardwareKey(kDevice)), realEdid("0128-2de75687f2a4"));
}

// ---- "EDID_OVERRIDE" --------------------------------------------------------------------------

struct OverrideCase {
  std::string name;
  std::vector<std::pair<std::u16string, Bytes>> values;  // "EDID_OVERRIDE"'s values, in order
  // The bytes readEdidOverride should return; empty means no override was found.
  Bytes expected;
};

// Block 0 of a real EDID whose first byte is not 0, as no real base block has: it selects the
// sequential gathering.
Bytes sequentialBlock0() {
  Bytes block = blockOf(realEdid("0384-8a327ba0ac64"), 0);
  // Only byte 0 changes, so the remaining 127 bytes are still those of a real base block.
  block[0] = 0xFF;
  return block;
}

// Widens each ASCII digit to a char16_t, so 37 becomes u"37".
std::u16string numeral(int n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// Builds the override table. Block 0 must be exactly 128 bytes in both modes, or the result is
// empty. The numbered gathering places each block at its number, fills absent or skipped blocks
// below the highest one with zeros, and ignores names that are not plain numerals. The sequential
// gathering stops at the first missing or short block.
std::vector<OverrideCase> overrideCases() {
  const Bytes e128 = realEdid("0128-2de75687f2a4");
  const Bytes e256 = realEdid("0256-a1dd6637ff89");
  const Bytes e384 = realEdid("0384-8a327ba0ac64");
  const Bytes e512 = realEdid("0512-12f774a02387");
  // The filler expected in place of a numbered block that is absent, or skipped for its size,
  // below the highest block read.
  const Bytes zero(128, 0);
  const Bytes s0 = sequentialBlock0();
  const Bytes b1 = blockOf(e384, 1), b2 = blockOf(e384, 2), b3 = blockOf(e512, 3);

  std::vector<OverrideCase> cases = {
      {"no value 0", {{u"1", b1}}, {}},
      {"block 0 of 127 bytes", {{u"0", Bytes(e128.begin(), e128.end() - 1)}, {u"1", b1}}, {}},
      {"block 0 of 129 bytes", {{u"0", join({e128, {0}})}, {u"1", b1}}, {}},
      {"sequential block 0 of 129 bytes", {{u"0", join({s0, {0}})}, {u"1", b1}}, {}},
      {"numbered: block 0 alone", {{u"0", e128}}, e128},
      {"numbered: a whole real EDID",
       {{u"0", blockOf(e512, 0)}, {u"1", blockOf(e512, 1)}, {u"2", blockOf(e512, 2)}, {u"3", b3}},
       e512},
      {"numbered: 0 and 2 only",
       {{u"0", blockOf(e384, 0)}, {u"2", b2}},
       join({blockOf(e384, 0), zero, b2})},
      {"numbered: names that are not plain numerals",
       {{u"0", e128},
        {u"01", b1},
        {u"+1", b1},
        {u"-1", b1},
        {u" 1", b1},
        {u"1 ", b1},
        {u"256", b1},
        {u"", b1},
        {u"1a", b1},
        {u"0x1", b1},
        {u"\x0661", b1}},
       e128},
      {"numbered: notes a tool leaves beside the blocks",
       {{u"0", blockOf(e256, 0)},
        {u"Comment", Bytes{'h', 'i', 0}},
        {u"Source", b2},
        {u"1", blockOf(e256, 1)},
        {u"EDID", b1}},
       e256},
      {"numbered: block of 100 bytes skipped, later blocks still read",
       {{u"0", blockOf(e384, 0)}, {u"1", Bytes(100, 0x55)}, {u"2", b2}},
       join({blockOf(e384, 0), zero, b2})},
      {"numbered: block of 129 bytes skipped", {{u"0", e128}, {u"1", join({b1, {0}})}}, e128},
      {"numbered: block 1 of 0 bytes skipped", {{u"0", e128}, {u"1", {}}}, e128},
      {"sequential: 0, 1, 2 and 4",
       {{u"0", s0}, {u"1", b1}, {u"2", b2}, {u"4", b3}},
       join({s0, b1, b2})},
      {"sequential: a short block 1 ends it",
       {{u"0", s0}, {u"1", Bytes(100, 0x55)}, {u"2", b2}},
       s0},
      {"sequential: names other than plain numerals are not read",
       {{u"0", s0}, {u"01", b1}, {u"+1", b1}, {u"Comment", b1}},
       s0},
      {"sequential: block 0 alone", {{u"0", s0}}, s0},
  };

  // The limits: the sequential gathering reads blocks 1 to 511 (512 in all) and never "512"; the
  // numbered one takes 255 as the highest block and never 256.
  OverrideCase longest{"sequential: 512 blocks at most", {{u"0", s0}}, s0};
  // Block n is filled with the byte n cut to 8 bits. Only blocks 1 to 511 enter expected, so the
  // result is s0 plus 511 blocks: 512 × 128 = 65536 bytes.
  for (int n = 1; n <= 512; ++n) {
    const Bytes block(128, static_cast<std::uint8_t>(n));
    longest.values.push_back({numeral(n), block});
    if (n <= 511) longest.expected.insert(longest.expected.end(), block.begin(), block.end());
  }
  cases.push_back(std::move(longest));

  // Blocks 0 and 255 are read and "256" is not. Resizing to 256 × 128 = 32768 bytes keeps e128 as
  // block 0 and zero-fills blocks 1 to 254. b1 is then copied in at offset 255 × 128 = 32640.
  OverrideCase highest{
      "numbered: block 255 is the last", {{u"0", e128}, {u"255", b1}, {u"256", b2}}, e128};
  highest.expected.resize(256 * 128, 0);
  std::copy(b1.begin(), b1.end(), highest.expected.begin() + 255 * 128);
  cases.push_back(std::move(highest));
  return cases;
}

// Runs every case with its values added in the order given and in the reverse order: the order in
// which the registry lists them does not change the result.
TEST_F(EdidRegistryTest, OverrideIsGatheredAsThePartSays) {
  for (const OverrideCase& c : overrideCases()) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(c.name + (reversed ? " (listed in reverse)" : ""));
      standin::resetMachine();
      standin::RegistryData& subkey = addDevice().edidOverride();
      // Copied because c is const and the reversed run reorders its own list.
      auto values = c.values;
      if (reversed) std::reverse(values.begin(), values.end());
      for (const auto& [name, data] : values) subkey.setValue(name, data);

      const Bytes result = readEdidOverride(openHardwareKey(kDevice));
      // The sizes are compared on their own so that a mismatch reports two lengths; the == check
      // then prints only true or false, not up to 64 KiB of bytes.
      EXPECT_EQ(result.size(), c.expected.size());
      EXPECT_TRUE(result == c.expected);
      EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
    }
  }
}

// The device has an "EDID" value but no EDID_OVERRIDE subkey, and that alone gives an empty
// override.
TEST_F(EdidRegistryTest, NoOverrideSubkeyMeansNoOverride) {
  addDevice().setEdid(realEdid("0128-2de75687f2a4"));
  EXPECT_TRUE(readEdidOverride(openHardwareKey(kDevice)).empty());
}

// Inside the braces, one outstanding key means the subkey readEdidOverride opened was already
// closed while the device key stays open. After the device key leaves scope, the two acquisitions
// show each key was acquired once.
TEST_F(EdidRegistryTest, OverrideSubkeyIsOpenedForReadingAndClosedOnce) {
  addDevice().edidOverride().setValue(u"0", realEdid("0128-2de75687f2a4"));
  {
    const RegistryKey device = openHardwareKey(kDevice);
    readEdidOverride(device);
    const auto& opens = machine().devices.calls.regOpenKey;
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].subKey, u"EDID_OVERRIDE");
    EXPECT_EQ(opens[0].options, 0u);
    EXPECT_EQ(opens[0].samDesired, KEY_READ);
    EXPECT_EQ(machine().ledger.outstanding(standin::Resource::RegistryKey), 1)
        << "only the device's key is open";
  }
  EXPECT_EQ(machine().ledger.acquired(standin::Resource::RegistryKey), 2);
}

// Block 0 starting with 0xFF selects the sequential gathering. Value "2" is missing, so "3" must
// never be queried.
TEST_F(EdidRegistryTest, SequentialGatheringReadsNothingAfterTheGap) {
  standin::RegistryData& subkey = addDevice().edidOverride();
  subkey.setValue(u"0", sequentialBlock0())
      .setValue(u"1", Bytes(128, 1))
      .setValue(u"3", Bytes(128, 3));
  readEdidOverride(openHardwareKey(kDevice));
  std::vector<std::u16string> read;
  for (const auto& call : machine().devices.calls.regQueryValue) {
    // Only calls that passed a data buffer count as reads, so size-only queries drop out; "?"
    // marks a call made without a name.
    if (call.hasData) read.push_back(call.name.value_or(u"?"));
  }
  EXPECT_THAT(read, ::testing::ElementsAre(u"0", u"1"));
  // 5 calls: a size query and a data query for each of "0" and "1", plus the failed size query for
  // "2". No listing calls are made in this mode.
  EXPECT_EQ(machine().failures.calls("RegQueryValueExW"), 5)
      << "0, 1 and the size query of the missing 2";
  EXPECT_EQ(machine().failures.calls("RegEnumValueW"), 0);
}

// Block 0 has first byte 0, so the numbered gathering runs. It lists names only: each call gets a
// fresh zeroed name buffer and asks for no type, data or size.
TEST_F(EdidRegistryTest, NumberedGatheringListsWithAFreshZeroedNameBufferAndNothingElse) {
  addDevice()
      .edidOverride()
      .setValue(u"0", realEdid("0128-2de75687f2a4"))
      .setValue(u"Comment", {1})
      .setValue(u"2", Bytes(128, 2));
  readEdidOverride(openHardwareKey(kDevice));
  const auto& calls = machine().devices.calls.regEnumValue;
  ASSERT_EQ(calls.size(), 4u) << "three values and the call that reports no more";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    // Indices run 0, 1, 2, 3 in turn, one per listing call.
    EXPECT_EQ(calls[i].index, i);
    EXPECT_EQ(calls[i].keyPath, std::u16string(kDevice) + u"\\Device Parameters\\EDID_OVERRIDE");
    EXPECT_TRUE(calls[i].hasName);
    EXPECT_EQ(calls[i].nameCapacity, 32767u);
    EXPECT_TRUE(calls[i].nameZeroed);
    EXPECT_FALSE(calls[i].hasReserved);
    EXPECT_FALSE(calls[i].hasType);
    EXPECT_FALSE(calls[i].hasData);
    EXPECT_FALSE(calls[i].hasDataSize);
  }
}

// The third listing call fails with ERROR_MORE_DATA. Gathering stops there with blocks 0 and 1 and
// does not retry, so value "2" is left out and the call count stays at 3.
TEST_F(EdidRegistryTest, NumberedGatheringEndsAtTheFirstFailedListing) {
  const Bytes e384 = realEdid("0384-8a327ba0ac64");
  addDevice()
      .edidOverride()
      .setValue(u"0", blockOf(e384, 0))
      .setValue(u"1", blockOf(e384, 1))
      .setValue(u"2", blockOf(e384, 2));
  machine().failures.failCall("RegEnumValueW", 3, ERROR_MORE_DATA);
  EXPECT_EQ(readEdidOverride(openHardwareKey(kDevice)), join({blockOf(e384, 0), blockOf(e384, 1)}));
  EXPECT_EQ(machine().failures.calls("RegEnumValueW"), 3);
}

// The second registry query fails with access denied. Block 0 is then unreadable, so the whole
// override is empty even though value "1" is intact.
TEST_F(EdidRegistryTest, UnreadableBlockZeroMeansNoOverride) {
  addDevice()
      .edidOverride()
      .setValue(u"0", realEdid("0128-2de75687f2a4"))
      .setValue(u"1", Bytes(128, 1));
  machine().failures.failCall("RegQueryValueExW", 2, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(readEdidOverride(openHardwareKey(kDevice)).empty());
}

}  // namespace
}  // namespace TAV::test
