// The dump-file reader: every real EDID read back from a dump rendered independently (od), the
// layouts edid-dump writes, and a table of files that are not such dumps with the line and the
// fault each must be reported with.
#include <gtest/gtest.h>

#include <string>

#include "report/dump_file.h"
#include "tests/support/test_data.h"

namespace TAV {
namespace {

std::string crlf(const std::string& lf) {
  std::string out;
  for (const char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(DumpFile, ReadsEveryRealEdidBackFromAnIndependentRendering) {
  std::string lf;
  for (const std::string& name : test::realEdidNames()) {
    lf += "DISPLAY\\" + name + "\\1:\n" + test::independentHex(name);
  }
  for (const std::string& bytes : {lf, crlf(lf)}) {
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

TEST(DumpFile, TellsTheTwoMessageDumps) {
  EXPECT_EQ(readDump("a", "Failed to load displays.\r\n").status, DumpStatus::FailedToLoadDisplays);
  EXPECT_EQ(readDump("a", "No displays found.\n").status, DumpStatus::NoDisplaysFound);
  EXPECT_TRUE(readDump("a", "No displays found.\n").monitors.empty());
}

struct Layout {
  const char* name;
  std::string bytes;
  std::vector<std::pair<std::string, std::size_t>> records;  // instance ID (UTF-8), EDID size
};

TEST(DumpFile, ReadsTheLayoutsEdidDumpWrites) {
  const std::string line16 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
  const Layout layouts[] = {
      {"no EDID", "A:\n\n", {{"A", 0}}},
      {"no EDID between two", "A:\n01 02\nB:\n\nC:\nFF\n", {{"A", 2}, {"B", 0}, {"C", 1}}},
      {"exactly 16 bytes, then an ID", "A:\n" + line16 + "B:\n\n", {{"A", 16}, {"B", 0}}},
      {"32 bytes at the end", "A:\n" + line16 + line16, {{"A", 32}}},
      {"lower-case hex", "A:\nab cd ef\n", {{"A", 3}}},
      {"CR LF and LF mixed", "A:\r\n01\nB:\n\r\n", {{"A", 1}, {"B", 0}}},
      {"colons inside an ID", "A:B:\n\n", {{"A:B", 0}}},
      {"an ID of Latin-1 bytes", "Caf\xE9:\n\n", {{"Caf\xC3\xA9", 0}}},
      {"a message text as an ID", "No displays found.:\n\n", {{"No displays found.", 0}}},
  };
  for (const Layout& layout : layouts) {
    const DumpFile dump = readDump("x.txt", layout.bytes);
    ASSERT_EQ(dump.status, DumpStatus::Ok) << layout.name << ": " << dump.error;
    ASSERT_EQ(dump.monitors.size(), layout.records.size()) << layout.name;
    for (std::size_t i = 0; i < layout.records.size(); ++i) {
      EXPECT_EQ(dump.monitors[i].instanceId, layout.records[i].first) << layout.name;
      EXPECT_EQ(dump.monitors[i].edid.size(), layout.records[i].second) << layout.name;
      // Short made-up bytes are no EDID: listed, with no identity.
      EXPECT_FALSE(dump.monitors[i].identity.has_value()) << layout.name;
    }
  }
}

struct Fault {
  const char* name;
  std::string bytes;
  std::string error;
  std::size_t recordsBefore;  // the records read whole before the faulty line
};

TEST(DumpFile, NamesTheLineAndTheFaultOfFilesThatAreNoDump) {
  const std::string line16 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
  const Fault faults[] = {
      {"empty", "", "line 1: the file is empty", 0},
      {"a bad hex digit", "A:\n00 FG\n", "line 2: 'G' at column 5 is not a hex digit", 0},
      {"an odd number of digits", "A:\n00 1\n",
       "line 2: an odd number of hex digits: a lone digit at column 4", 0},
      {"three digits in a row", "A:\n001 22\n",
       "line 2: bytes are two hex digits one space apart; column 3 breaks this", 0},
      {"two spaces", "A:\n00  11\n", "line 2: ' ' at column 4 is not a hex digit", 0},
      {"a trailing space", "A:\n00 \n",
       "line 2: bytes are two hex digits one space apart; column 3 breaks this", 0},
      {"a leading space", "A:\n 00\n", "line 2: ' ' at column 1 is not a hex digit", 0},
      {"17 bytes on a line", "A:\n" + line16.substr(0, 47) + " 10\n",
       "line 2: more than 16 bytes on one line", 0},
      {"hex before any ID", "00 11\nA:\n\n",
       "line 1: hex or text before any instance ID line (one ending in ':')", 0},
      {"hex after a short line", "A:\n00\n11\n",
       "line 3: hex after the record's last EDID line (a line of fewer than 16 bytes ends it)", 1},
      {"an ID where the EDID was due", "A:\nB:\n\n",
       "line 2: an instance ID where the EDID of the record on line 1 was due (an empty line "
       "when it has none)",
       0},
      {"an empty line after 16 bytes", "A:\n" + line16 + "\n",
       "line 3: an empty line that is not a record's only EDID line", 0},
      {"two empty lines", "A:\n\n\n", "line 3: an empty line that is not a record's only EDID line",
       1},
      {"cut off inside a line", "A:\n00\nB:\n00 1", "line 4: no line end: the file is cut off", 1},
      {"cut off after an ID", "A:\n\nB:\n",
       "line 3: an instance ID with no EDID line after it: the file is cut off", 1},
      {"cut off: no line end at all", "No displays found.",
       "line 1: no line end: the file is cut off", 0},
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
      {"a message among records", "A:\n\nNo displays found.\n",
       "line 3: hex after the record's last EDID line (a line of fewer than 16 bytes ends it)", 1},
      {"UTF-8 text",
       "Gr\xC3\xBC\xC3\x9F"
       "e\n",
       "line 1: hex or text before any instance ID line (one ending in ':')", 0},
      {"UTF-8 text as EDID", "A:\nGr\xC3\xBC\n", "line 2: 'G' at column 1 is not a hex digit", 0},
      {"a byte past ASCII as EDID", "A:\n0\xC3\n",
       "line 2: byte 0xC3 at column 2 is not a hex digit", 0},
  };
  for (const Fault& fault : faults) {
    const DumpFile dump = readDump("bad.txt", fault.bytes);
    EXPECT_EQ(dump.name, "bad.txt") << fault.name;
    EXPECT_EQ(dump.status, DumpStatus::Malformed) << fault.name;
    EXPECT_EQ(dump.error, fault.error) << fault.name;
    EXPECT_EQ(dump.monitors.size(), fault.recordsBefore) << fault.name;
  }
}

TEST(DumpFile, DecodesARecordOnceWhenRead) {
  const std::string name = "0256-20c8b09a8305";
  const DumpFile dump = readDump("a", "DISPLAY\\GSM5A3A\\1:\n" + test::independentHex(name));
  ASSERT_EQ(dump.monitors.size(), 1u);
  ASSERT_TRUE(dump.monitors[0].identity.has_value());
  EXPECT_EQ(dump.monitors[0].identity->manufacturer, "GSM");
  EXPECT_EQ(dump.monitors[0].identity->productCode, 0x5A3A);
}

TEST(DumpFile, KeepsAnUnreadableFilesReason) {
  const DumpFile dump = unreadableDump("gone.txt", "No such file or directory");
  EXPECT_EQ(dump.status, DumpStatus::Unreadable);
  EXPECT_EQ(dump.error, "No such file or directory");
  EXPECT_STREQ(statusName(dump.status), "unreadable");
}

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
  for (const auto& c : cases) {
    EXPECT_EQ(computerName(c.file), c.computer) << c.file;
    EXPECT_EQ(readDump(c.file, "No displays found.\n").computer, c.computer) << c.file;
    EXPECT_EQ(unreadableDump(c.file, "gone").computer, c.computer) << c.file;
  }
}

}  // namespace
}  // namespace TAV
