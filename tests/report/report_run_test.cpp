// The command line and the exit codes (README: edid-report), on files in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <new>
#include <nlohmann/json.hpp>
#include "report/report_run.h"

#include "tests/report/report_outcome.h"
#include "tests/report/scratch_folder.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/test_data.h"

namespace TAV {
namespace {

using test::Outcome;
using test::run;

// Each test gets a fresh scratch folder holding one well-formed dump (good_) and one malformed
// dump (bad_), and runs runReport in-process through test::run, which collects standard output and
// standard error as text.
class ReportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // An instance ID line followed by the hex of the named test data; the tests below expect this
    // file to be reported as a DELL S2421HS.
    good_ = scratch_.write("good.txt",
                           "DISPLAY\\DEL41F4\\1:\n" + test::independentHex("0256-a1dd6637ff89"));
    bad_ = scratch_.write("bad.txt", "DISPLAY\\A\\1:\n00 GG\n");
  }
  test::ScratchFolder scratch_;
  std::string good_;
  std::string bad_;
};

TEST_F(ReportRun, ExitCodesFollowTheReadme) {
  const struct {
    const char* name;
    // Any other word is passed through unchanged, such as "DIR" or an option.
    std::vector<std::string> arguments;  // "GOOD", "BAD", "MISSING" stand for files
    int code;
  } cases[] = {
      {"every file read", {"GOOD"}, 0},
      {"every file read, CSV", {"--csv", "GOOD", "GOOD"}, 0},
      {"a malformed file", {"GOOD", "BAD"}, 1},
      {"an unreadable file", {"--json", "MISSING", "GOOD"}, 1},
      {"no file named", {}, 2},
      {"no file named, an option only", {"--csv"}, 2},
      {"an unknown option", {"--xml", "GOOD"}, 2},
      {"two outputs", {"--csv", "--json", "GOOD"}, 2},
      {"the page", {"--html", "GOOD"}, 0},
      {"the page and CSV", {"--html", "--csv", "GOOD"}, 2},
      {"the page and .bin files", {"--html", "--bin", "DIR", "GOOD"}, 2},
      {"--force without --bin", {"--force", "GOOD"}, 2},
      {"--bin without its folder", {"GOOD", "--bin"}, 2},
      {"--help", {"--help"}, 0},
      {"--version", {"--version"}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments) {
      arguments.push_back(a == "GOOD"      ? good_
                          : a == "BAD"     ? bad_
                          : a == "MISSING" ? scratch_.path("missing.txt")
                                           : a);
    }
    const Outcome result = run(arguments);
    EXPECT_EQ(result.code, c.code) << c.name << "\n" << result.err;
    // Exit code 2 is a bad command line: a message with the program's prefix must be on standard
    // error and nothing on standard output.
    if (c.code == 2) {
      EXPECT_NE(result.err.find("edid-report: "), std::string::npos) << c.name;
      EXPECT_EQ(result.out, "") << c.name;
    }
  }
}

TEST_F(ReportRun, AFaultyFileIsNamedWithItsLineAndTheOthersAreStillReported) {
  // The order of the error messages follows the order of the arguments. The good file is still
  // reported, and the bad one appears in the report with the same reason it has on standard error.
  const Outcome result = run({bad_, scratch_.path("missing.txt"), good_});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "edid-report: " + bad_ + ": line 2: 'G' at column 4 is not a hex digit\n" +
                            "edid-report: " + scratch_.path("missing.txt") +
                            ": No such file or directory\n");
  EXPECT_NE(result.out.find("DELL S2421HS"), std::string::npos);
  EXPECT_NE(result.out.find(bad_ + ": malformed: line 2: 'G' at column 4 is not a hex digit"),
            std::string::npos);
}

TEST_F(ReportRun, AFileThatDoesNotFitInMemoryIsReportedAndTheOthersStillAre) {
  // The read buffer is one block of the file's size (its terminating zero too): that block fails.
  const std::size_t size = 200001;
  // 19 bytes of "No displays found.\n" plus 199982 spaces make exactly 200001 bytes, so the read
  // buffer with its terminating zero asks for 200002.
  const std::string big =
      scratch_.write("big.txt", "No displays found.\n" + std::string(size - 19, ' '));
  StringSink out;
  StringSink err;
  int code = -1;
  {
    // Aimed at the 200002-byte request; the scope ends it before the checks below parse JSON.
    test::FailingAllocation failing(size + 1);
    // --json so the result can be parsed, with the big file first and the good one after it.
    code = runReport({"--json", big, good_}, out, err);
    // Without this check the test would pass even if no allocation had failed.
    ASSERT_TRUE(failing.happened()) << "the read buffer was not one block of the file's size";
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err.text(), "edid-report: " + big + ": not enough memory to read it\n");
  const auto document = nlohmann::json::parse(out.text());
  const auto& dumps = document.at("dumps");
  ASSERT_EQ(dumps.size(), 2u);
  // Dumps keep the order of the arguments: the big file as unreadable, the good file read whole.
  EXPECT_EQ(dumps.at(0).at("status"), "unreadable");
  EXPECT_EQ(dumps.at(0).at("error"), "not enough memory to read it");
  EXPECT_EQ(dumps.at(1).at("status"), "ok");
}

// Standard output's buffer cannot grow: the view's text no longer fits.
class OutOfMemorySink final : public OutputSink {
 public:
  // Every write throws, so the very first piece of either view fails.
  void write(std::string_view) override { throw std::bad_alloc(); }
};

TEST_F(ReportRun, MemoryRunningOutInAViewIsSaidWithExitCode1) {
  // Both views must catch the exception and report an incomplete report with exit code 1.
  for (const char* option : {"--csv", "--json"}) {
    OutOfMemorySink out;
    StringSink err;
    EXPECT_EQ(runReport({option, good_}, out, err), 1) << option;
    EXPECT_EQ(err.text(), "edid-report: out of memory: the report is not whole\n") << option;
  }
}

TEST_F(ReportRun, HelpAndVersionGoToStandardOutput) {
  EXPECT_NE(run({"--help"}).out.find("Usage: edid-report"), std::string::npos);
  const std::string version = run({"--version"}).out;
  // rfind(prefix, 0) == 0 holds only when the text starts with the prefix.
  EXPECT_EQ(version.rfind("edid-report ", 0), 0u);
  // The list the maker names come from, on a line of its own, as scripts/release reads it back.
  EXPECT_NE(version.find("\nmaker names: pnp.ids of "), std::string::npos) << version;
  // With nothing at all (a double-click) the help says what to give, as an error.
  const Outcome nothing = run({});
  EXPECT_EQ(nothing.err.rfind("edid-report: no file given\n\nReads edid-dump.txt", 0), 0u);
  EXPECT_NE(nothing.err.find("Usage: edid-report"), std::string::npos);
  // A double-click shows it in a console window of 80 columns.
  std::istringstream lines(nothing.err);
  // Lines must stay under 80 characters so that none wraps in such a window.
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
}

TEST_F(ReportRun, AFolderStandsForEveryTxtFileInItInNameOrder) {
  const std::string folder = scratch_.path("dumps");
  std::filesystem::create_directory(folder);
  // b.TXT is written before a.txt, so the order checked below comes from the names, not from when
  // the files were written. c.bin is not a .txt file, and d.txt is a folder; neither must appear.
  scratch_.write("dumps/b.TXT", "No displays found.\n");
  scratch_.write("dumps/a.txt", "Failed to load displays.\n");
  scratch_.write("dumps/c.bin", "not a dump");
  std::filesystem::create_directory(scratch_.path("dumps/d.txt"));
  const Outcome result = run({"--csv", folder});
  EXPECT_EQ(result.code, 0) << result.err;
  // The computer is the file's name without folder and ".txt", whatever its case.
  const std::size_t a = result.out.find("/dumps/a.txt,a,failed to load displays");
  const std::size_t b = result.out.find("/dumps/b.TXT,b,no displays found");
  EXPECT_NE(a, std::string::npos);
  EXPECT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_EQ(result.out.find("c.bin"), std::string::npos);
  EXPECT_EQ(result.out.find("d.txt"), std::string::npos);

  std::filesystem::create_directory(scratch_.path("empty"));
  const Outcome empty = run({"--csv", scratch_.path("empty")});
  // An empty folder is a failure: exit code 1, with an unreadable row in the report and the same
  // reason on standard error.
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.out.find(",unreadable,no .txt file in this folder"), std::string::npos);
  EXPECT_NE(empty.err.find("no .txt file in this folder"), std::string::npos);
}

TEST_F(ReportRun, BinRefusesToReplaceUnlessForced) {
  const std::string bins = scratch_.path("bins");
  EXPECT_EQ(run({"--bin", bins, good_}).code, 0);
  // A second run into the same folder meets the .bin file from the first and must refuse to
  // replace it.
  const Outcome again = run({"--bin", bins, good_});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("exists; not replaced"), std::string::npos);
  EXPECT_EQ(run({"--bin", bins, "--force", good_}).code, 0);
  // The name joins the dump file's stem with its instance ID, where '_' stands in place of each
  // '\'.
  EXPECT_EQ(scratch_.read("bins/good_DISPLAY_DEL41F4_1.bin").size(), 256u);
}

}  // namespace
}  // namespace TAV
