#include "report/table_view.h"

#include <algorithm>

#include "report/identity_text.h"
#include "report/maker_names.h"

namespace TAV {

namespace {

const TableView::Cells kHeading = {"COMPUTER",  "INSTANCE ID", "PNP ID",   "MAKER",
                                   "NAME",      "SERIAL",      "MADE",     "SIZE",
                                   "PREFERRED", "EXT",         "CHECKSUMS"};

// Control characters would move the cursor or break the line: shown as '?'.
std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

// The width a terminal gives UTF-8 text: one column per character.
std::size_t columns(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string serialOf(const EdidIdentity& identity) {
  if (identity.serialText) return *identity.serialText;
  if (identity.serialNumber) return std::to_string(*identity.serialNumber);
  return {};
}

std::string sizeOf(const EdidIdentity& identity) {
  if (!identity.imageSizeCm) return {};
  return std::to_string(identity.imageSizeCm->first) + "x" +
         std::to_string(identity.imageSizeCm->second) + " cm " +
         fixedPoint(*diagonalInches(identity), 1) + "\"";
}

}  // namespace

void TableView::add(const DumpFile& dump) {
  for (const DumpRecord& record : dump.monitors) {
    Line line;
    Cells& cells = line.cells;
    cells[0] = dump.computer;
    cells[1] = record.instanceId;
    if (record.identity) {
      const EdidIdentity& identity = *record.identity;
      cells[2] = pnpId(identity);
      const std::optional<MakerName> maker = makerName(identity.manufacturer);
      cells[3] = maker ? std::string(maker->name) : identity.manufacturer;
      cells[4] = identity.name.value_or("");
      cells[5] = serialOf(identity);
      cells[6] = madeText(identity);
      cells[7] = sizeOf(identity);
      cells[8] = preferredText(identity);
      cells[9] = std::to_string(identity.extensionBlocks);
      cells[10] = identity.checksumsValid ? "ok" : "BAD";
    } else if (record.edid.empty()) {
      cells[4] = "(no EDID)";
    } else {
      cells[4] = "(not an EDID: " + std::to_string(record.edid.size()) + " bytes)";
    }
    for (std::string& cell : cells) cell = printable(cell);
    lines_.push_back(std::move(line));
  }
  if (dump.status != DumpStatus::Ok) {
    Line line;
    line.note = true;
    line.cells[0] = printable(dump.computer);
    // The note names the file, since a computer's name does not say which file failed.
    std::string note = dump.name + ": " + statusName(dump.status);
    if (!dump.error.empty()) note += ": " + dump.error;
    line.cells[1] = printable(note);
    lines_.push_back(std::move(line));
  }
}

void TableView::finish() {
  std::array<std::size_t, kColumns> widths{};
  for (std::size_t c = 0; c < kColumns; ++c) widths[c] = columns(kHeading[c]);
  for (const Line& line : lines_) {
    const std::size_t used = line.note ? 1 : kColumns;  // a note runs on past the columns
    for (std::size_t c = 0; c < used; ++c) widths[c] = std::max(widths[c], columns(line.cells[c]));
  }
  auto write = [&](const Cells& cells, std::size_t count) {
    std::string text;
    for (std::size_t c = 0; c < count; ++c) {
      text += cells[c];
      if (c + 1 < count) text.append(widths[c] - columns(cells[c]) + 2, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out_.write(text + "\n");
  };
  write(kHeading, kColumns);
  for (const Line& line : lines_) write(line.cells, line.note ? 2 : kColumns);
}

}  // namespace TAV
