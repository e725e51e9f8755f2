/*
 * Tests Text, a string of 32-bit units, together with its free functions. It covers how 8-bit and
 * UTF-16 sources become units, and how narrow and wide conversions keep only each unit's low bits
 * and reuse one buffer per direction. It also covers upper-casing of ASCII letters only, search
 * and substrings, and the signed 32-bit parsing and formatting of integers with their wrap-around
 * and empty-text cases.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace TAV {
namespace {

std::u32string units(const Text& text) { return text.units(); }

TEST(TextTest, EightBitStringsWidenEachByte) {
  // The trailing 0 ends the C string; bytes 0x80 and 0xFF become units 0x80 and 0xFF, so no
  // character set is applied to them.
  const char bytes[] = {'a', static_cast<char>(0x80), static_cast<char>(0xFF), 0};
  EXPECT_EQ(units(Text(bytes)), (std::u32string{U'a', 0x80, 0xFF}));
  const char withZero[] = {'x', 0, 'y'};
  // Given as a range of three bytes, the zero byte in the middle is kept as a unit rather than
  // ending the text.
  EXPECT_EQ(units(Text(withZero, withZero + 3)), (std::u32string{U'x', 0, U'y'}));
  EXPECT_TRUE(Text(static_cast<const char*>(nullptr)).empty());
}

TEST(TextTest, Utf16StringsStopAtTheFirstZeroAndKeepSurrogates) {
  // The pair 0xD83D 0xDE00 stays as two separate units, not one joined code point, and the 0 ends
  // the string so the 'x' after it is never read.
  const char16_t source[] = {u'D', 0xD83D, 0xDE00, 0xFFFF, 0, u'x', 0};
  EXPECT_EQ(units(Text(wide(source))), (std::u32string{U'D', 0xD83D, 0xDE00, 0xFFFF}));
}

TEST(TextTest, Utf16BuffersTakeWholeUnitsIncludingZeros) {
  // Little-endian units 'A', 0x0141, 0 with one stray byte at the end.
  const unsigned char buffer[] = {0x41, 0x00, 0x41, 0x01, 0x00, 0x00, 0x7F};
  // Only whole 2-byte units are taken: 1 byte gives nothing, 5 bytes give two units, and a zero
  // unit inside the length is kept rather than ending the text.
  struct Case {
    const char* name;
    std::size_t bytes;
    std::u32string expected;
  } cases[] = {
      {"0 bytes", 0, {}},
      {"1 byte", 1, {}},
      {"5 bytes: the odd byte is ignored", 5, {U'A', 0x141}},
      {"ending in a zero unit keeps it", 6, {U'A', 0x141, 0}},
      {"7 bytes", 7, {U'A', 0x141, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(units(Text::fromUtf16Buffer(buffer, c.bytes)), c.expected) << c.name;
  }
}

TEST(TextTest, Utf16FieldsEndAtTheirZeroOrTheirEnd) {
  // A field of 4 units inside a larger array, so that reading past the field would show.
  const char16_t memory[] = {u'a', u'b', 0, u'c', u'X', u'Y', 0};
  const char16_t full[] = {u'D', u'I', u'S', u'P', u'!', 0};
  // The 4-unit field of `memory` stops at its zero after 'a' and 'b'; `full` has no zero within 4
  // units, so the field stops at its end and '!' is never read.
  EXPECT_EQ(units(Text::fromUtf16Field(wide(memory), 4)), (std::u32string{U'a', U'b'}));
  EXPECT_EQ(units(Text::fromUtf16Field(wide(full), 4)), (std::u32string{U'D', U'I', U'S', U'P'}));
  EXPECT_TRUE(Text::fromUtf16Field(wide(full), 0).empty());
  // A null pointer gives an empty text even with a non-zero length.
  EXPECT_TRUE(Text::fromUtf16Field(nullptr, 4).empty());
}

TEST(TextTest, NarrowAndWideKeepTheLowBits) {
  Text text(std::u32string{U'A', 0x141, 0x1F600, 0xFF});
  // Narrowing keeps the low byte: 0x141 gives 0x41 ('A') and 0x1F600 gives 0x00. The expected
  // string holds that zero, so it is built with an explicit length of 4.
  EXPECT_EQ(toNarrow(text), std::string("A\x41\x00\xFF", 4));
  const WCHAR* w = toWide(text);
  // Widening keeps the low 16 bits, so 0x1F600 becomes the single unit 0xF600 rather than a
  // surrogate pair.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(w)),
            (std::u16string{u'A', 0x141, 0xF600, 0xFF}));
}

TEST(TextTest, ConversionsReuseOneBufferPerDirection) {
  // toNarrow hands back a reference to one shared buffer, so `first` aliases it and reads whatever
  // a later call wrote; a caller must copy a result before converting again.
  const std::string& first = toNarrow(Text("first"));
  const std::string* address = &first;
  const std::string& second = toNarrow(Text("second, longer"));
  EXPECT_EQ(&second, address);
  EXPECT_EQ(second, "second, longer");
  EXPECT_EQ(first, "second, longer") << "the earlier result is overwritten, as documented";
}

TEST(TextTest, UpperAsciiTouchesOnlyAToZ) {
  // The characters on either side of the letter ranges ('`' before 'a', '{' after 'z'), the
  // digits, the punctuation and 0xE9 stay as they are; only 'a' to 'z' change.
  Text source(std::u32string{U'd', U'i', U's', U'\\', U'5', U'&', U'_', U'z', U'a', U'`', U'{',
                             0xE9, U'A'});
  EXPECT_EQ(units(toUpperAscii(source)), (std::u32string{U'D', U'I', U'S', U'\\', U'5', U'&', U'_',
                                                         U'Z', U'A', U'`', U'{', 0xE9, U'A'}));
}

TEST(TextTest, SearchAndSubstring) {
  Text text("{4d36e96e}\\0001{x}");
  // In "{4d36e96e}" the '}' is at index 9, so the match of "}\\" starts there; a miss gives -1,
  // and so does findLast.
  EXPECT_EQ(text.find(Text("}\\")), 9);
  EXPECT_EQ(text.find(Text("nope")), -1);
  EXPECT_EQ(text.findLast(U'{'), 15);
  EXPECT_EQ(text.findLast(U'#'), -1);
  EXPECT_EQ(text.substr(15), Text("{x}"));
  EXPECT_EQ(text.substr(1, 3), Text("4d3"));
  // A start past the end gives an empty text rather than an error.
  EXPECT_TRUE(text.substr(99).empty());
  EXPECT_EQ(Text("ab") + Text("cd"), Text("abcd"));
  EXPECT_NE(Text("ab"), Text("AB"));
}

TEST(TextTest, ParseIntegerTable) {
  // Spaces, tabs, CR and LF around the number are skipped, and one sign is allowed. Values beyond
  // 32 bits wrap modulo 2^32, so 2147483648 gives INT32_MIN and 4294967297 gives 1. Blank text
  // succeeds with kNoInteger.
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"  -0042 ", true, -42},
      {"+7", true, 7},
      {"\t\r\n 9 \t", true, 9},
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", true, INT32_MIN},  // wraps, as documented
      {"4294967297", true, 1},          // wraps
      {"", true, kNoInteger},
      {"   ", true, kNoInteger},
      {"-", false, 0},
      {"+", false, 0},
      {"12a", false, 0},
      {"1 2", false, 0},
      {"--1", false, 0},
      {"x", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // `out` starts at 12345, so a failed parse that wrote anything would show.
    std::int32_t out = 12345;
    EXPECT_EQ(parseInteger(Text(c.text), out), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.value : 12345) << '"' << c.text << "\" (failure stores nothing)";
  }
}

TEST(TextTest, FormatIntegerTable) {
  // INT32_MIN formats as empty text. The round-trip test below then needs parseInteger of empty
  // text, which gives kNoInteger, to equal INT32_MIN, so the two meet at the empty text.
  struct Case {
    std::int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-7, "-7"},
      {10, "10"},
      {255, "255"},
      {2147483647, "2147483647"},
      {-2147483647, "-2147483647"},
      {INT32_MIN, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(formatInteger(c.value), Text(c.text)) << c.value;
}

TEST(TextTest, FormatThenParseGivesTheValueBack) {
  for (std::int32_t value : {INT32_MIN, INT32_MIN + 1, -1000000, -7, -1, 0, 1, 9, 10, 99, 100,
                             65535, 2147483646, 2147483647}) {
    std::int32_t back = 0;
    // The list includes both ends of the range and the points where the digit count changes (9/10,
    // 99/100).
    ASSERT_TRUE(parseInteger(formatInteger(value), back)) << value;
    EXPECT_EQ(back, value);
  }
}

}  // namespace
}  // namespace TAV
