// The table for people: one line per monitor with the columns that tell monitors apart (computer,
// instance ID, PnP ID, maker, name, serial, date, size, native mode, extension blocks, checksums),
// and one line per dump that holds no monitor or is faulty, saying so. A serial that other records
// share is marked. Columns are aligned over the whole table, so the rows are kept (as text) until
// finish(). With --since, the changes follow as a table of their own, then the computers with a
// dump on one side only, the count of unchanged monitors and the shared serials.
#pragma once

#include <string>
#include <vector>

#include "report/output_sink.h"
#include "report/report_view.h"

namespace TAV {

class TableView final : public ReportView {
 public:
  explicit TableView(OutputSink& out) : out_(out) {}
  void add(const DumpFile& dump) override;
  void addComparison(const SnapshotComparison& comparison) override { comparison_ = &comparison; }
  void finish() override;

  using Cells = std::vector<std::string>;
  // A row's cells, or a file's note in the cells after the first (`note` set).
  struct Line {
    Cells cells;
    bool note = false;
  };

 private:
  OutputSink& out_;
  std::vector<Line> lines_;
  bool marked_ = false;  // some serial is marked as shared
  const SnapshotComparison* comparison_ = nullptr;
};

}  // namespace TAV
