/*
 * Checks decodeEdidIdentity against real EDID files and against hand-made variants of one real
 * base block. Each variant is built by changed(), which edits a copy and then resets every block
 * checksum, so the edit is the only difference. The real files pin whole decodings to the values
 * edid-decode prints. The variants take one field at a time through its edge cases: header and
 * length, date bytes, manufacturer letters, serial number, image size, descriptor text, preferred
 * timing and checksums. Table tests run each case under SCOPED_TRACE so a failure names its case,
 * and ASSERT_TRUE on the optional stops a case before its fields are read.
 */
#include "edid/edid_identity.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/edid/edid_shapes.h"
#include "tests/support/test_data.h"

namespace TAV {
namespace {

using test::ascii;
using test::changed;
using test::putDescriptor;
// Alias of the base that changed() edits, so the test that reads it directly sees the same bytes
// the edited cases start from.
const char* const kBaseName = test::kShapeBaseName;

// One call path for every case; the tests expect an empty result for any input without a valid
// base block.
std::optional<EdidIdentity> decode(const Bytes& edid) { return decodeEdidIdentity(edid); }

TEST(EdidIdentity, DecodesARealBaseBlock) {
  // As edid-decode prints it: Manufacturer ACR, Model 27, Serial Number 2187331912, week 26 of
  // 2008, 1.4, 47 cm x 30 cm, 'LBQ0C0014002', 'V223W', DTD 1 1680x1050 59.954250 Hz.
  const auto id = decode(test::realEdid(kBaseName));
  ASSERT_TRUE(id);
  EXPECT_EQ(id->manufacturer, "ACR");
  EXPECT_EQ(id->productCode, 27);
  EXPECT_EQ(id->serialNumber, 2187331912u);
  EXPECT_EQ(id->serialText, "LBQ0C0014002");
  EXPECT_EQ(id->name, "V223W");
  EXPECT_EQ(id->week, 26);
  EXPECT_EQ(id->year, 2008);
  EXPECT_FALSE(id->modelYear);
  EXPECT_EQ(id->version, 1);
  EXPECT_EQ(id->revision, 4);
  EXPECT_EQ(id->imageSizeCm, (std::pair<int, int>(47, 30)));
  ASSERT_TRUE(id->preferred);
  EXPECT_EQ(id->preferred->width, 1680);
  EXPECT_EQ(id->preferred->height, 1050);
  // The tolerance is half a unit of the sixth decimal that edid-decode prints, so the rate must
  // agree with every printed digit.
  EXPECT_NEAR(id->preferred->refreshHz, 59.954250, 5e-7);
  EXPECT_FALSE(id->preferred->interlaced);
  EXPECT_EQ(id->extensionBlocks, 0);
  EXPECT_TRUE(id->checksumsValid);
}

TEST(EdidIdentity, DecodesRealEdidsWithExtensions) {
  struct Case {
    const char* name;
    const char* manufacturer;
    int productCode;
    const char* serialText;
    const char* productName;
    int width, height;
    double refreshHz;
    int extensionBlocks;
  };
  // Values as edid-decode prints them for the same files. The last one holds six blocks, more
  // than the two it announces; every one of them sums to zero.
  const Case cases[] = {
      {"0256-a1dd6637ff89", "DEL", 16884, "40R24P3", "DELL S2421HS", 1920, 1080, 60.0, 1},
      {"0384-8a327ba0ac64", "GSM", 30539, "008NTPCBE992", "LG ULTRAGEAR", 3440, 1440, 60.000559, 2},
      {"0768-6551b7671718", "DEL", 17036, "HQVS7H3", "DELL G3223Q", 3840, 2160, 59.996625, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = decode(test::realEdid(c.name));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->manufacturer, c.manufacturer);
    EXPECT_EQ(id->productCode, c.productCode);
    EXPECT_EQ(id->serialText, c.serialText);
    EXPECT_EQ(id->name, c.productName);
    ASSERT_TRUE(id->preferred);
    EXPECT_EQ(id->preferred->width, c.width);
    EXPECT_EQ(id->preferred->height, c.height);
    EXPECT_NEAR(id->preferred->refreshHz, c.refreshHz, 5e-7);
    // extensionBlocks is the count the base block announces, so the six-block file still reports
    // 2.
    EXPECT_EQ(id->extensionBlocks, c.extensionBlocks);
    EXPECT_TRUE(id->checksumsValid);
  }
}

TEST(EdidIdentity, NoIdentityWithoutABaseBlock) {
  const Bytes real = test::realEdid(kBaseName);
  struct Case {
    const char* name;
    Bytes edid;
  };
  // Each input lacks a whole 128-byte block that starts with the fixed header at offset 0. The
  // cases are too short, header only, one header byte altered (checksums reset, so only the header
  // is wrong), or the real bytes shifted by one place.
  const Case cases[] = {
      {"empty", {}},
      {"127 bytes", test::prefix(real, 127)},
      {"header only", test::prefix(real, 8)},
      {"bad header", changed([](Bytes& e) { e[7] = 0x01; })},
      {"header shifted", test::concat({0x00}, test::prefix(real, 127))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode(c.edid));
  }
}

TEST(EdidIdentity, ManufactureDate) {
  struct Case {
    const char* name;
    std::uint8_t week, year;
    std::optional<int> expectedWeek, expectedYear, expectedModelYear;
  };
  // Byte 16 is the week and byte 17 the year counted from 1990: 18 gives 2008, 30 gives 2020, and
  // FFh gives 1990 + 255 = 2245. Week 0 leaves the year alone, week FFh turns the year into a
  // model year, and a week past any calendar range passes through unchanged.
  const Case cases[] = {
      {"week and year", 26, 18, 26, 2008, std::nullopt},
      {"week 0: year alone", 0, 30, std::nullopt, 2020, std::nullopt},
      {"week FFh: model year", 0xFF, 30, std::nullopt, std::nullopt, 2020},
      {"week out of range kept as given", 60, 24, 60, 2014, std::nullopt},
      {"year byte FFh", 1, 0xFF, 1, 2245, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = decode(changed([&](Bytes& e) {
      e[16] = c.week;
      e[17] = c.year;
    }));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->week, c.expectedWeek);
    EXPECT_EQ(id->year, c.expectedYear);
    EXPECT_EQ(id->modelYear, c.expectedModelYear);
  }
}

TEST(EdidIdentity, ManufacturerLettersAndSerialNumber) {
  struct Case {
    const char* name;
    std::uint8_t high, low;
    const char* expected;
  };
  // Codes outside 1..26 show as the ASCII characters next to A-Z, as edid-decode shows them; the
  // reserved top bit is ignored.
  const Case cases[] = {
      {"DEL", 0x10, 0xAC, "DEL"},
      {"all zero", 0x00, 0x00, "@@@"},
      {"all ones", 0x7F, 0xFF, "___"},
      {"reserved bit set", 0x90, 0xAC, "DEL"},
  };
  // Bytes 8-9 hold three 5-bit letter codes, big-endian, each added to '@'. 10h ACh splits into 4,
  // 5 and 12, giving D, E and L; code 0 gives '@' and code 31 gives '_'.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = decode(changed([&](Bytes& e) {
      e[8] = c.high;
      e[9] = c.low;
    }));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->manufacturer, c.expected);
  }

  // Bytes 12-15 are the serial number, little-endian, and all zero means no number is given. 80h
  // in byte 15 alone must come out as the top bit, 0x80000000.
  const auto noSerial =
      decode(changed([](Bytes& e) { std::fill(e.begin() + 12, e.begin() + 16, 0); }));
  ASSERT_TRUE(noSerial);
  EXPECT_FALSE(noSerial->serialNumber);
  const auto topByte = decode(changed([](Bytes& e) {
    std::fill(e.begin() + 12, e.begin() + 16, 0);
    e[15] = 0x80;
  }));
  ASSERT_TRUE(topByte);
  EXPECT_EQ(topByte->serialNumber, 0x80000000u);
}

TEST(EdidIdentity, ImageSize) {
  struct Case {
    const char* name;
    std::uint8_t revision, width, height;
    std::optional<std::pair<int, int>> expected;
  };
  // Byte 19 is the revision, and bytes 21 and 22 give width and height in cm. Only two nonzero
  // bytes give a size: in 1.4 a single nonzero byte is an aspect ratio, and in 1.3 it yields
  // nothing either.
  const Case cases[] = {
      {"both given", 4, 60, 34, std::pair<int, int>(60, 34)},
      {"both zero", 4, 0, 0, std::nullopt},
      {"1.4 landscape aspect ratio", 4, 79, 0, std::nullopt},
      {"1.4 portrait aspect ratio", 4, 0, 79, std::nullopt},
      {"1.3 width only", 3, 60, 0, std::nullopt},
      {"largest", 4, 255, 255, std::pair<int, int>(255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = decode(changed([&](Bytes& e) {
      e[19] = c.revision;
      e[21] = c.width;
      e[22] = c.height;
    }));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->imageSizeCm, c.expected);
  }
}

TEST(EdidIdentity, DescriptorText) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::string expected;
  };
  // Text ends at the first 0Ah or at the first byte outside 20h-7Eh. Trailing spaces are then
  // dropped while leading ones stay, and 00h padding ends the text like any other control byte.
  const Case cases[] = {
      {"ended by 0Ah, padded", ascii("DELL U2412M\n "), "DELL U2412M"},
      {"thirteen characters, no end", ascii("ABCDEFGHIJKLM"), "ABCDEFGHIJKLM"},
      {"trailing spaces dropped", ascii("AB  \n"), "AB"},
      {"padded with 20h, no end", ascii("SMILE56X     "), "SMILE56X"},
      {"only spaces", ascii(" \n"), ""},
      {"leading space kept", ascii(" A\n"), " A"},
      {"empty", ascii("\n"), ""},
      {"padded with 00h", {'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "AB"},
      {"Latin-1 byte ends it", {'A', 0xE9, 'B', '\n'}, "A"},
      {"high byte ends it", {'A', 0x80, 'B', '\n'}, "A"},
      {"7Eh, the last printable byte, kept", ascii("AB~\n"), "AB~"},
      {"7Eh as the thirteenth character", ascii("ABCDEFGHIJKL~"), "ABCDEFGHIJKL~"},
      {"DEL ends it", {'A', 0x7F, 'B', '\n'}, "A"},
      {"control byte ends it", {'A', 0x01, 'B', '\n'}, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = decode(changed([&](Bytes& e) {
      // The same data is written as a name (FCh) in slot 2 and as a serial text (FFh) in slot 3,
      // so both fields must follow one text rule. putDescriptor pads data shorter than 13 bytes
      // with 20h, so a case without 0Ah still ends in spaces.
      putDescriptor(e, 2, 0xFC, c.data);
      putDescriptor(e, 3, 0xFF, c.data);
    }));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->name, c.expected);
    EXPECT_EQ(id->serialText, c.expected);
  }
}

TEST(EdidIdentity, DescriptorsFoundInAnySlotFirstOfAKindCounts) {
  // All four base slots are overwritten, so no original text survives. Only the first FCh counts,
  // FEh text is neither a name nor a serial, and with no FFh left there is no serial text.
  const auto id = decode(changed([](Bytes& e) {
    putDescriptor(e, 0, 0xFC, ascii("FIRST\n"));
    putDescriptor(e, 1, 0xFC, ascii("SECOND\n"));
    putDescriptor(e, 2, 0x10, {});
    putDescriptor(e, 3, 0xFE, ascii("NOT A NAME\n"));
  }));
  ASSERT_TRUE(id);
  EXPECT_EQ(id->name, "FIRST");
  EXPECT_FALSE(id->serialText);
  // A display descriptor in the first slot leaves no preferred timing.
  EXPECT_FALSE(id->preferred);
}

TEST(EdidIdentity, TextFromACtaExtensionWhereTheBaseBlockHasNone) {
  for (const test::CtaShape& c : test::ctaExtensionShapes()) {
    SCOPED_TRACE(c.name);
    const auto id = decode(c.edid);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->serialText, c.serialText);
    EXPECT_EQ(id->name, c.productName);
    EXPECT_TRUE(id->checksumsValid);
  }
  // A cut extension block is not read: only whole blocks count.
  const auto cut = decode(test::prefix(test::ctaExtensionShapes()[0].edid, 250));
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->serialText);
}

TEST(EdidIdentity, PreferredTiming) {
  // 1920x1080i at 74.25 MHz, which edid-decode prints as 60.000000 Hz (fields per second).
  const auto& interlaced = test::kInterlacedTiming;
  // Slot 0 begins at offset 54, so the 18 copied bytes replace the base file's own 1680x1050
  // timing.
  const auto id = decode(
      changed([&](Bytes& e) { std::copy(interlaced.begin(), interlaced.end(), e.begin() + 54); }));
  ASSERT_TRUE(id);
  ASSERT_TRUE(id->preferred);
  EXPECT_EQ(id->preferred->width, 1920);
  EXPECT_EQ(id->preferred->height, 1080);
  EXPECT_TRUE(id->preferred->interlaced);
  EXPECT_NEAR(id->preferred->refreshHz, 60.0, 5e-7);

  // EDID 1.4's feature bit 1 clear: the first descriptor is still the preferred timing mode.
  const auto bitClear =
      decode(changed([](Bytes& e) { e[24] &= static_cast<std::uint8_t>(~0x02); }));
  ASSERT_TRUE(bitClear);
  ASSERT_TRUE(bitClear->preferred);
  EXPECT_EQ(bitClear->preferred->width, 1680);

  // Pixel clock 0: a display descriptor, not a timing.
  const auto noClock = decode(changed([](Bytes& e) {
    e[54] = 0;
    e[55] = 0;
  }));
  ASSERT_TRUE(noClock);
  EXPECT_FALSE(noClock->preferred);

  // Below 10 MHz: invalid data, not a timing. 10 MHz itself is a (slow) timing.
  for (const auto& [clock, isTiming] :
       {std::pair<int, bool>(999, false), std::pair<int, bool>(1000, true)}) {
    SCOPED_TRACE(clock);
    // The clock is little-endian in 10 kHz units: 999 is 9.99 MHz and 1000 exactly 10 MHz. The
    // init-capture copies the structured binding, which a lambda cannot capture by name before
    // C++20.
    const auto slow = decode(changed([clock = clock](Bytes& e) {
      e[54] = static_cast<std::uint8_t>(clock & 0xFF);
      e[55] = static_cast<std::uint8_t>(clock >> 8);
    }));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->preferred.has_value(), isTiming);
  }

  // A clock with zero totals gives sizes but no rate, never a division by zero.
  const auto noTotals =
      decode(changed([](Bytes& e) { std::fill(e.begin() + 56, e.begin() + 72, 0); }));
  ASSERT_TRUE(noTotals);
  ASSERT_TRUE(noTotals->preferred);
  EXPECT_EQ(noTotals->preferred->width, 0);
  EXPECT_EQ(noTotals->preferred->refreshHz, 0.0);
}

TEST(EdidIdentity, Checksums) {
  const Bytes two = test::realEdid("0256-a1dd6637ff89");
  struct Case {
    const char* name;
    Bytes edid;
    bool expected;
  };
  // Offset 20 lies in the base block and offset 200 in the extension (bytes 128-255). Flipping one
  // bit there without resetting checksums breaks that block's sum. A missing announced block still
  // counts as valid, but a partial trailing block does not, whether it is 72 bytes or one byte.
  const Case cases[] = {
      {"two good blocks", two, true},
      {"bad base block",
       [&] {
         Bytes e = two;
         e[20] ^= 1;
         return e;
       }(),
       false},
      {"bad extension block",
       [&] {
         Bytes e = two;
         e[200] ^= 1;
         return e;
       }(),
       false},
      {"fewer blocks than announced", test::prefix(two, 128), true},
      {"trailing partial block", test::prefix(two, 200), false},
      {"one byte over", test::concat(two, {0x00}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = decode(c.edid);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->checksumsValid, c.expected);
    // The count is the base block's announced value, so it stays 1 even when the extension is
    // missing or extra bytes follow.
    EXPECT_EQ(id->extensionBlocks, 1);
  }
}

}  // namespace
}  // namespace TAV
