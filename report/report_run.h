// edid-report's run: its command line, then each file read once, in order, and handed to the one
// chosen view as it is read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/output_sink.h"

namespace TAV {

// The exit codes (README): every file read; some file unreadable or malformed (still reported),
// or an output that could not be written; a bad command line.
inline constexpr int kExitAllRead = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitBadCommandLine = 2;

// Runs the program on `arguments` (those after its name, UTF-8): the report on `out`, messages on
// `err`. Returns the exit code.
int runReport(const std::vector<std::string>& arguments, OutputSink& out, OutputSink& err);

// What the first pass may keep of the dumps it decoded, so that the output needs no second
// reading of them: an estimate of their memory (dumpMemory in report_run.cpp), in bytes.
inline constexpr std::size_t kKeptDumpsBudget = std::size_t{64} << 20;

// runReport with another budget for the kept dumps; tests give 0 to have every file read twice.
int runReport(const std::vector<std::string>& arguments, OutputSink& out, OutputSink& err,
              std::size_t keptDumpsBudget);

}  // namespace TAV
