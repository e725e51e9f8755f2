/*
 * Writes the CSV outputs. appendCsvField quotes and escapes one field. writeHeader and writeRow
 * lay out any field table, either the monitor fields or the change fields, against its items.
 * CsvView writes the header as it is constructed and then one row per monitor row for each dump
 * added. ChangeCsvView writes its header the same way, then one row per change of each comparison.
 */
#include "report/csv_view.h"

#include "report/change_fields.h"
#include "report/monitor_fields.h"

namespace TAV {

void appendCsvField(std::string& out, std::string_view text, bool isText) {
  // Only text fields are checked for a formula start. Numbers keep a leading '-', so negative
  // values stay numbers.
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
  // The apostrophe goes inside the quotes, so =1,2 becomes "'=1,2".
  if (formula) out += '\'';
  for (const char c : text) {
    // A quote is doubled, so a"b becomes "a""b".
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

namespace {

// The byte order mark and the header row of `fields`' names.
template <class Field>
void writeHeader(OutputSink& out, std::span<const Field> fields) {
  std::string header = "\xEF\xBB\xBF";
  for (const Field& field : fields) {
    // The 3 bytes are the byte order mark, so the first name gets no comma before it.
    if (header.size() > 3) header += ',';
    header += field.name;
  }
  out.write(header + "\r\n");
}

// One row of `fields` for `item`, into `line`.
template <class Field, class Item>
void writeRow(OutputSink& out, std::span<const Field> fields, const Item& item, std::string& line,
              std::string& scratch) {
  line.clear();
  for (const Field& field : fields) {
    // A comma goes before every field but the first, which is found by its address in the span.
    if (&field != fields.data()) line += ',';
    appendCsvField(line, field.text(item, scratch), field.type == FieldType::Text);
  }
  line += "\r\n";
  out.write(line);
}

}  // namespace

CsvView::CsvView(OutputSink& out) : out_(out) { writeHeader(out_, monitorFields()); }

void CsvView::add(const DumpFile& dump) {
  forEachMonitorRow(
      dump, [&](const MonitorRow& row) { writeRow(out_, monitorFields(), row, line_, scratch_); });
}

ChangeCsvView::ChangeCsvView(OutputSink& out) : out_(out) { writeHeader(out_, changeFields()); }

void ChangeCsvView::addComparison(const SnapshotComparison& comparison) {
  // These buffers are local, so they are reused only within one comparison.
  std::string line;
  std::string scratch;
  for (const MonitorChange& change : comparison.changes) {
    writeRow(out_, changeFields(), change, line, scratch);
  }
}

}  // namespace TAV
