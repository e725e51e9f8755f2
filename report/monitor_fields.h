// The flat fields of one monitor row, in the order every flat output shows them: the CSV's
// columns, the workbook's and the page's. One table, so that a field added here reaches every flat
// view alike and each view only decides how to write a field of its type.
#pragma once

#include <charconv>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "report/dump_file.h"

namespace TAV {

enum class FieldType {
  Text,     // any text from the dump or the EDID: never a number or a formula to a spreadsheet
  Number,   // an integer or a decimal with a point ("60.000"), as text
  Boolean,  // "true" or "false"
};

// One row: a monitor of a dump, or a dump with no monitor (`record` null), which has only the
// dump's own fields.
struct MonitorRow {
  const DumpFile& dump;
  const DumpRecord* record = nullptr;
};

struct MonitorField {
  std::string_view name;  // the CSV header's name
  FieldType type;
  // The field's text for `row`: a view of the model's own text, or of `scratch`, which the field
  // may overwrite. Empty when the row has no value. The view lives until `scratch` or the row's
  // dump changes.
  std::string_view (*text)(const MonitorRow& row, std::string& scratch);
};

// Every field, in output order.
std::span<const MonitorField> monitorFields();

// An integer field's text, in `scratch`; empty without a value.
template <class T>
std::string_view integerText(std::optional<T> value, std::string& scratch) {
  if (!value) return {};
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), *value).ptr;
  scratch.assign(digits, end);
  return scratch;
}

// The rows of `dump` as the flat outputs show them: one per monitor, or one for the dump alone
// when it has none (a message dump, an unreadable file, a file malformed before its first record).
template <class Visit>
void forEachMonitorRow(const DumpFile& dump, Visit&& visit) {
  if (dump.monitors.empty()) {
    visit(MonitorRow{dump, nullptr});
    return;
  }
  for (const DumpRecord& record : dump.monitors) visit(MonitorRow{dump, &record});
}

}  // namespace TAV
