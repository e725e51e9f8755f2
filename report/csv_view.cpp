#include "report/csv_view.h"

#include "report/monitor_fields.h"

namespace TAV {

void appendCsvField(std::string& out, std::string_view text, bool isText) {
  const bool formula = isText && !text.empty() &&
                       (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r');
  bool quoted = false;
  for (const char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      quoted = true;
      break;
    }
  }
  if (!quoted) {
    if (formula) out += '\'';
    out += text;
    return;
  }
  out += '"';
  if (formula) out += '\'';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string csvField(std::string_view text, bool isText) {
  std::string field;
  appendCsvField(field, text, isText);
  return field;
}

CsvView::CsvView(OutputSink& out) : out_(out) {
  std::string header = "\xEF\xBB\xBF";
  for (const MonitorField& field : monitorFields()) {
    if (header.size() > 3) header += ',';
    header += field.name;
  }
  out_.write(header + "\r\n");
}

void CsvView::add(const DumpFile& dump) {
  forEachMonitorRow(dump, [&](const MonitorRow& row) {
    line_.clear();
    for (const MonitorField& field : monitorFields()) {
      if (&field != monitorFields().data()) line_ += ',';
      appendCsvField(line_, field.text(row, scratch_), field.type == FieldType::Text);
    }
    line_ += "\r\n";
    out_.write(line_);
  });
}

}  // namespace TAV
