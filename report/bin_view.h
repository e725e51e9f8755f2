// The .bin output: each EDID as a file of its own in a folder, for EDID editors and decoders.
//
// Names: "<dump file>_<instance ID>.bin", the dump file's name without its folder and without a
// ".txt" ending ("stdin" for standard input). The name is made safe on Windows and Linux alike:
// every character that either forbids or reads as a separator (< > : " / \ | ? * and control
// characters) becomes "_"; a name whose first part is a device name of Windows (CON, PRN, AUX, NUL,
// COM0-9, LPT0-9, CONIN$, CONOUT$, any case, any extension) gets a leading "_"; the part before
// ".bin" is cut to at most 120 bytes (at a character boundary), so that paths stay short. Two
// records of one run that come to the same name (Windows does not tell case apart, so neither does
// this) are told apart by "~2", "~3", ... before ".bin", in the order they are read. A file already
// in the folder is left alone and reported, unless the view replaces files (--force).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "report/output_sink.h"
#include "report/report_view.h"

namespace TAV {

// The safe name (without ".bin") for a record of the dump file `dumpName`.
std::string binFileStem(std::string_view dumpName, std::string_view instanceId);

// The .bin file names of one run, for the files --bin writes and the page's saved files alike:
// binFileStem, then "~2", "~3", ... for a name given before in the run (ignoring ASCII case).
class BinNames {
 public:
  // The name (with ".bin") for the next record with an EDID.
  std::string next(std::string_view dumpName, std::string_view instanceId);

 private:
  // Names given in this run (without ".bin"), ASCII letters folded to lower case; and per folded
  // stem, the number to try next (0 or 1: the stem alone).
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, int> nextNumber_;
};

class BinView final : public ReportView {
 public:
  // Writes into `folder` (made if missing); tells each file written or record without EDID on
  // `out`, each problem on `err`.
  BinView(std::string folder, bool replace, OutputSink& out, OutputSink& err);
  void add(const DumpFile& dump) override;
  void finish() override {}
  bool succeeded() const override { return succeeded_; }

 private:
  std::string folder_;
  bool replace_;
  OutputSink& out_;
  OutputSink& err_;
  bool succeeded_ = true;
  bool folderReady_ = false;
  BinNames names_;
};

}  // namespace TAV
