/*
 * Writes the report as an Excel workbook through Workbook: a "Monitors" sheet with one typed row
 * per flat monitor row, and a "Dumps" sheet with one row per dump. When a comparison is given it
 * adds "Changes" and "Shared serials" sheets. Every failure goes through fail(), which reports
 * once, discards the workbook so no file is made, and makes the later calls do nothing. finish()
 * refuses to write when monitor rows overflowed their sheet, and otherwise closes the workbook,
 * writing the file.
 */
#include "report/xlsx_view.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "report/change_fields.h"
#include "report/monitor_fields.h"

namespace TAV {

namespace {

// The "Dumps" sheet's columns that are the dump's own fields, taken from the flat fields so that
// their text is the CSV's; then the dump's number of monitors.
constexpr std::array<std::string_view, 4> kDumpFields = {"file", "computer", "status", "error"};

// A linear search by name; a name that is not among the flat fields aborts the process instead of
// returning a reference to nothing.
const MonitorField& fieldNamed(std::string_view name) {
  const auto fields = monitorFields();
  const auto field = std::find_if(fields.begin(), fields.end(),
                                  [&](const MonitorField& each) { return each.name == name; });
  if (field == fields.end()) std::abort();  // the flat fields' names are fixed (README)
  return *field;
}

std::string withThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Puts a comma before each digit that has a multiple of three digits after it. For 1048575
    // that is before positions 1 and 4, giving "1,048,575".
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace

XlsxView::XlsxView(const std::string& path, const std::string& tempFolder, std::string shownName,
                   OutputSink& err, std::uint32_t rowLimit)
    : workbook_(std::make_unique<Workbook>(path, tempFolder, rowLimit)),
      shownName_(std::move(shownName)),
      err_(err) {
  // The "Monitors" columns follow monitorFields() in order; add writes cells in that same order,
  // so the column index lines up with the field.
  std::vector<SheetColumn> columns;
  for (const MonitorField& field : monitorFields()) {
    columns.push_back({std::string(field.name), field.type});
  }
  // Each sheet is tried only if the one before it was made, so a null dumps_ covers a failure at
  // either step.
  if (workbook_->ready()) monitors_ = workbook_->addSheet("Monitors", columns);
  columns.clear();
  for (const std::string_view name : kDumpFields) {
    dumpFields_.push_back(&fieldNamed(name));
    columns.push_back({std::string(name), dumpFields_.back()->type});
  }
  columns.push_back({"monitors", FieldType::Number});
  if (monitors_ != nullptr) dumps_ = workbook_->addSheet("Dumps", columns);
  if (dumps_ == nullptr) fail("the workbook could not be started (no memory or temporary file)");
}

// Only the first failure is reported, because succeeded_ is already false for any later call.
void XlsxView::fail(const std::string& message) {
  if (succeeded_) err_.write("edid-report: " + shownName_ + ": " + message + "\n");
  succeeded_ = false;
  // Destroying an unclosed Workbook discards it without writing a file.
  workbook_.reset();
  monitors_ = dumps_ = nullptr;
}

void XlsxView::add(const DumpFile& dump) {
  if (!succeeded_) return;
  forEachMonitorRow(dump, [&](const MonitorRow& row) {
    // Counted before addRow, so rows beyond a full sheet still count and finish() can report the
    // true total.
    ++monitorRows_;
    if (!monitors_->addRow()) return;  // counted, so that finish() can say how many there were
    std::size_t column = 0;
    for (const MonitorField& field : monitorFields()) {
      monitors_->cell(column++, field.text(row, scratch_));
    }
  });
  if (!dumps_->addRow()) return;
  // A row with no monitor, so the dump's own fields take their text from the dump alone.
  const MonitorRow dumpRow{dump, nullptr};
  std::size_t column = 0;
  for (const MonitorField* field : dumpFields_) {
    dumps_->cell(column++, field->text(dumpRow, scratch_));
  }
  // The last column, index 4, right after the four dump fields: the dump's monitor count.
  dumps_->cell(column, std::to_string(dump.monitors.size()));
}

void XlsxView::addComparison(const SnapshotComparison& comparison) {
  if (!succeeded_) return;
  std::vector<SheetColumn> columns;
  for (const ChangeField& field : changeFields()) {
    columns.push_back({std::string(field.name), field.type});
  }
  // The "Shared serials" sheet is attempted only if "Changes" was made; either failure ends in the
  // same message.
  WorkbookSheet* const changes = workbook_->addSheet("Changes", columns);
  std::vector<SheetColumn> sharedColumns;
  for (const SharedSerialField& field : sharedSerialFields()) {
    sharedColumns.push_back({std::string(field.name), field.type});
  }
  WorkbookSheet* const shared =
      changes != nullptr ? workbook_->addSheet("Shared serials", sharedColumns) : nullptr;
  if (shared == nullptr) {
    fail("the workbook's comparison sheets could not be started (no memory or temporary file)");
    return;
  }
  // Far fewer changes than monitors, which fit; a sheet still full says so rather than lose rows.
  for (const MonitorChange& change : comparison.changes) {
    // Unlike monitor rows, a full sheet here fails the view at once.
    if (!changes->addRow()) {
      fail("more changes than a sheet holds; no workbook written");
      return;
    }
    std::size_t column = 0;
    for (const ChangeField& field : changeFields()) {
      changes->cell(column++, field.text(change, scratch_));
    }
  }
  for (const SharedSerial& serial : comparison.sharedSerials) {
    if (!shared->addRow()) {
      fail("more shared serials than a sheet holds; no workbook written");
      return;
    }
    std::size_t column = 0;
    for (const SharedSerialField& field : sharedSerialFields()) {
      shared->cell(column++, field.text(serial, scratch_));
    }
  }
}

void XlsxView::finish() {
  if (!succeeded_) return;
  // Rows were counted past the sheet's limit, so more counted than stored means some were dropped.
  // In that case nothing is written.
  if (monitorRows_ > monitors_->rows()) {
    // Every dump has at least one monitor row, so the "Dumps" sheet is never the one that is full.
    fail(withThousands(monitorRows_) + " monitor rows are more than a sheet holds (" +
         withThousands(monitors_->rows()) + " below its header); no workbook written");
    return;
  }
  std::string error;
  // close() writes the file, and the workbook is spent whatever it returns.
  if (!workbook_->close(error)) {
    fail("the workbook could not be written: " + error);
    return;
  }
  // After a successful close the workbook is released and the sheet pointers cleared, so
  // workbook() returns null from here on.
  workbook_.reset();
  monitors_ = dumps_ = nullptr;
}

}  // namespace TAV
