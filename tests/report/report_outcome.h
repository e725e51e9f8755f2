// edid-report's run on arguments, with what it wrote: for tests that judge the whole run.
#pragma once

#include <string>
#include <vector>

#include "report/output_sink.h"
#include "report/report_run.h"

namespace TAV::test {

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

inline Outcome run(const std::vector<std::string>& arguments) {
  StringSink out;
  StringSink err;
  Outcome result;
  result.code = runReport(arguments, out, err);
  result.out = out.text();
  result.err = err.text();
  return result;
}

}  // namespace TAV::test
