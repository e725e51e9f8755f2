#include "report/csv_view.h"

#include <vector>

#include "report/identity_text.h"

namespace TAV {

namespace {

constexpr const char* kHeader =
    "file,status,error,instanceId,edidSize,manufacturer,productCode,pnpId,serialNumber,"
    "serialText,name,week,year,modelYear,version,widthCm,heightCm,diagonalInches,width,height,"
    "refreshHz,interlaced,extensionBlocks,checksumsValid";

// A row built in one string: fields appended in place, no string per field.
class Row {
 public:
  Row& text(std::string_view value) {
    separate();
    appendCsvField(line_, value, true);
    return *this;
  }
  Row& number(std::string_view value) {
    separate();
    line_ += value;
    return *this;
  }
  template <class T>
  Row& number(const std::optional<T>& value) {
    return number(value ? std::to_string(*value) : std::string());
  }
  Row& empty(int count) {
    line_.append(static_cast<std::size_t>(count), ',');
    return *this;
  }
  const std::string& line() {
    line_ += "\r\n";
    return line_;
  }

 private:
  void separate() {
    if (!first_) line_ += ',';
    first_ = false;
  }
  std::string line_;
  bool first_ = true;
};

const char* boolean(bool value) { return value ? "true" : "false"; }

void identityFields(Row& row, const EdidIdentity& identity) {
  row.text(identity.manufacturer)
      .number(std::to_string(identity.productCode))
      .text(pnpId(identity))
      .number(identity.serialNumber)
      .text(identity.serialText.value_or(""))
      .text(identity.name.value_or(""))
      .number(identity.week)
      .number(identity.year)
      .number(identity.modelYear)
      .text(versionText(identity));
  if (identity.imageSizeCm) {
    row.number(std::to_string(identity.imageSizeCm->first))
        .number(std::to_string(identity.imageSizeCm->second))
        .number(fixedPoint(*diagonalInches(identity), 1));
  } else {
    row.empty(3);
  }
  if (identity.preferred) {
    const EdidTiming& timing = *identity.preferred;
    row.number(std::to_string(timing.width))
        .number(std::to_string(timing.height))
        .number(fixedPoint(roundedRefreshHz(timing.refreshHz), 3))
        .number(boolean(timing.interlaced));
  } else {
    row.empty(4);
  }
  row.number(std::to_string(identity.extensionBlocks)).number(boolean(identity.checksumsValid));
}

constexpr int kIdentityFields = 19;  // manufacturer .. checksumsValid

}  // namespace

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
  out_.write("\xEF\xBB\xBF");
  out_.write(kHeader);
  out_.write("\r\n");
}

void CsvView::add(const DumpFile& dump) {
  const std::string_view status = statusName(dump.status);
  if (dump.monitors.empty()) {
    Row row;
    row.text(dump.name).text(status).text(dump.error).empty(2 + kIdentityFields);
    out_.write(row.line());
    return;
  }
  for (const DumpRecord& record : dump.monitors) {
    Row row;
    row.text(dump.name)
        .text(status)
        .text(dump.error)
        .text(record.instanceId)
        .number(std::to_string(record.edid.size()));
    if (record.identity) {
      identityFields(row, *record.identity);
    } else {
      row.empty(kIdentityFields);
    }
    out_.write(row.line());
  }
}

}  // namespace TAV
