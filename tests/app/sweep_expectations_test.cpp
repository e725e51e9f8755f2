// The fault sweep's own yardsticks: the reading of a dump back into records, and what counts as
// a cut of an EDID source. A yardstick that accepts too much would let the sweep pass anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/sweep/dump_records.h"
#include "tests/app/sweep/sweep_expectations.h"

namespace TAV::test::sweep {
namespace {

Bytes filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

Bytes join(const std::vector<Bytes>& pieces) {
  Bytes out;
  for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

TEST(SweepExpectationsTest, ACutKeepsPiecesInOrderAndLeavesOutOnlyWhatTheSourceAllows) {
  const Bytes a = filled(128, 0xA1), b = filled(128, 0xB2), c = filled(100, 0xC3);
  const Bytes zero = filled(128, 0);
  const EdidSource plain{EdidSource::Kind::Registry, {a, b, c}, false, false};
  const EdidSource skipping{EdidSource::Kind::Wmi, {a, b, c}, true, false};
  const EdidSource zeroing{EdidSource::Kind::Override, {a, b, c}, false, true};
  struct Case {
    const char* name;
    const EdidSource& source;
    Bytes edid;
    bool cut;
  } cases[] = {
      {"whole", plain, join({a, b, c}), true},
      {"nothing", plain, {}, true},
      {"the last piece gone", plain, join({a, b}), true},
      {"a piece cut inside", plain, join({a, Bytes(b.begin(), b.begin() + 10)}), false},
      {"an inner piece gone", plain, join({a, c}), false},
      {"an inner piece gone where pieces may skip", skipping, join({a, c}), true},
      {"the first piece gone where pieces may skip", skipping, join({b, c}), true},
      {"out of order", skipping, join({b, a}), false},
      {"an inner piece zero", plain, join({a, zero, c}), false},
      {"an inner piece zero where pieces may be zero", zeroing, join({a, zero, c}), true},
      {"the last piece zero", zeroing, join({a, zero}), false},
      {"the first piece zero", zeroing, join({zero, b}), false},
      {"a byte more", plain, join({a, b, c, filled(1, 0)}), false},
      {"foreign bytes", skipping, filled(128, 0x77), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isCutOf(c.edid, c.source), c.cut) << c.name;
}

TEST(SweepExpectationsTest, ADumpReadsBackAsRecordsOrItsMessage) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<DumpRecord> records;
    const char* message;
    bool broken;
  } cases[] = {
      {"two records, one without EDID",
       "A:\r\n00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\nFF\r\nB:\r\n\r\n",
       {{"A", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF}}, {"B", {}}},
       nullptr,
       false},
      {"the failure message", "Failed to load displays.\n", {}, "Failed to load displays.", false},
      {"nothing found", "No displays found.\n", {}, "No displays found.", false},
      {"lower-case hex", "A:\nff\n", {}, nullptr, true},
      {"a short line before a full one", "A:\nFF\n00 01\n", {}, nullptr, true},
      {"no EDID line", "A:\nB:\n\n", {}, nullptr, true},
      {"empty", "", {}, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedDump dump = parseDump(c.text);
    EXPECT_EQ(!dump.error.empty(), c.broken) << dump.error;
    if (c.broken) continue;
    EXPECT_EQ(dump.message.value_or(""), c.message != nullptr ? c.message : "");
    ASSERT_EQ(dump.records.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(dump.records[i].name, c.records[i].name);
      EXPECT_EQ(dump.records[i].edid, c.records[i].edid);
    }
  }
}

}  // namespace
}  // namespace TAV::test::sweep
