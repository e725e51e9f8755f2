/*
 * Tests equalBytes and the two EDID matchers, matchEdidFull and matchEdidPartial, against real
 * EDIDs loaded by name and against variants built from them with prefix, concat and withByte. A
 * table pairs two byte strings with the expected full and partial results. Each pair is checked in
 * both argument orders, so every case also asserts that both matchers give the same answer either
 * way round. A last test asserts that every named real EDID matches itself under both rules.
 */
#include "inventory/edid_matching.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_data.h"

namespace TAV {
namespace {

using test::concat;
using test::prefix;

using test::realEdid;

// Takes the bytes by value and returns the changed copy, so the const source EDIDs in the table
// stay untouched; at must lie within bytes.
Bytes withByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// Two null pointers of length 0 compare equal. Differing lengths are unequal even when one side is
// a prefix of the other. Only the given count of bytes is compared, which is why a and b agree on
// their first 2.
TEST(EqualBytesTest, LengthAndContent) {
  const std::uint8_t a[] = {1, 2, 3};
  const std::uint8_t b[] = {1, 2, 4};
  EXPECT_TRUE(equalBytes(a, 3, a, 3));
  EXPECT_TRUE(equalBytes(nullptr, 0, nullptr, 0));
  EXPECT_FALSE(equalBytes(a, 3, b, 3));
  EXPECT_FALSE(equalBytes(a, 2, a, 3));
  EXPECT_TRUE(equalBytes(a, 2, b, 2));
}

// In this table, partial holds where one side lacks announced blocks or has a tag-0 or zero-filled
// block in their place. It fails wherever a block both sides hold differs, and whenever a side has
// fewer than 128 bytes.
TEST(EdidMatchingTest, Table) {
  const Bytes e128 = realEdid("0128-2de75687f2a4");
  const Bytes other128 = realEdid("0128-81de6294a9a9");
  const Bytes e256 = realEdid("0256-a1dd6637ff89");  // announces 1 extension
  const Bytes e384 = realEdid("0384-8a327ba0ac64");  // announces 2 extensions
  // Announces 1 extension but holds 4 blocks, the third one a tag-0 block.
  const Bytes e512 = realEdid("0512-12f774a02387");
  // Announces none but holds 2 blocks.
  const Bytes e256quiet = realEdid("0256-f92598a3d2c8");
  // An assembled override whose block 1 is a zero-filled gap.
  const Bytes gap = concat(prefix(e256, 128), Bytes(128, 0));

  // full and partial are the expected results of matchEdidFull and matchEdidPartial for a against
  // b.
  struct Case {
    const char* name;
    Bytes a, b;
    bool full, partial;
  } cases[] = {
      {"same 128-byte EDID", e128, e128, true, true},
      {"different 128-byte EDIDs", e128, other128, false, false},
      {"same 256-byte EDID", e256, e256, true, true},
      {"same 384-byte EDID", e384, e384, true, true},
      {"block 0 differs in one byte", e256, withByte(e256, 20, e256[20] ^ 1), false, false},
      {"announced block missing on one side", e256, prefix(e256, 128), false, true},
      {"announced blocks missing, 3 announced, 2 held", e384, prefix(e384, 256), false, true},
      {"extension blocks differ", e256, withByte(e256, 200, e256[200] ^ 0xFF), false, false},
      {"extension of one side absent (tag 0)", e256, withByte(e256, 128, 0), false, true},
      {"zero-filled gap as an override leaves it", gap, e256, false, true},
      {"bytes past the announced blocks never count", e512,
       concat(prefix(e512, 256), Bytes(256, 0x5A)), true, true},
      {"nothing announced, further bytes differ", e256quiet,
       concat(prefix(e256quiet, 128), Bytes(128, 7)), true, true},
      {"nothing announced, one side longer", e256quiet, prefix(e256quiet, 128), true, true},
      {"trailing part-block is not compared", prefix(e256, 200), e256, false, true},
      {"127 bytes on each side", prefix(e128, 127), prefix(e128, 127), false, false},
      {"127 bytes against 128", prefix(e128, 127), e128, false, false},
      {"empty", Bytes(), Bytes(), false, false},
      {"empty against a real EDID", Bytes(), e128, false, false},
  };
  // Each case is run in both argument orders, so a matcher that holds only one way round fails
  // here, with the swapped order named in the message.
  for (const Case& c : cases) {
    EXPECT_EQ(matchEdidFull(c.a, c.b), c.full) << c.name;
    EXPECT_EQ(matchEdidFull(c.b, c.a), c.full) << c.name << " (arguments swapped)";
    EXPECT_EQ(matchEdidPartial(c.a, c.b), c.partial) << c.name;
    EXPECT_EQ(matchEdidPartial(c.b, c.a), c.partial) << c.name << " (arguments swapped)";
  }
}

TEST(EdidMatchingTest, EveryRealEdidMatchesItself) {
  // Every real EDID here holds the blocks it announces, with non-zero tags.
  for (const std::string& name : test::realEdidNames()) {
    const Bytes edid = realEdid(name);
    EXPECT_TRUE(matchEdidFull(edid, edid)) << name;
    EXPECT_TRUE(matchEdidPartial(edid, edid)) << name;
  }
}

}  // namespace
}  // namespace TAV
