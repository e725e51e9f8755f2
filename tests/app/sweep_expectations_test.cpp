// The fault sweep's own yardsticks: the reading of a dump back into records, what counts as a cut
// of an EDID source, which devices a failing call reaches, and the judging of whole runs against
// the machine's answers. A yardstick that accepts too much would let the sweep pass anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/sweep/dump_records.h"
#include "tests/app/sweep/sweep_expectations.h"

namespace TAV::test::sweep {
namespace {

// Each test piece is one fill value repeated, so pieces from different sources or positions never
// share bytes, and a mix-up shows as a byte mismatch.
Bytes filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// Concatenates the pieces in the order given: join of all of a source's pieces is the whole
// source, and join of some of them is a candidate cut.
Bytes join(const std::vector<Bytes>& pieces) {
  Bytes out;
  for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// Pins isCutOf. Only trailing pieces may go, and never part of a piece. piecesMaySkip allows any
// piece to go, but order is kept. piecesMayZero allows only an inner piece to be all zeros: the
// first may not, and a zero last piece such as a + zero fails because no later piece was read.
TEST(SweepExpectationsTest, ACutKeepsPiecesInOrderAndLeavesOutOnlyWhatTheSourceAllows) {
  const Bytes a = filled(128, 0xA1), b = filled(128, 0xB2), c = filled(100, 0xC3);
  const Bytes zero = filled(128, 0);
  // Aggregate order is kind, pieces, piecesMaySkip, piecesMayZero. The three sources differ only
  // in those two flags, so each case isolates one permission.
  const EdidSource plain{EdidSource::Kind::Registry, {a, b, c}, false, false};
  const EdidSource skipping{EdidSource::Kind::Wmi, {a, b, c}, true, false};
  const EdidSource zeroing{EdidSource::Kind::Override, {a, b, c}, false, true};
  // The source is held by reference; the three sources are locals that outlive the case array.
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

// Pins parseDump. CRLF and LF line ends are both read. A record's EDID is hex lines of 16
// upper-case bytes with a shorter last line, and an empty line is an empty EDID. Lower-case hex, a
// short line before a full one, a record with no EDID line, and empty text are all broken.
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
    // A dump is broken exactly when error is non-empty; the error is streamed so a wrong verdict
    // shows why.
    EXPECT_EQ(!dump.error.empty(), c.broken) << dump.error;
    // A broken dump's records and message are not judged, only that it was refused.
    if (c.broken) continue;
    // value_or("") lets an absent message match a case whose message is nullptr.
    EXPECT_EQ(dump.message.value_or(""), c.message != nullptr ? c.message : "");
    // ASSERT rather than EXPECT, so the loop below never indexes past a short record list.
    ASSERT_EQ(dump.records.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(dump.records[i].name, c.records[i].name);
      EXPECT_EQ(dump.records[i].edid, c.records[i].edid);
    }
  }
}

// Three devices: A with an override of two blocks over its registry EDID, B and C with their
// registry EDIDs, C with WMI's as well; a fourth, D, that no run keeps.
struct SmallMachine {
  // wc is C's registry block followed by another block, so WMI's EDID cut to its first piece
  // equals the registry's. That lets one dump stand for both a WMI cut and a WMI loss.
  Bytes a0 = filled(128, 0xA0), a1 = filled(128, 0xA1), ra = filled(128, 0xAF);
  Bytes b = filled(128, 0xB0), c = filled(128, 0xC0), wc = join({c, filled(128, 0xC1)});
  // Devices are in enumeration order A, B, D, C, with D listed but kept by no record. A's answer
  // is its two-block override, with the registry block ra as its fallback source. C's answer is
  // WMI's, whose pieces may skip. withoutLibrary is left empty.
  MachineAnswers answers{{"A", "B", "D", "C"},
                         {{"A",
                           join({a0, a1}),
                           {{EdidSource::Kind::Override, {a0, a1}, false, false},
                            {EdidSource::Kind::Registry, {ra}, false, false}}},
                          {"B", b, {{EdidSource::Kind::Registry, {b}, false, false}}},
                          {"C",
                           wc,
                           {{EdidSource::Kind::Registry, {c}, false, false},
                            {EdidSource::Kind::Wmi, {c, filled(128, 0xC1)}, true, false}}}},
                        {}};
};

// Only the records and the fault subject are set; everything else in the outcome keeps its
// default.
RunOutcome runShowing(const std::vector<DumpRecord>& records, const std::u16string& subject = u"",
                      bool wholeClass = false) {
  RunOutcome run;
  run.dump.records = records;
  run.faultSubject = {subject, wholeClass};
  return run;
}

// The case "b" reaching B shows the subject is matched to a device without regard to case. A
// whole-class member B reaches B and every device enumerated after it (D, C), but not A. A subject
// naming no device of the machine reaches none.
TEST(SweepExpectationsTest, AFailingCallReachesTheDevicesTheStandInSawItConcern) {
  const SmallMachine m;
  const std::u16string overrideOfA = u"A\\Device Parameters\\EDID_OVERRIDE";
  struct Case {
    const char* name;
    const char* function;
    std::u16string subject;
    bool wholeClass;
    // Device names are single letters, so membership is a find of the letter in this string.
    std::string reached;  // the devices' one-letter names
    const char* overrideOf;
    bool overrideMayGo;
  } cases[] = {
      {"no single device", "IWbemServices::ExecMethod", u"", false, "ABDC", "", false},
      {"a device's own set", "SetupDiOpenDevRegKey", u"b", false, "B", "", false},
      {"a member of the whole class", "SetupDiEnumDeviceInfo", u"B", true, "BDC", "", false},
      {"its registry EDID", "RegQueryValueExW", u"A\\Device Parameters\\EDID", false, "A", "",
       false},
      {"the opening of its override key", "RegOpenKeyExW", overrideOfA, false, "A", "A", true},
      {"the read of override block 0", "RegQueryValueExW", overrideOfA + u"\\0", false, "A", "A",
       true},
      {"the read of override block 1", "RegQueryValueExW", overrideOfA + u"\\1", false, "A", "A",
       false},
      {"the listing of the override", "RegEnumValueW", overrideOfA, false, "A", "A", false},
      {"a device the machine does not have", "RegQueryValueExW", u"E\\Device Parameters\\EDID",
       false, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reach reach = reachOf(c.function, {c.subject, c.wholeClass}, m.answers);
    // Every device is checked both ways, so reaching too many devices fails as well as reaching
    // too few.
    for (const std::string& device : m.answers.devices)
      EXPECT_EQ(reach.reaches(device), c.reached.find(device) != std::string::npos) << device;
    EXPECT_EQ(reach.overrideOf, c.overrideOf);
    EXPECT_EQ(reach.overrideMayGo, c.overrideMayGo);
  }
}

// The clean run must equal the answers exactly. A left-out device, a reordering, the unkept D, the
// registry EDID over A's override, and C's registry block (a cut of its WMI source) each fail.
TEST(SweepExpectationsTest, TheCleanRunMustShowEveryAnswerInOrder) {
  const SmallMachine m;
  struct Case {
    const char* name;
    std::vector<DumpRecord> records;
    bool passes;
  } cases[] = {
      {"the answers", {{"A", join({m.a0, m.a1})}, {"B", m.b}, {"C", m.wc}}, true},
      {"a device left out", {{"A", join({m.a0, m.a1})}, {"C", m.wc}}, false},
      {"out of order", {{"B", m.b}, {"A", join({m.a0, m.a1})}, {"C", m.wc}}, false},
      {"a device no answer keeps",
       {{"A", join({m.a0, m.a1})}, {"B", m.b}, {"D", {}}, {"C", m.wc}},
       false},
      {"the monitor's own EDID over the override", {{"A", m.ra}, {"B", m.b}, {"C", m.wc}}, false},
      {"a cut of a source", {{"A", join({m.a0, m.a1})}, {"B", m.b}, {"C", m.c}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkCleanRun(runShowing(c.records), m.answers).empty(), c.passes) << c.name;
  }
}

TEST(SweepExpectationsTest, AFaultChangesOnlyWhatItReaches) {
  const SmallMachine m;
  const Bytes whole = join({m.a0, m.a1});
  // The clean run is the answers themselves, so under a fault "byte for byte the clean run's"
  // means the machine's answer.
  const RunOutcome clean = runShowing({{"A", whole}, {"B", m.b}, {"C", m.wc}});
  // What the failing call concerned, as the stand-in notes it.
  const standin::CallSubject none{u"", false};
  const standin::CallSubject overrideOfA{u"A\\Device Parameters\\EDID_OVERRIDE", false};
  const standin::CallSubject block0OfA{u"A\\Device Parameters\\EDID_OVERRIDE\\0", false};
  const standin::CallSubject edidOfB{u"B\\Device Parameters\\EDID", false};
  const standin::CallSubject memberB{u"B", true};
  // What a run may dump.
  using Dump = std::vector<DumpRecord>;
  // Each dump changes one thing relative to the clean run; the cases pair it with a subject that
  // does or does not allow that change.
  const Dump overrideCut = {{"A", m.a0}, {"B", m.b}, {"C", m.wc}};
  const Dump overrideLost = {{"A", m.ra}, {"B", m.b}, {"C", m.wc}};
  const Dump overrideAndWmiLost = {{"A", m.ra}, {"B", m.b}, {"C", m.c}};
  const Dump wmiCut = {{"A", whole}, {"B", m.b}, {"C", m.c}};
  const Dump wmiEmpty = {{"A", whole}, {"B", m.b}, {"C", {}}};
  const Dump bEmpty = {{"A", whole}, {"B", {}}, {"C", m.wc}};
  const Dump withoutB = {{"A", whole}, {"C", m.wc}};
  const Dump withoutC = {{"A", whole}, {"B", m.b}};
  const Dump withoutA = {{"B", m.b}, {"C", m.wc}};
  const Dump onlyA = {{"A", whole}};
  // B carrying C's registry bytes: under any fault this fails, since a record may carry only a cut
  // of its own sources.
  const Dump bytesOfC = {{"A", whole}, {"B", m.c}, {"C", m.wc}};
  struct Case {
    const char* name;
    const char* function;
    const standin::CallSubject& subject;
    const Dump& records;
    bool passes;
  } cases[] = {
      {"the listing of its own override cuts it", "RegEnumValueW", overrideOfA, overrideCut, true},
      {"the listing of its own override loses it", "RegEnumValueW", overrideOfA, overrideLost,
       false},
      {"the read of block 0 loses it", "RegQueryValueExW", block0OfA, overrideLost, true},
      {"a read of another device cuts the override", "RegQueryValueExW", edidOfB, overrideCut,
       false},
      {"a read of its registry EDID loses the device", "RegQueryValueExW", edidOfB, withoutB, true},
      {"a read of another device loses this one", "RegQueryValueExW", edidOfB, withoutC, false},
      {"a read of another device cuts this one", "RegQueryValueExW", edidOfB, wmiCut, false},
      {"a class member loses itself and those after", "SetupDiEnumDeviceInfo", memberB, onlyA,
       true},
      {"a class member loses one before it", "SetupDiEnumDeviceInfo", memberB, withoutA, false},
      {"a call that drops nothing loses a device", "RegEnumValueW", overrideOfA, withoutC, false},
      {"a WMI fault cuts WMI's EDID", "IWbemServices::ExecMethod", none, wmiCut, true},
      {"a WMI fault changes an override", "IWbemServices::ExecMethod", none, overrideAndWmiLost,
       false},
      {"a WMI fault empties a record whose registry EDID it cannot reach",
       "IWbemServices::ExecMethod", none, wmiEmpty, false},
      {"a read of its registry EDID empties a record without WMI's", "RegQueryValueExW", edidOfB,
       bEmpty, true},
      {"bytes of another device", "IWbemServices::ExecMethod", none, bytesOfC, false},
  };
  for (const Case& c : cases) {
    // The fault fails with the code factsOf records for that function, so the run is judged as if
    // that call had really failed.
    const Fault fault{c.function, Origin::Platform, 1, factsOf({c.function}).failure};
    // The subject goes into the run's faultSubject, which checkFaultRun reads to work out the
    // reach of the failing call.
    const RunOutcome run = runShowing(c.records, c.subject.path, c.subject.wholeClass);
    const std::vector<std::string> problems = checkFaultRun(clean, run, fault, m.answers);
    // The first problem is printed with the case name, so an unexpected rejection says which rule
    // it broke.
    EXPECT_EQ(problems.empty(), c.passes) << c.name << (problems.empty() ? "" : ": " + problems[0]);
  }
}

}  // namespace
}  // namespace TAV::test::sweep
