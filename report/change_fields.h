// The fields of one change (report/snapshot_compare.h) as the flat outputs show them: the CSV's
// columns with --since, the page's and the workbook's. Named as the JSON names them. One table,
// as report/monitor_fields.h is for the monitors.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "report/monitor_fields.h"
#include "report/snapshot_compare.h"

namespace TAV {

struct ChangeField {
  std::string_view name;
  FieldType type;
  // The field's text for `change`: a view of the change's own text or of `scratch`. Empty when the
  // change has no value (a monitor without identity, a field of another kind of change).
  std::string_view (*text)(const MonitorChange& change, std::string& scratch);
};

// Every field, in output order.
std::span<const ChangeField> changeFields();

// A field of a shared serial as JSON's sharedSerials names it, for the page's and the workbook's
// tables; `computers` is the list joined by ", ".
struct SharedSerialField {
  std::string_view name;
  FieldType type;
  std::string_view (*text)(const SharedSerial& shared, std::string& scratch);
};

std::span<const SharedSerialField> sharedSerialFields();

}  // namespace TAV
