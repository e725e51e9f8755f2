// The .bin files: names safe on Windows and Linux, records that come to the same name kept apart,
// files already there left alone unless replacing is asked for.
#include <gtest/gtest.h>

#include <filesystem>

#include "report/bin_view.h"
#include "tests/report/scratch_folder.h"
#include "tests/support/test_data.h"

namespace TAV {
namespace {

// A stem is the dump's base name with a ".txt" extension dropped in any case, then "_", then the
// ID. In the ID, each of <>:"/\|?*, tab and 0x7F becomes '_'. "-" stands for stdin, and other
// extensions such as ".log" stay. When the part before the first dot is a Windows device name, an
// underscore is put in front. "CON_A" needs none, because "CON_A" itself is that part. "com10.a"
// needs none, because only single-digit COM and LPT names count. "lpt9 .a" still gets one despite
// its space.
TEST(BinFiles, NamesAreSafeOnBothSystems) {
  const struct {
    const char* dump;
    const char* id;
    const char* stem;
  } cases[] = {
      {"pc1.txt", "DISPLAY\\DEL4184\\5&2A0E5F1&0&UID4352",
       "pc1_DISPLAY_DEL4184_5&2A0E5F1&0&UID4352"},
      {"dumps/PC1.TXT", "A", "PC1_A"},
      {"C:\\dumps\\pc1.txt", "A", "pc1_A"},
      {"-", "A", "stdin_A"},
      {"pc1.log", "A", "pc1.log_A"},
      {"a.txt", "x<>:\"/\\|?*y", "a_x_________y"},
      {"a.txt", "tab\there\x7F", "a_tab_here_"},
      // A device name of Windows is the part before the first dot: "CON_A" is none, "CON.x_A" is.
      {"CON.txt", "A", "CON_A"},
      {"CON.x.txt", "A", "_CON.x_A"},
      {"x/nul.2024.txt", "A", "_nul.2024_A"},
      {"Aux.txt.txt", "A", "_Aux.txt_A"},
      {"COM1.a", ".", "_COM1.a_."},
      {"COM0.x.txt", "A", "_COM0.x_A"},
      {"lpt0.a", "", "_lpt0.a_"},
      {"lpt9 .a", "", "_lpt9 .a_"},
      {"com\xC2\xB9.a", "", "_com\xC2\xB9.a_"},
      {"conout$.a", "", "_conout$.a_"},
      {"prn", ".x", "prn_.x"},
      {"com10.a", "", "com10.a_"},
      {"grüße.txt", "é", "grüße_é"},
  };
  // The dump and ID are streamed on failure because many cases share one assertion.
  for (const auto& c : cases) EXPECT_EQ(binFileStem(c.dump, c.id), c.stem) << c.dump << " " << c.id;
}

// "p_" plus 100 two-byte characters is 202 bytes. The checks allow a length of 119 or 120, an even
// length and a final byte of \xA9. Together these leave only 120, a cut between two whole
// characters.
TEST(BinFiles, LongNamesAreCutAtACharacterBoundary) {
  std::string id;
  for (int i = 0; i < 100; ++i) id += "\xC3\xA9";     // é, two bytes each
  const std::string stem = binFileStem("p.txt", id);  // "p_" then 200 bytes
  EXPECT_LE(stem.size(), 120u);
  EXPECT_GE(stem.size(), 119u);
  EXPECT_EQ(stem.size() % 2, 0u) << "no half of a character left at the end";
  EXPECT_EQ(stem.back(), '\xA9');
}

// Each test gets its own scratch folder and captured standard output and error.
struct Written {
  test::ScratchFolder scratch;
  StringSink out;
  StringSink err;
};

// Each record becomes a monitor with no decoded identity, so the .bin view writes exactly the
// bytes given.
DumpFile dumpOf(const std::string& name, std::vector<std::pair<std::string, Bytes>> records) {
  DumpFile dump;
  dump.name = name;
  for (auto& [id, edid] : records) dump.monitors.push_back({id, edid, std::nullopt});
  return dump;
}

// A record with an empty EDID gets no file, only a line on out. A message dump such as
// NoDisplaysFound also gets a line on out and no file. Neither counts as a failure.
TEST(BinFiles, WritesEachEdidAndTellsEachRecord) {
  Written w;
  const Bytes edid = test::realEdid("0256-a1dd6637ff89");
  // The false argument means files already present are not replaced.
  BinView view(w.scratch.path("bins"), false, w.out, w.err);
  view.add(dumpOf("pc1.txt", {{"DISPLAY\\DEL41F4\\1", edid}, {"DISPLAY\\NONE\\1", {}}}));
  DumpFile message;
  message.name = "pc2.txt";
  message.status = DumpStatus::NoDisplaysFound;
  view.add(message);
  // finish is called before success and the written files are checked.
  view.finish();
  EXPECT_TRUE(view.succeeded());
  const std::string bytes = w.scratch.read("bins/pc1_DISPLAY_DEL41F4_1.bin");
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), edid);
  EXPECT_NE(w.out.text().find("pc1_DISPLAY_DEL41F4_1.bin <- pc1.txt: DISPLAY\\DEL41F4\\1\n"),
            std::string::npos);
  EXPECT_NE(w.out.text().find("no EDID, no file: pc1.txt: DISPLAY\\NONE\\1\n"), std::string::npos);
  EXPECT_NE(w.out.text().find("pc2.txt: no displays found, no file\n"), std::string::npos);
  EXPECT_EQ(w.err.text(), "");
}

// "X:1", a second "X:1" and "X/1" all sanitize to "pc_X_1". "b/PC.txt" with "x:1" gives "PC_x_1",
// which differs only in case. The later ones get "~2", "~3" and "~4", so names are compared
// without regard to case.
TEST(BinFiles, RecordsWithTheSameNameAreKeptApart) {
  Written w;
  BinView view(w.scratch.path(), false, w.out, w.err);
  // The same ID twice, two IDs that differ only where a separator was, and only in case.
  view.add(dumpOf("a/pc.txt", {{"X:1", {1}}, {"X:1", {2}}, {"X/1", {3}}}));
  view.add(dumpOf("b/PC.txt", {{"x:1", {4}}}));
  view.finish();
  EXPECT_TRUE(view.succeeded()) << w.err.text();
  EXPECT_EQ(w.scratch.read("pc_X_1.bin"), "\x01");
  EXPECT_EQ(w.scratch.read("pc_X_1~2.bin"), "\x02");
  EXPECT_EQ(w.scratch.read("pc_X_1~3.bin"), "\x03");
  EXPECT_EQ(w.scratch.read("PC_x_1~4.bin"), "\x04");
}

// The first "X" takes "q_X". The second skips "q_X~2", already taken, and gets "q_X~3". "x" gets
// "q_X~4" in its own case. The record "X~3" then finds its own name taken and becomes "q_X~3~2".
TEST(BinFiles, ANumberedNameTakenByAnotherRecordIsSkipped) {
  Written w;
  BinView view(w.scratch.path(), false, w.out, w.err);
  // "q_X~2" is a record's own name before "q_X" needs its second.
  view.add(dumpOf("q.txt", {{"X~2", {1}}, {"X", {2}}, {"X", {3}}, {"x", {4}}, {"X~3", {5}}}));
  view.finish();
  EXPECT_TRUE(view.succeeded()) << w.err.text();
  EXPECT_EQ(w.scratch.read("q_X~2.bin"), "\x01");
  EXPECT_EQ(w.scratch.read("q_X.bin"), "\x02");
  EXPECT_EQ(w.scratch.read("q_X~3.bin"), "\x03");
  EXPECT_EQ(w.scratch.read("q_x~4.bin"), "\x04");
  EXPECT_EQ(w.scratch.read("q_X~3~2.bin"), "\x05");
}

// A file already there is kept unless replace is true. Refusing to replace it makes the view fail,
// yet every other record is still written.
TEST(BinFiles, AFileThereIsReplacedOnlyWhenAsked) {
  for (const bool replace : {false, true}) {
    Written w;
    w.scratch.write("pc_A.bin", "old");
    BinView view(w.scratch.path(), replace, w.out, w.err);
    view.add(dumpOf("pc.txt", {{"A", {0x41}}, {"B", {0x42}}}));
    view.finish();
    // With replace true there is no refusal, so the view succeeds.
    EXPECT_EQ(view.succeeded(), replace);
    EXPECT_EQ(w.scratch.read("pc_A.bin"), replace ? "A" : "old");
    EXPECT_EQ(w.scratch.read("pc_B.bin"), "B") << "the other records are still written";
    EXPECT_EQ(w.err.text().find("pc_A.bin exists; not replaced (--force replaces it): pc.txt: A") !=
                  std::string::npos,
              !replace);
  }
}

// A regular file sits where the parent folder should be, so "file/sub" cannot be made.
TEST(BinFiles, AFolderThatCannotBeMadeIsReported) {
  Written w;
  w.scratch.write("file", "");
  BinView view(w.scratch.path("file/sub"), false, w.out, w.err);
  view.add(dumpOf("pc.txt", {{"A", {1}}}));
  // The failure shows already after add, without finish being called.
  EXPECT_FALSE(view.succeeded());
  EXPECT_NE(w.err.text().find("cannot make the folder"), std::string::npos);
}

}  // namespace
}  // namespace TAV
