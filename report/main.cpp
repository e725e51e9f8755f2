// edid-report: reads edid-dump.txt files for people and their tools (README: edid-report).
#include <new>

#include "platform/console.h"
#include "platform/files.h"
#include "report/console_sink.h"
#include "report/report_run.h"

int main(int argc, char** argv) {
  TAV::prepareConsole();
  TAV::ConsoleSink out(TAV::Stream::Output);
  TAV::ConsoleSink err(TAV::Stream::Error);
  int code = TAV::kExitSomeFailed;
  try {
    code = TAV::runReport(TAV::commandLineArguments(argc, argv), out, err);
  } catch (const std::bad_alloc&) {
    // The run says so itself where memory runs out while reading; this is the last resort, so
    // that no case ends in std::terminate's exit code with nothing said.
    err.write("edid-report: out of memory\n");
  }
  if (!out.close()) {
    err.write("edid-report: the report could not be written whole\n");
    if (code == TAV::kExitAllRead) code = TAV::kExitSomeFailed;
  }
  err.close();
  // Started from Explorer, its console would close before anyone read the report.
  if (TAV::waitsBeforeClosing(TAV::askAboutConsole())) TAV::waitForKey();
  return code;
}
