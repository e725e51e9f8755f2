// The CSV output (RFC 4180): a header row, then one row per monitor (report/monitor_fields.h); a
// dump with no monitor (a message dump, an unreadable file, a file malformed before its first
// record) gets one row with its file, status and error and the rest empty, so that no file is
// missing from the sheet. Every row carries its file's status and error. UTF-8 with a byte order
// mark, which spreadsheets take as the sign of UTF-8; CR LF line ends.
#pragma once

#include <string>
#include <string_view>

#include "report/output_sink.h"
#include "report/report_view.h"

namespace TAV {

// One field as RFC 4180 wants it: quoted when it holds a comma, a quote, CR or LF, quotes doubled.
// A text field that a spreadsheet would take for a formula (starting with =, +, -, @, tab or CR)
// gets a leading apostrophe, since the texts come from files and monitors nobody vouches for.
std::string csvField(std::string_view text, bool isText);
// The same, appended to `out`.
void appendCsvField(std::string& out, std::string_view text, bool isText);

class CsvView final : public ReportView {
 public:
  explicit CsvView(OutputSink& out);
  void add(const DumpFile& dump) override;
  void finish() override {}

 private:
  OutputSink& out_;
  std::string line_;     // kept for its capacity: one row at a time
  std::string scratch_;  // the fields' own text
};

// The CSV output with --since: a header row, then one row per change (report/change_fields.h),
// in the comparison's order. The monitors themselves are not in it.
class ChangeCsvView final : public ReportView {
 public:
  explicit ChangeCsvView(OutputSink& out);
  void add(const DumpFile&) override {}
  void addComparison(const SnapshotComparison& comparison) override;
  void finish() override {}
  bool showsDumps() const override { return false; }

 private:
  OutputSink& out_;
};

}  // namespace TAV
