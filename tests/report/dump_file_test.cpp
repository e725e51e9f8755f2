// The dump-file reader: every real EDID read back from a dump rendered independently (od), the
// layouts edid-dump writes, and a table of files that are not such dumps with the line and the
// fault each must be reported with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/dump_file.h"
#include "tests/support/test_data.h"

namespace TAV {
namespace {

// Every real EDID goes into one dump, each under its own instance ID line and rendered by
// test::independentHex. Each record must come back in order with its bytes and a decoded identity.
TEST(DumpFile, ReadsEveryRealEdidBackFromAnIndependentRendering) {
  std::string lf;
  for (const std::string& name : test::realEdidNames()) {
    lf += "DISPLAY\\" + name + "\\1:\n" + test::independentHex(name);
  }
  // The same content is read once with LF and once with CR LF line ends.
  for (const std::string& bytes : {lf, test::crlf(lf)}) {
    const DumpFile dump = readDump("real.txt", bytes);
    ASSERT_EQ(dump.status, DumpStatus::Ok) << dump.error;
    ASSERT_EQ(dump.monitors.size(), test::realEdidNames().size());
    for (std::size_t i = 0; i < dump.monitors.size(); ++i) {
      const std::string& name = test::realEdidNames()[i];
      EXPECT_EQ(dump.monitors[i].instanceId, "DISPLAY\\" + name + "\\1");
      EXPECT_EQ(dump.monitors[i].edid, test::realEdid(name)) << name;
      EXPECT_TRUE(dump.monitors[i].identity.has_value()) << name;
    }
  }
}

// A message line is recognized with or without a line end, and with trailing blanks or blank lines
// after it. It yields its status and no monitors.
TEST(DumpFile, TellsTheTwoMessageDumps) {
  const struct {
    const char* bytes;
    DumpStatus status;
  } cases[] = {
      {"Failed to load displays.\r\n", DumpStatus::FailedToLoadDisplays},
      {"No displays found.\n", DumpStatus::NoDisplaysFound},
      {"No displays found.", DumpStatus::NoDisplaysFound},
      {"No displays found. \t\r\n\r\n  \n", DumpStatus::NoDisplaysFound},
  };
  for (const auto& c : cases) {
    const DumpFile dump = readDump("a", c.bytes);
    EXPECT_EQ(dump.status, c.status) << c.bytes << dump.error;
    EXPECT_TRUE(dump.monitors.empty()) << c.bytes;
  }
}

// One well-formed dump and the records it must read as, in file order.
struct Layout {
  const char* name;
  std::string bytes;
  std::vector<std::pair<std::string, Bytes>> records;  // instance ID (UTF-8), EDID
};

// Bytes 0 to 15 repeat, matching line16's digits, so counting(32) is exactly two copies of line16.
Bytes counting(std::size_t n) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i % 16);
  return bytes;
}

// An ID line ends in ':'. Only the last colon is dropped, so "A:B:" reads as "A:B". Hex lines of
// up to 16 bytes follow. A line of fewer than 16 bytes ends the record, and an empty line is how a
// record with no EDID ends. After a full 16-byte line, the next line may be more hex or the next
// ID. Latin-1 bytes in an ID come out as UTF-8, so 0xE9 becomes C3 A9.
TEST(DumpFile, ReadsTheLayoutsEdidDumpWritesAndThoseEditorsLeave) {
  // Sixteen pairs of digits with 15 spaces between them make 47 characters before the newline.
  // substr(0, 47) therefore drops only the line end.
  const std::string line16 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
  const Layout layouts[] = {
      {"no EDID", "A:\n\n", {{"A", {}}}},
      {"no EDID between two",
       "A:\n01 02\nB:\n\nC:\nFF\n",
       {{"A", {1, 2}}, {"B", {}}, {"C", {255}}}},
      {"exactly 16 bytes, then an ID",
       "A:\n" + line16 + "B:\n\n",
       {{"A", counting(16)}, {"B", {}}}},
      {"32 bytes at the end", "A:\n" + line16 + line16, {{"A", counting(32)}}},
      {"lower-case hex", "A:\nab cd ef 0a\n", {{"A", {0xAB, 0xCD, 0xEF, 0x0A}}}},
      {"mixed-case hex", "A:\naB Cd\n", {{"A", {0xAB, 0xCD}}}},
      {"CR LF and LF mixed", "A:\r\n01\nB:\n\r\n", {{"A", {1}}, {"B", {}}}},
      {"colons inside an ID", "A:B:\n\n", {{"A:B", {}}}},
      {"an ID of Latin-1 bytes", "Caf\xE9:\n\n", {{"Caf\xC3\xA9", {}}}},
      {"a message text as an ID", "No displays found.:\n\n", {{"No displays found.", {}}}},
      // What editors and copying leave behind.
      {"no line end after the last hex line",
       "A:\n" + line16 + "00 01",
       {{"A", test::concat(counting(16), {0, 1})}}},
      {"no line end after 16 bytes", "A:\n" + line16.substr(0, 47), {{"A", counting(16)}}},
      {"no line end after an empty EDID line", "A:\n01\nB:\n ", {{"A", {1}}, {"B", {}}}},
      {"spaces and tabs at line ends", "A: \t\r\n01 02 \r\nB:\t\n\n", {{"A", {1, 2}}, {"B", {}}}},
      {"a blank EDID line", "A:\n \t \r\nB:\n02\n", {{"A", {}}, {"B", {2}}}},
      {"blank lines after the last EDID line", "A:\n01\n\n \r\n\t\n", {{"A", {1}}}},
      {"blank lines after 16 bytes", "A:\n" + line16 + "\r\n\r\n", {{"A", counting(16)}}},
      {"blank lines after an empty EDID line", "A:\n\n\n\n", {{"A", {}}}},
  };
  // ASSERT on the count keeps the index loop below from running past the read monitors.
  for (const Layout& layout : layouts) {
    const DumpFile dump = readDump("x.txt", layout.bytes);
    ASSERT_EQ(dump.status, DumpStatus::Ok) << layout.name << ": " << dump.error;
    ASSERT_EQ(dump.monitors.size(), layout.records.size()) << layout.name;
    for (std::size_t i = 0; i < layout.records.size(); ++i) {
      EXPECT_EQ(dump.monitors[i].instanceId, layout.records[i].first) << layout.name;
      EXPECT_EQ(dump.monitors[i].edid, layout.records[i].second) << layout.name;
      // Short made-up bytes are no EDID: listed, with no identity.
      EXPECT_FALSE(dump.monitors[i].identity.has_value()) << layout.name;
    }
  }
}

// `text` as UTF-16 units, little- or big-endian, after a byte order mark when asked.
std::string utf16(const std::u16string& text, bool bigEndian, bool mark) {
  std::string out;
  // Each unit is written as two bytes, high byte first only for big-endian. The 0xFEFF mark
  // therefore comes out as FE FF big-endian and FF FE little-endian.
  const auto put = [&](char16_t unit) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  if (mark) put(0xFEFF);
  for (const char16_t unit : text) put(unit);
  return out;
}

// The four encodings of one dump must read as the same records as the plain Latin-1 bytes. In the
// UTF-8 and UTF-16 forms, é arrives already encoded.
TEST(DumpFile, ReadsTheSameDumpUnderAByteOrderMark) {
  // One dump as edid-dump writes it (Latin-1 bytes, CR LF) and as PowerShell and editors save it.
  const std::string hex = test::crlf(test::independentHex("0256-a1dd6637ff89"));
  const std::string asWritten = "DISPLAY\\Caf\xE9\\1:\r\n" + hex + "B:\r\n\r\n";
  // The hex text is ASCII, so widening each byte gives the same text as UTF-16 units.
  const std::u16string hex16(hex.begin(), hex.end());
  const std::u16string text16 = u"DISPLAY\\Caf\u00E9\\1:\r\n" + hex16 + u"B:\r\n\r\n";
  const struct {
    const char* name;
    std::string bytes;
  } encodings[] = {
      {"no mark", asWritten},
      {"UTF-8",
       "\xEF\xBB\xBF"
       "DISPLAY\\Caf\xC3\xA9\\1:\r\n" +
           hex + "B:\r\n\r\n"},
      {"UTF-16 LE", utf16(text16, false, true)},
      {"UTF-16 BE", utf16(text16, true, true)},
  };
  // The plain bytes give the reference records. Its first ID already shows é converted to UTF-8.
  const DumpFile expected = readDump("x.txt", asWritten);
  ASSERT_EQ(expected.monitors.size(), 2u);
  EXPECT_EQ(expected.monitors[0].instanceId, "DISPLAY\\Caf\xC3\xA9\\1");
  for (const auto& encoding : encodings) {
    const DumpFile dump = readDump("x.txt", encoding.bytes);
    ASSERT_EQ(dump.status, DumpStatus::Ok) << encoding.name << ": " << dump.error;
    ASSERT_EQ(dump.monitors.size(), 2u) << encoding.name;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(dump.monitors[i].instanceId, expected.monitors[i].instanceId) << encoding.name;
      EXPECT_EQ(dump.monitors[i].edid, expected.monitors[i].edid) << encoding.name;
    }
    EXPECT_TRUE(dump.monitors[0].identity.has_value()) << encoding.name;
  }
  // Beyond Latin-1: a character outside the BMP, a surrogate pair in UTF-16.
  const DumpFile wide = readDump("x.txt", utf16(u"A\U0001F5B5:\n\n", false, true));
  ASSERT_EQ(wide.status, DumpStatus::Ok) << wide.error;
  EXPECT_EQ(wide.monitors.at(0).instanceId, "A\xF0\x9F\x96\xB5");
}

struct Fault {
  const char* name;
  std::string bytes;
  std::string error;
  std::size_t recordsBefore;  // the records read whole before the faulty line
};

// Each input must read as Malformed and keep the file's name. The error must match exactly, with a
// 1-based line and column. The records read whole before the fault are kept.
TEST(DumpFile, NamesTheLineAndTheFaultOfFilesThatAreNoDump) {
  const std::string line16 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
  const Fault faults[] = {
      {"empty", "", "line 1: the file is empty", 0},
      {"only blank lines", "\r\n \n\t", "line 1: the file holds only blank lines", 0},
      {"a bad hex digit", "A:\n00 FG\n", "line 2: 'G' at column 5 is not a hex digit", 0},
      {"an odd number of digits", "A:\n00 1\n",
       "line 2: an odd number of hex digits: a lone digit at column 4", 0},
      {"three digits in a row", "A:\n001 22\n",
       "line 2: bytes are two hex digits one space apart; column 3 breaks this", 0},
      {"two spaces", "A:\n00  11\n", "line 2: ' ' at column 4 is not a hex digit", 0},
      {"a leading space", "A:\n 00\n", "line 2: ' ' at column 1 is not a hex digit", 0},
      {"17 bytes on a line", "A:\n" + line16.substr(0, 47) + " 10\n",
       "line 2: more than 16 bytes on one line", 0},
      {"hex before any ID", "00 11\nA:\n\n",
       "line 1: hex or text before any instance ID line (one ending in ':')", 0},
      {"a blank line before any ID", "\nA:\n\n",
       "line 1: an empty line that is not a record's only EDID line", 0},
      {"hex after a short line", "A:\n00\n11\n",
       "line 3: hex after the record's last EDID line (a line of fewer than 16 bytes ends it)", 1},
      {"text after a short line", "A:\n00\nDISPLAY\\B\n",
       "line 3: text after the record's last EDID line, where an instance ID line (one ending in "
       "':') or the end of the file was due",
       1},
      {"an ID where the EDID was due", "A:\nB:\n\n",
       "line 2: an instance ID where the EDID of the record on line 1 was due (an empty line "
       "when it has none)",
       0},
      {"an empty line between records", "A:\n" + line16 + "\nB:\n\n",
       "line 3: an empty line that is not a record's only EDID line", 0},
      {"two empty lines between records", "A:\n\n\nB:\n\n",
       "line 3: an empty line that is not a record's only EDID line", 1},
      {"cut off inside a hex pair", "A:\n00\nB:\n00 1",
       "line 4: an odd number of hex digits: a lone digit at column 4 (the file ends inside this "
       "line: cut off?)",
       1},
      {"cut off inside an ID line", "A:\n00\nDISPLAY\\B",
       "line 3: text after the record's last EDID line, where an instance ID line (one ending in "
       "':') or the end of the file was due (the file ends inside this line: cut off?)",
       1},
      {"cut off after an ID", "A:\n\nB:\n",
       "line 3: an instance ID with no EDID line after it: the file is cut off", 1},
      {"an ID line at the very end",
       "A:\n\nB:", "line 3: an instance ID with no EDID line after it: the file is cut off", 1},
      {"a NUL byte", std::string("A:\n00\nB\0:\n\n", 11),
       "line 3: byte 0x00 at column 2: not a text line", 1},
      {"a lone CR inside a line", "A:\n00\rFF\n", "line 2: byte 0x0D at column 3: not a text line",
       0},
      {"a tab", "A:\n00\t11\n", "line 2: byte 0x09 at column 3: not a text line", 0},
      {"binary bytes",
       "\x7F"
       "ELF\x01\x01\n",
       "line 1: byte 0x7F at column 1: not a text line", 0},
      {"a line after the message", "No displays found.\nA:\n\n",
       "line 2: a line after the message line", 0},
      {"a line after the message and blank lines", "No displays found.\r\n\r\nA:\r\n\r\n",
       "line 3: a line after the message line", 0},
      {"a message after records", "A:\n\nNo displays found.\n",
       "line 3: the message \"No displays found.\" after records: a dump holds it alone, in place "
       "of records",
       1},
      {"a message where the EDID was due", "A:\nFailed to load displays.\n",
       "line 2: the message \"Failed to load displays.\" after records: a dump holds it alone, in "
       "place of records",
       0},
      {"UTF-8 text",
       "Gr\xC3\xBC\xC3\x9F"
       "e\n",
       "line 1: hex or text before any instance ID line (one ending in ':')", 0},
      {"UTF-8 text as EDID", "A:\nGr\xC3\xBC\n", "line 2: 'G' at column 1 is not a hex digit", 0},
      {"a byte past ASCII as EDID", "A:\n0\xC3\n",
       "line 2: byte 0xC3 at column 2 is not a hex digit", 0},
      // Encodings: what a byte order mark announces must hold; a file that seems to be in
      // another encoding says so.
      {"UTF-8 mark, Latin-1 byte",
       "\xEF\xBB\xBF"
       "A:\n\nCaf\xE9:\n\n",
       "line 3: byte 0xE9 at column 4 is not UTF-8, which the file's byte order mark announces", 1},
      {"UTF-8 mark, overlong form",
       "\xEF\xBB\xBF"
       "A\xC0\xAF:\n\n",
       "line 1: byte 0xC0 at column 2 is not UTF-8, which the file's byte order mark announces", 0},
      {"UTF-16 mark, lone surrogate", utf16(u"A:\r\n\r\nB\xD800:\r\n\r\n", false, true),
       "line 3: UTF-16 unit 0xD800 at column 2 is half of a surrogate pair: not UTF-16 text", 1},
      {"UTF-16 mark, swapped pair", utf16(u"A:\n\nB\xDC00\xD800:\n\n", true, true),
       "line 3: UTF-16 unit 0xDC00 at column 2 is half of a surrogate pair: not UTF-16 text", 1},
      {"UTF-16 mark, odd length", utf16(u"A:\n\nB:\n\n", false, true) + "\n",
       "line 5: the file ends inside a UTF-16 unit (an odd number of bytes): cut off?", 2},
      {"UTF-32 mark", std::string("\xFF\xFE\0\0A\0\0\0", 8),
       "line 1: a UTF-32 byte order mark: save the file as UTF-8 or UTF-16", 0},
      {"UTF-16 LE without a mark", utf16(u"DISPLAY\\A:\r\n\r\n", false, false),
       "line 1: byte 0x00 at column 2: not a text line (UTF-16 without a byte order mark?)", 0},
      {"UTF-16 BE without a mark", utf16(u"DISPLAY\\A:\r\n\r\n", true, false),
       "line 1: byte 0x00 at column 1: not a text line (UTF-16 without a byte order mark?)", 0},
  };
  // Every fault is checked in the same four ways, and the fault's name is streamed on each
  // failure.
  for (const Fault& fault : faults) {
    const DumpFile dump = readDump("bad.txt", fault.bytes);
    EXPECT_EQ(dump.name, "bad.txt") << fault.name;
    EXPECT_EQ(dump.status, DumpStatus::Malformed) << fault.name;
    EXPECT_EQ(dump.error, fault.error) << fault.name;
    EXPECT_EQ(dump.monitors.size(), fault.recordsBefore) << fault.name;
  }
}

// The manufacturer and product code come from the dump's hex through the monitor's identity, not
// from the instance ID line.
TEST(DumpFile, DecodesARecordOnceWhenRead) {
  const std::string name = "0256-20c8b09a8305";
  const DumpFile dump = readDump("a", "DISPLAY\\GSM5A3A\\1:\n" + test::independentHex(name));
  ASSERT_EQ(dump.monitors.size(), 1u);
  ASSERT_TRUE(dump.monitors[0].identity.has_value());
  EXPECT_EQ(dump.monitors[0].identity->manufacturer, "GSM");
  EXPECT_EQ(dump.monitors[0].identity->productCode, 0x5A3A);
}

// The reason is kept word for word as the error, and statusName gives the status its lower-case
// name.
TEST(DumpFile, KeepsAnUnreadableFilesReason) {
  const DumpFile dump = unreadableDump("gone.txt", "No such file or directory");
  EXPECT_EQ(dump.status, DumpStatus::Unreadable);
  EXPECT_EQ(dump.error, "No such file or directory");
  EXPECT_STREQ(statusName(dump.status), "unreadable");
}

// The computer is the base name with ".txt" removed in any case, after either kind of separator.
// Any other extension stays, and ".txt" alone is kept whole. "-" becomes "stdin".
TEST(DumpFile, NamesItsComputerAsCollectCmdNamesTheFiles) {
  const struct {
    const char* file;
    const char* computer;
  } cases[] = {
      {"PC-0042.txt", "PC-0042"},
      {"dumps/pc7.TXT", "pc7"},
      {"C:\\share\\Edid\\HOST.Txt", "HOST"},
      {"dumps/pc7.txt.bak", "pc7.txt.bak"},
      {"notes", "notes"},
      {".txt", ".txt"},
      {"-", "stdin"},
  };
  // The name must come out the same from computerName, a read message dump and an unreadable dump.
  for (const auto& c : cases) {
    EXPECT_EQ(computerName(c.file), c.computer) << c.file;
    EXPECT_EQ(readDump(c.file, "No displays found.\n").computer, c.computer) << c.file;
    EXPECT_EQ(unreadableDump(c.file, "gone").computer, c.computer) << c.file;
  }
}

}  // namespace
}  // namespace TAV
