// The workbook output (--xlsx): an Excel workbook whose first sheet, "Monitors", holds the flat
// fields (report/monitor_fields.h) under the CSV's header names, one row per monitor as the CSV has
// them, each cell of its field's type; and whose second sheet, "Dumps", lists each dump with its
// file, computer, status, error and number of monitors. More monitors than a sheet holds make no
// workbook at all (a message, and the view fails) rather than a sheet that silently lacks some.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/monitor_fields.h"
#include "report/output_sink.h"
#include "report/report_view.h"
#include "report/workbook.h"

namespace TAV {

class XlsxView final : public ReportView {
 public:
  // Writes the workbook as `path`, with libxlsxwriter's temporary files in `tempFolder` (names as
  // Workbook takes them); messages go to `err` and name the output as `shownName`. `rowLimit`: the
  // rows a sheet takes below its header.
  XlsxView(const std::string& path, const std::string& tempFolder, std::string shownName,
           OutputSink& err, std::uint32_t rowLimit = kSheetRows);
  void add(const DumpFile& dump) override;
  // With --since: sheets "Changes" (the fields of report/change_fields.h) and "Shared serials"
  // (as JSON's sharedSerials) after the two.
  void addComparison(const SnapshotComparison& comparison) override;
  // Writes the file: after it, the workbook is whole at `path`, or the view has failed.
  void finish() override;
  bool succeeded() const override { return succeeded_; }

  // The workbook, for a view that adds sheets of its own after these two; null once finished or
  // failed.
  Workbook* workbook() noexcept { return workbook_.get(); }

 private:
  void fail(const std::string& message);

  std::unique_ptr<Workbook> workbook_;
  WorkbookSheet* monitors_ = nullptr;
  WorkbookSheet* dumps_ = nullptr;
  std::vector<const MonitorField*> dumpFields_;  // the "Dumps" sheet's columns that are flat fields
  std::string shownName_;
  OutputSink& err_;
  std::uint64_t monitorRows_ = 0;  // every row the monitors make, also those past a full sheet
  bool succeeded_ = true;
  std::string scratch_;  // the fields' own text
};

}  // namespace TAV
