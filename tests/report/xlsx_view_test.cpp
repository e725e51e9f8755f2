// The workbook view's limits, which a real fleet rarely reaches: a sheet that is full makes no
// file at all. (What a workbook holds is read back by another program: workbook_test.py.)
#include <gtest/gtest.h>

#include <filesystem>

#include "report/dump_file.h"
#include "report/xlsx_view.h"
#include "tests/report/scratch_folder.h"

namespace TAV {
namespace {

// The process's open file descriptors: libxlsxwriter's temporary files are unlinked at once, so
// only their descriptors show whether they were closed.
long openFiles() {
  // Counts the entries of /proc/self/fd, which is Linux-specific; the directory's own descriptor,
  // open while counting, appears in each call alike, so only the difference between two counts
  // matters.
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                       std::filesystem::directory_iterator());
}

DumpFile dumpOf(int monitors) {
  std::string text;
  // Each record is an instance id line followed by an empty line (no EDID), so the number of
  // monitors fixes how many rows the dump takes.
  for (int i = 0; i < monitors; ++i) text += "DISPLAY\\M\\" + std::to_string(i) + ":\n\n";
  return readDump("pc.txt", text);
}

TEST(XlsxView, ASheetTakesItsRowsAndNotOneMore) {
  const struct {
    const char* name;
    std::vector<int> dumps;  // monitors in each dump
    bool written;
  } cases[] = {
      {"below the limit", {1, 2}, true},
      {"exactly the limit", {2, 2}, true},
      {"a dump with no monitor still takes a row", {2, 0, 2}, false},
      {"one past the limit", {5}, false},
      {"past the limit, dumps after it", {3, 3, 1}, false},
  };
  // Four rows below the header. So {2, 2} just fits, {2, 0, 2} needs 2 + 1 + 2 = 5 rows because
  // the empty dump still takes one, and {3, 3, 1} is already past the limit at its second dump.
  constexpr std::uint32_t kLimit = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchFolder scratch;
    StringSink err;
    const long filesBefore = openFiles();
    {
      XlsxView view(scratch.path("out.xlsx"), scratch.path(), "out.xlsx", err, kLimit);
      for (const int monitors : c.dumps) view.add(dumpOf(monitors));
      view.finish();
      EXPECT_EQ(view.succeeded(), c.written);
      // The workbook handle is null after finish, whether or not the file was written.
      EXPECT_EQ(view.workbook(), nullptr);
    }
    EXPECT_EQ(openFiles(), filesBefore) << "a temporary file left open";
    EXPECT_EQ(std::filesystem::exists(scratch.path("out.xlsx")), c.written);
    if (c.written) {
      EXPECT_EQ(err.text(), "");
    } else {
      EXPECT_NE(err.text().find("edid-report: out.xlsx: "), std::string::npos) << err.text();
      EXPECT_NE(err.text().find("more than a sheet holds (4 below its header)"), std::string::npos)
          << err.text();
    }
    // Nothing but the workbook is left in the folder (libxlsxwriter's temporary files are gone).
    const auto entries = std::distance(std::filesystem::directory_iterator(scratch.path()),
                                       std::filesystem::directory_iterator());
    // The folder holds only the workbook when it was written, and nothing otherwise.
    EXPECT_EQ(entries, c.written ? 1 : 0);
  }
}

TEST(XlsxView, ComparisonSheetsPastTheLimitMakeNoWorkbook) {
  // Only the sizes matter: the entries are default-constructed, and each sheet is measured against
  // the limit of 4 given to the view.
  const auto comparisonOf = [](std::size_t changes, std::size_t shared) {
    SnapshotComparison comparison;
    comparison.changes.resize(changes);
    comparison.sharedSerials.resize(shared);
    return comparison;
  };
  const struct {
    const char* name;
    SnapshotComparison comparison;
    const char* message;  // empty: written
  } cases[] = {
      {"both at the limit", comparisonOf(4, 4), ""},
      {"one change too many", comparisonOf(5, 0), "more changes than a sheet holds"},
      {"one shared serial too many", comparisonOf(0, 5), "more shared serials than a sheet holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchFolder scratch;
    StringSink err;
    const long filesBefore = openFiles();
    {
      XlsxView view(scratch.path("out.xlsx"), scratch.path(), "out.xlsx", err, 4);
      view.add(dumpOf(1));
      view.addComparison(c.comparison);
      view.finish();
      // An empty message means the workbook is expected to be written.
      EXPECT_EQ(view.succeeded(), *c.message == '\0');
    }
    EXPECT_EQ(openFiles(), filesBefore) << "a temporary file left open";
    EXPECT_EQ(std::filesystem::exists(scratch.path("out.xlsx")), *c.message == '\0');
    if (*c.message == '\0') {
      EXPECT_EQ(err.text(), "");
    } else {
      EXPECT_NE(err.text().find(std::string("edid-report: out.xlsx: ") + c.message),
                std::string::npos)
          << err.text();
    }
  }
}

TEST(XlsxView, AWorkbookThatCannotBeWrittenFails) {
  test::ScratchFolder scratch;
  StringSink err;
  const long filesBefore = openFiles();
  {
    // The folder missing does not exist inside the scratch folder, so writing fails at finish;
    // here the view uses its default limit.
    XlsxView view(scratch.path("missing/out.xlsx"), scratch.path(), "missing/out.xlsx", err);
    view.add(dumpOf(2));
    view.finish();
    EXPECT_FALSE(view.succeeded());
  }
  EXPECT_EQ(openFiles(), filesBefore) << "a temporary file left open";
  EXPECT_NE(err.text().find("edid-report: missing/out.xlsx: the workbook could not be written"),
            std::string::npos)
      << err.text();
}

}  // namespace
}  // namespace TAV
