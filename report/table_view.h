// The table for people: one line per monitor with the columns that tell monitors apart (computer,
// instance ID, PnP ID, maker, name, serial, date, size, native mode, extension blocks, checksums),
// and one line per dump that holds no monitor or is faulty, saying so. Columns are aligned over the
// whole table, so the rows are kept (as text) until finish().
#pragma once

#include <array>
#include <string>
#include <vector>

#include "report/output_sink.h"
#include "report/report_view.h"

namespace TAV {

class TableView final : public ReportView {
 public:
  explicit TableView(OutputSink& out) : out_(out) {}
  void add(const DumpFile& dump) override;
  void finish() override;

  static constexpr std::size_t kColumns = 11;
  using Cells = std::array<std::string, kColumns>;

 private:
  // A monitor's cells, or a file's note in the cells after the first (`note` set).
  struct Line {
    Cells cells;
    bool note = false;
  };

  OutputSink& out_;
  std::vector<Line> lines_;
};

}  // namespace TAV
