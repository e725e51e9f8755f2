// The built edid-report program as a shell runs it: its standard output failing, and -o FILE
// (the same bytes as standard output; FILE replaced only when complete, left as it was and no
// temporary file left when it cannot be written).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "tests/report/scratch_folder.h"
#include "tests/support/test_data.h"

#ifndef EDID_REPORT_PROGRAM
#error "the build names the program under test in EDID_REPORT_PROGRAM"
#endif

namespace TAV {
namespace {

struct Invocation {
  std::vector<std::string> arguments;
  std::string stdoutPath = "/dev/null";
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes; a write beyond it fails with EFBIG
};

struct Outcome {
  int code = -1;
  std::string err;
};

// Runs the program with standard input from /dev/null, standard output into `run.stdoutPath` and
// standard error into `errPath`; returns its exit code (-1 when it did not exit normally).
int runProgram(const Invocation& run, const std::string& errPath) {
  std::vector<std::string> words{EDID_REPORT_PROGRAM};
  words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(run.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Ignored, so that a write beyond the limit fails instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{run.fileSizeLimit, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    good_ = scratch_.write("good.txt",
                           "DISPLAY\\DEL41F4\\1:\n" + test::independentHex("0256-a1dd6637ff89"));
    std::filesystem::create_directory(scratch_.path("out"));
  }

  Outcome run(const Invocation& run) {
    Outcome outcome;
    outcome.code = runProgram(run, scratch_.path("err.txt"));
    outcome.err = scratch_.read("err.txt");
    return outcome;
  }

  test::ScratchFolder scratch_;
  std::string good_;
};

TEST_F(Program, AFailingStandardOutputTurnsSuccessIntoExitCodeOne) {
  const Outcome full = run({.arguments = {"--csv", good_}, .stdoutPath = "/dev/full"});
  EXPECT_EQ(full.code, 1);
  EXPECT_EQ(full.err, "edid-report: the report could not be written whole\n");

  // With -o, standard output carries nothing, so a full one is no failure.
  const Outcome file = run(
      {.arguments = {"--csv", "-o", scratch_.path("out/a.csv"), good_}, .stdoutPath = "/dev/full"});
  EXPECT_EQ(file.code, 0) << file.err;
}

TEST_F(Program, OutputFileHoldsExactlyTheBytesOfStandardOutput) {
  const std::string bins = scratch_.path("bins");
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"table", {}},
      {"CSV", {"--csv"}},
      {"JSON", {"--json"}},
      {"list of .bin files", {"--bin", bins, "--force"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {good_, scratch_.path("missing.txt")});
    const Outcome toStdout = run({.arguments = arguments, .stdoutPath = scratch_.path("stdout")});
    // Over an older file, which is replaced.
    const std::string file = scratch_.write("out/report", "older report\n");
    arguments.insert(arguments.begin(), {"--output", file});
    const Outcome toFile = run({.arguments = arguments, .stdoutPath = scratch_.path("silent")});

    const std::string expected = scratch_.read("stdout");
    EXPECT_NE(expected, "") << c.name;
    EXPECT_EQ(scratch_.read("out/report"), expected) << c.name;
    EXPECT_EQ(scratch_.read("silent"), "") << c.name << ": standard output stays silent";
    EXPECT_EQ(toFile.code, 1) << c.name << ": a file is missing either way";
    EXPECT_EQ(toFile.code, toStdout.code) << c.name;
    EXPECT_EQ(toFile.err, toStdout.err) << c.name;
    EXPECT_EQ(namesIn(scratch_.path("out")), std::set<std::string>{"report"}) << c.name;
  }
  // "-" is standard output.
  const Outcome dash =
      run({.arguments = {"--csv", "-o", "-", good_}, .stdoutPath = scratch_.path("dash")});
  EXPECT_EQ(dash.code, 0);
  EXPECT_EQ(scratch_.read("dash").rfind("\xEF\xBB\xBF"
                                        "file,",
                                        0),
            0u);
}

TEST_F(Program, AnOutputFileThatCannotBeWrittenIsNamedAndLeftAsItWas) {
  const std::string older = scratch_.write("out/kept.json", "older report\n");
  std::filesystem::create_directory(scratch_.path("out/a folder"));
  // Twenty dumps make a JSON document of more than 20 KB.
  std::vector<std::string> twenty(20, good_);
  const struct {
    const char* name;
    std::string file;
    rlim_t fileSizeLimit;
    std::string reason;
  } cases[] = {
      {"its folder is missing", scratch_.path("out/missing/x.json"), RLIM_INFINITY,
       "No such file or directory"},
      {"a folder is in its place", scratch_.path("out/a folder"), RLIM_INFINITY, "Is a directory"},
      {"a write fails midway", older, 8192, "File too large"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"--json", "-o", c.file};
    arguments.insert(arguments.end(), twenty.begin(), twenty.end());
    const Outcome outcome = run({.arguments = arguments,
                                 .stdoutPath = scratch_.path("silent"),
                                 .fileSizeLimit = c.fileSizeLimit});
    EXPECT_EQ(outcome.code, 1) << c.name;
    EXPECT_EQ(outcome.err, "edid-report: cannot write " + c.file + ": " + c.reason + "\n")
        << c.name;
    EXPECT_EQ(scratch_.read("silent"), "") << c.name;
    EXPECT_EQ(scratch_.read("out/kept.json"), "older report\n") << c.name;
    EXPECT_EQ(namesIn(scratch_.path("out")), (std::set<std::string>{"a folder", "kept.json"}))
        << c.name << ": no temporary file is left";
  }
}

}  // namespace
}  // namespace TAV
