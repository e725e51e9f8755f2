#include "tests/app/sweep/fault_sweep.h"

#include <set>
#include <sstream>

namespace TAV::test::sweep {

namespace {

class Sweep {
 public:
  Sweep(const SweepSetup& setup, const MachineAnswers& answers)
      : setup_(setup), answers_(answers) {}

  SweepReport run() {
    clean_ = runOnce(setup_, std::nullopt);
    report_.cleanCalls = clean_.calls;
    for (const std::string& problem : checkCleanRun(clean_, answers_))
      report_.findings.push_back({{}, "clean run: " + problem});

    for (const auto& [function, calls] : clean_.calls) {
      const FunctionFacts facts = factsOf(function);
      // A function the facts do not know is failed all the same, so that its runs are judged; but
      // the sweep only passes once its facts say how it fails and what its failure may do.
      if (!facts.known) {
        report_.unknownFunctions.push_back(function.name);
        note({function.name, function.origin, 0, facts.failure},
             "unknown to the sweep's facts: add how it fails and what its failure may do");
      }
      for (int call = 1; call <= calls; ++call) {
        const Fault failure{function.name, function.origin, call, facts.failure, false, false};
        const RunOutcome failed = judge(failure);
        // The program ignores what MessageBoxW returns: with the box failing too, the run is the
        // same but for the box.
        if (!failed.messageBoxes.empty()) {
          Fault boxFails = failure;
          boxFails.messageBoxFails = true;
          const RunOutcome quiet = judge(boxFails);
          if (quiet.dumpText != failed.dumpText)
            note(boxFails, "the dump differs from the run whose message box was shown");
          swept_.insert({"MessageBoxW", Origin::Platform});
          judgeElsewhere(failure, failed);
        }
        if (facts.success) judge({function.name, function.origin, call, *facts.success, true});
        // A library call may also fault or hang: its library alone is then abandoned.
        if (function.origin == Origin::Vendor && facts.known) {
          for (Misbehaves misbehaves : {Misbehaves::Faults, Misbehaves::Hangs}) {
            Fault misbehaving{function.name, function.origin, call, 0};
            misbehaving.misbehaves = misbehaves;
            judge(misbehaving);
            // The process ends through TerminateProcess; where that is refused, the run returns
            // all the same (once per function is enough to show it).
            if (call == 1 && misbehaves == Misbehaves::Faults) {
              swept_.insert({"TerminateProcess", Origin::Platform});
              misbehaving.terminationRefused = true;
              judge(misbehaving);
            }
          }
        }
      }
      swept_.insert(function);
    }
    report_.functions = static_cast<int>(swept_.size());
    report_.swept = swept_;
    return report_;
  }

 private:
  RunOutcome judge(const Fault& fault) {
    RunOutcome outcome = runOnce(setup_, fault);
    ++report_.faultRuns;
    for (const std::string& problem : checkFaultRun(clean_, outcome, fault, answers_))
      note(fault, problem);
    return outcome;
  }

  // The reader asks about the window station only before a box, so the clean run never does:
  // every run that showed a box runs again on a station nobody sees, where it must show none, and
  // with each question failing, where it must show the same box. The dump stays the same.
  void judgeElsewhere(const Fault& failure, const RunOutcome& failed) {
    for (Station station : {Station::Hidden, Station::StationUnknown, Station::VisibleUnknown}) {
      Fault elsewhere = failure;
      elsewhere.station = station;
      if (judge(elsewhere).dumpText != failed.dumpText)
        note(elsewhere, "the dump differs from the run on a visible station");
    }
    swept_.insert({"GetProcessWindowStation", Origin::Platform});
    swept_.insert({"GetUserObjectInformationW", Origin::Platform});
  }

  void note(const Fault& fault, const std::string& problem) {
    report_.findings.push_back({fault, problem});
  }

  const SweepSetup& setup_;
  const MachineAnswers& answers_;
  RunOutcome clean_;
  SweepReport report_;
  std::set<FunctionKey> swept_;
};

}  // namespace

std::string SweepReport::findingsText() const {
  std::ostringstream out;
  for (const Finding& finding : findings) {
    if (!finding.fault.function.empty()) out << finding.fault.text() << ": ";
    out << finding.problem << '\n';
  }
  return out.str();
}

SweepReport runFaultSweep(const SweepSetup& setup, const MachineAnswers& answers) {
  return Sweep(setup, answers).run();
}

}  // namespace TAV::test::sweep
