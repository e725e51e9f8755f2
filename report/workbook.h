// An Excel workbook (.xlsx) of typed sheets, written with libxlsxwriter in its constant-memory
// mode: each row goes to its sheet's temporary file as it is added, so memory stays flat however
// many rows there are, and the workbook file itself is made only by close(). A view adds a sheet
// by naming its columns and their types, then adds rows of text, as the flat fields give it
// (report/monitor_fields.h); the sheet writes each cell as its column's type.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/monitor_fields.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace TAV {

// The rows a sheet holds below its header row (Excel's 1,048,576 rows, the header included).
inline constexpr std::uint32_t kSheetRows = 1048575;

struct SheetColumn {
  std::string name;  // the header
  FieldType type;
};

// One sheet: a bold header row that stays in view (frozen), with an autofilter over the rows,
// and columns as wide as their longest text (within limits). Owned by its Workbook.
class WorkbookSheet {
 public:
  WorkbookSheet(const WorkbookSheet&) = delete;
  WorkbookSheet& operator=(const WorkbookSheet&) = delete;

  // Starts the next row; false, with nothing written, when the sheet is full.
  bool addRow();
  // Writes `text` into the current row's `column` as the column's type: Text as text, whatever it
  // holds (never a number or a formula; bytes that are not UTF-8 become U+FFFD); Number as a
  // number ("60.000" is 60); Boolean ("true", "false") as a boolean. Empty text leaves the cell
  // blank.
  void cell(std::size_t column, std::string_view text);
  // Rows added below the header.
  std::uint32_t rows() const noexcept { return rows_; }

 private:
  friend class Workbook;
  WorkbookSheet(lxw_worksheet* sheet, std::vector<SheetColumn> columns, std::uint32_t rowLimit);
  void writeHeader(lxw_format* bold);
  void finish();  // widths and the autofilter, which depend on every row

  lxw_worksheet* sheet_;
  std::vector<SheetColumn> columns_;
  std::vector<std::size_t> widths_;  // characters of each column's longest text so far
  std::uint32_t rowLimit_;
  std::uint32_t rows_ = 0;
  std::string text_;  // a cell's text as the workbook takes it, kept for its capacity
};

class Workbook {
 public:
  // A workbook that close() will write as `path`, its temporary files in `tempFolder`. Both are
  // opened by libxlsxwriter with the C library's narrow names: on Windows, names in the ANSI code
  // page (plain ASCII is safe). `rowLimit`: the rows a sheet takes below its header.
  Workbook(const std::string& path, const std::string& tempFolder,
           std::uint32_t rowLimit = kSheetRows);
  // A workbook never closed is discarded: no file is made.
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // False when libxlsxwriter could not start the workbook (no memory, no temporary file).
  bool ready() const noexcept { return workbook_ != nullptr; }
  // Adds a sheet after the others, its header row written. The sheet lives as long as the
  // workbook. Null when it cannot be made (a temporary file that cannot be created).
  WorkbookSheet* addSheet(std::string_view name, std::span<const SheetColumn> columns);
  // Writes the workbook file. False with the reason in `error`; a file begun may then be left at
  // `path` for the caller to remove.
  bool close(std::string& error);

 private:
  lxw_workbook* workbook_ = nullptr;
  lxw_format* bold_ = nullptr;
  std::string tempFolder_;  // libxlsxwriter keeps a pointer to it
  std::uint32_t rowLimit_;
  std::vector<std::unique_ptr<WorkbookSheet>> sheets_;
};

}  // namespace TAV
