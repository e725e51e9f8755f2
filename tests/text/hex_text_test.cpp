/*
 * Checks that toHexText writes each byte as two upper-case hex digits wrapped in the prefix and
 * suffix. Within a line, bytes are joined by the separator followed by the in-line text; after
 * every sixteenth byte that is followed by another, the separator and a line feed come instead.
 * Counts of zero or less give nothing. Real EDIDs are compared with renderings made by od, so the
 * program is not checked against itself.
 */
#include "text/hex_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_data.h"
#include "text/bytes.h"

namespace TAV {
namespace {

// Bytes joined by one space, with no prefix, suffix or separator: the layout of the od renderings
// under tests/data/hex.
Text dumpHex(const Bytes& bytes) {
  return toHexText(bytes.data(), static_cast<std::int32_t>(bytes.size()), Text(), Text(), Text(),
                   Text(" "));
}

// Byte i is i*17 cut to 8 bits, so bytes 0 to 15 read 00, 11, … FF, and byte 16 wraps: 16*17 = 272
// = 0x110, kept as 0x10.
Bytes counting(int n) {
  Bytes bytes;
  for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 17));
  return bytes;
}

TEST(HexTextTest, LayoutTable) {
  struct Case {
    const char* name;
    int count;
    Text prefix, suffix, separator, inLine;
    std::string expected;
  } cases[] = {
      {"0 bytes", 0, "", "", "", " ", ""},
      {"1 byte", 1, "", "", "", " ", "00"},
      {"16 bytes: one line, 15 in-line separators", 16, "", "", "", " ",
       "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"},
      {"17 bytes: a line feed before the 17th", 17, "", "", "", " ",
       "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\n10"},
      {"32 bytes: exactly one line feed", 32, "", "", "", " ",
       "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\n"
       "10 21 32 43 54 65 76 87 98 A9 BA CB DC ED FE 0F"},
      {"comma separator ends full lines", 17, "", "", ",", " ",
       "00, 11, 22, 33, 44, 55, 66, 77, 88, 99, AA, BB, CC, DD, EE, FF,\n10"},
      {"prefix and suffix around each byte", 3, "0x", "h", ",", "", "0x00h,0x11h,0x22h"},
  };
  for (const Case& c : cases) {
    Bytes bytes = counting(c.count);
    // The count is passed apart from the vector, which lets the table give the same bytes with the
    // same count that toHexText must stop at.
    Text hex = toHexText(bytes.data(), c.count, c.prefix, c.suffix, c.separator, c.inLine);
    EXPECT_EQ(toNarrow(hex), c.expected) << c.name;
  }
}

TEST(HexTextTest, DumpParametersGiveUpperCasePairs) {
  const Bytes bytes = {0, 255, 16};
  EXPECT_EQ(toNarrow(dumpHex(bytes)), "00 FF 10");
}

// A prefix, suffix and separator to write still give an empty text when the count is zero or
// negative.
TEST(HexTextTest, NonPositiveCountsGiveNothing) {
  const Bytes bytes = {1, 2, 3};
  EXPECT_TRUE(toHexText(bytes.data(), 0, Text("p"), Text("s"), Text(","), Text(" ")).empty());
  EXPECT_TRUE(toHexText(bytes.data(), -5, Text("p"), Text("s"), Text(","), Text(" ")).empty());
}

TEST(HexTextTest, RealEdidsMatchAnIndependentRendering) {
  // The renderings under tests/data/hex come from od, not from this program; each ends in a
  // line feed that toHexText does not write.
  for (const std::string& name : test::realEdidNames()) {
    std::string expected = test::independentHex(name);
    ASSERT_FALSE(expected.empty()) << name;
    ASSERT_EQ(expected.back(), '\n') << name;
    // Dropping od's final line feed leaves exactly the text that toHexText is expected to write.
    expected.pop_back();
    EXPECT_EQ(toNarrow(dumpHex(test::realEdid(name))), expected) << name;
  }
}

}  // namespace
}  // namespace TAV
