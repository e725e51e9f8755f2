#include "report/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <utility>

namespace TAV {

namespace {

// A sheet's columns: at least a header and its filter button wide, at most this wide (longer
// texts wrap nothing; they are cut off at the column's edge).
constexpr std::size_t kFilterButton = 3;
constexpr std::size_t kMaxWidth = 60;

static_assert(kSheetRows == LXW_ROW_MAX - 1, "a sheet's rows below its header");

// Excel's limit for a cell's text, in characters.
constexpr std::size_t kMaxCellText = 32767;

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is none (a stray or
// overlong byte, a surrogate, past U+10FFFF, cut off) or NUL, which would end a C string.
std::size_t utf8Length(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte >= 0x01 && byte <= 0x7F) return 1;
  if (byte < 0xC2 || byte > 0xF4) return 0;
  const std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  if (text.size() < length) return 0;
  // The range the second byte must fall in: no overlong forms, no surrogates, nothing above
  // U+10FFFF.
  const unsigned char low = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

// Whether `text` starts with "_xHHHH_", which spreadsheets read as an escaped character.
bool startsWithEscape(std::string_view text) {
  return text.size() >= 7 && text[0] == '_' && text[1] == 'x' && text[6] == '_' &&
         std::all_of(text.begin() + 2, text.begin() + 6,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Appends `text` as a cell's text: valid UTF-8 kept, any other byte and NUL as U+FFFD; cut at
// Excel's limit. The "_" of a literal "_xHHHH_" is itself escaped ("_x005F_"), so that the text
// reads back as it was. Returns the characters kept.
std::size_t appendCellText(std::string& out, std::string_view text) {
  std::size_t characters = 0;
  while (!text.empty() && characters < kMaxCellText) {
    const std::size_t length = utf8Length(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
    } else if (startsWithEscape(text)) {
      out += "_x005F_";
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(std::max<std::size_t>(length, 1));
    ++characters;
  }
  return characters;
}

}  // namespace

WorkbookSheet::WorkbookSheet(lxw_worksheet* sheet, std::vector<SheetColumn> columns,
                             std::uint32_t rowLimit)
    : sheet_(sheet), columns_(std::move(columns)), widths_(columns_.size()), rowLimit_(rowLimit) {}

void WorkbookSheet::writeHeader(lxw_format* bold) {
  for (std::size_t column = 0; column < columns_.size(); ++column) {
    text_.clear();
    widths_[column] = appendCellText(text_, columns_[column].name) + kFilterButton;
    worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(column), text_.c_str(), bold);
  }
  worksheet_freeze_panes(sheet_, 1, 0);
}

bool WorkbookSheet::addRow() {
  if (rows_ >= rowLimit_) return false;
  ++rows_;
  return true;
}

void WorkbookSheet::cell(std::size_t column, std::string_view text) {
  if (text.empty() || column >= columns_.size()) return;
  const lxw_row_t row = rows_;
  const auto col = static_cast<lxw_col_t>(column);
  switch (columns_[column].type) {
    case FieldType::Number: {
      double number = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error == std::errc() && end == text.data() + text.size()) {
        worksheet_write_number(sheet_, row, col, number, nullptr);
        widths_[column] = std::max(widths_[column], text.size());
        return;
      }
      break;  // not a number after all: kept as text rather than lost
    }
    case FieldType::Boolean:
      if (text == "true" || text == "false") {
        worksheet_write_boolean(sheet_, row, col, text == "true", nullptr);
        widths_[column] = std::max(widths_[column], std::size_t{5});
        return;
      }
      break;
    case FieldType::Text:
      break;
  }
  text_.clear();
  widths_[column] = std::max(widths_[column], appendCellText(text_, text));
  worksheet_write_string(sheet_, row, col, text_.c_str(), nullptr);
}

void WorkbookSheet::finish() {
  for (std::size_t column = 0; column < columns_.size(); ++column) {
    const auto col = static_cast<lxw_col_t>(column);
    worksheet_set_column(sheet_, col, col,
                         static_cast<double>(std::min(widths_[column], kMaxWidth) + 1), nullptr);
  }
  if (!columns_.empty()) {
    worksheet_autofilter(sheet_, 0, 0, rows_, static_cast<lxw_col_t>(columns_.size() - 1));
  }
}

Workbook::Workbook(const std::string& path, const std::string& tempFolder, std::uint32_t rowLimit)
    : tempFolder_(tempFolder), rowLimit_(std::min(rowLimit, kSheetRows)) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tempFolder_.data();
  // Past 4 GB the zip container needs ZIP64, which every current spreadsheet reads.
  options.use_zip64 = LXW_TRUE;
  workbook_ = workbook_new_opt(path.c_str(), &options);
  if (workbook_ == nullptr) return;
  bold_ = workbook_add_format(workbook_);
  if (bold_ != nullptr) format_set_bold(bold_);
}

Workbook::~Workbook() {
  if (workbook_ == nullptr) return;
  // libxlsxwriter closes each sheet's temporary file only while writing the workbook: a workbook
  // given up closes them here, then frees the rest without writing anything.
  for (const std::unique_ptr<WorkbookSheet>& sheet : sheets_) {
    if (sheet->sheet_->optimize_tmpfile != nullptr) {
      std::fclose(sheet->sheet_->optimize_tmpfile);
      sheet->sheet_->optimize_tmpfile = nullptr;
      sheet->sheet_->file = nullptr;
    }
  }
  lxw_workbook_free(workbook_);
}

WorkbookSheet* Workbook::addSheet(std::string_view name, std::span<const SheetColumn> columns) {
  if (workbook_ == nullptr) return nullptr;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook_, std::string(name).c_str());
  if (sheet == nullptr) return nullptr;
  sheets_.push_back(std::unique_ptr<WorkbookSheet>(new WorkbookSheet(
      sheet, std::vector<SheetColumn>(columns.begin(), columns.end()), rowLimit_)));
  sheets_.back()->writeHeader(bold_);
  return sheets_.back().get();
}

bool Workbook::close(std::string& error) {
  if (workbook_ == nullptr) {
    error = "the workbook could not be started";
    return false;
  }
  std::vector<FILE*> rowFiles;
  for (const std::unique_ptr<WorkbookSheet>& sheet : sheets_) {
    sheet->finish();
    rowFiles.push_back(sheet->sheet_->optimize_tmpfile);
  }
  // workbook_close frees the workbook whatever it returns.
  const lxw_error result = workbook_close(std::exchange(workbook_, nullptr));
  if (result == LXW_NO_ERROR) return true;
  // When the file itself could not be created, no sheet was written, so no sheet's temporary file
  // was closed: close them here. (Later failures leave them to the process's end.)
  if (result == LXW_ERROR_CREATING_XLSX_FILE) {
    for (FILE* file : rowFiles) {
      if (file != nullptr) std::fclose(file);
    }
  }
  error = lxw_strerror(result);
  return false;
}

}  // namespace TAV
