// edid-report: reads edid-dump.txt files for people and their tools (README: edid-report).
#include "platform/console.h"
#include "platform/files.h"
#include "report/console_sink.h"
#include "report/report_run.h"

int main(int argc, char** argv) {
  TAV::prepareConsole();
  TAV::ConsoleSink out(TAV::Stream::Output);
  TAV::ConsoleSink err(TAV::Stream::Error);
  int code = TAV::runReport(TAV::commandLineArguments(argc, argv), out, err);
  if (!out.close()) {
    err.write("edid-report: the report could not be written whole\n");
    if (code == TAV::kExitAllRead) code = TAV::kExitSomeFailed;
  }
  err.close();
  // Started from Explorer, its console would close before anyone read the report.
  if (TAV::waitsBeforeClosing(TAV::askAboutConsole())) TAV::waitForKey();
  return code;
}
