// The whole-program fault sweep: runs the program once cleanly on a stand-in machine, counts
// every platform and vendor function it called, then runs it again once for every call of every
// one of them, with that call failing as the function really fails (and, where a function has
// one, with a success code that must count as success), and judges each run against the clean
// one, itself judged against the machine's answers, by the sweep's expectations. New functions
// join by themselves through the counts, and fail the sweep until its facts know them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/app/sweep/fault_run.h"
#include "tests/app/sweep/sweep_expectations.h"

namespace TAV::test::sweep {

struct Finding {
  Fault fault;  // none for a finding of the clean run (function empty)
  std::string problem;
};

struct SweepReport {
  std::map<FunctionKey, int> cleanCalls;  // every function the clean run called, and how often
  int functions = 0;                      // functions whose calls were made to fail
  std::set<FunctionKey> swept;            // those functions
  int faultRuns = 0;
  // Failed with the code that fails everywhere; each is a finding as well.
  std::vector<std::string> unknownFunctions;
  std::vector<Finding> findings;

  std::string findingsText() const;  // one line per finding
};

SweepReport runFaultSweep(const SweepSetup& setup, const MachineAnswers& answers);

}  // namespace TAV::test::sweep
