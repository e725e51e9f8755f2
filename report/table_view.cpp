/*
 * Renders dumps as an aligned plain-text table for people, followed by an optional snapshot
 * comparison. TableView::add turns each dump's monitors into rows of printable text, plus a note
 * row when the dump's status is not Ok. Rows wait in lines_ because writeTable can only set column
 * widths once every row is known. finish() writes the main table, then the shared-serial footnote
 * if any serial was marked, then the comparison if addComparison stored one. The stored comparison
 * is held by address, so it must stay alive until finish().
 */
#include "report/table_view.h"

#include <algorithm>

#include "report/identity_text.h"
#include "report/maker_names.h"

namespace TAV {

namespace {

// add fills cells by index in this order, from 0 for COMPUTER to 10 for CHECKSUMS, so reordering
// or inserting a heading means renumbering those indices.
const TableView::Cells kHeading = {"COMPUTER",  "INSTANCE ID", "PNP ID",   "MAKER",
                                   "NAME",      "SERIAL",      "MADE",     "SIZE",
                                   "PREFERRED", "EXT",         "CHECKSUMS"};
// writeComparison fills cells 5 to 7 (PNP ID, NAME, SERIAL) by index, so they must stay at these
// positions.
const TableView::Cells kChangeHeading = {
    "CHANGE", "COMPUTER", "INSTANCE ID", "PREVIOUS COMPUTER", "PREVIOUS INSTANCE ID",
    "PNP ID", "NAME",     "SERIAL"};
const TableView::Cells kSharedHeading = {"SNAPSHOT", "PNP ID", "SERIAL", "RECORDS", "COMPUTERS"};

// Beside a serial that other records share.
constexpr const char* kSharedMark = " *";

// Control characters would move the cursor or break the line: shown as '?'.
std::string printable(std::string_view text) {
  // Works on a copy, byte by byte: bytes 0x80 and above pass through, so multi-byte UTF-8 stays
  // intact. For example, "A\tB" becomes "A?B".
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
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so each encoded character
    // counts once: "Café" is 5 bytes but 4 columns.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The serial text, else the number.
std::string serialOf(const std::optional<std::string>& text,
                     const std::optional<std::uint32_t>& number) {
  // Text wins over number when both are present. With no text and number 12345 the result is
  // "12345"; with neither it is empty.
  if (text) return *text;
  if (number) return std::to_string(*number);
  return {};
}

std::string pnpIdOf(const std::string& manufacturer, std::uint16_t productCode) {
  // Builds an identity with only these two fields set, so that comparison rows get their PnP ID
  // from the same pnpId as full records.
  EdidIdentity identity;
  identity.manufacturer = manufacturer;
  identity.productCode = productCode;
  return pnpId(identity);
}

// `lines` under `heading`, the columns aligned; a note runs on past the columns.
void writeTable(OutputSink& out, const TableView::Cells& heading,
                const std::vector<TableView::Line>& lines) {
  // Widths start at the heading's own width, so a column is never narrower than its heading.
  std::vector<std::size_t> widths(heading.size());
  for (std::size_t c = 0; c < heading.size(); ++c) widths[c] = columns(heading[c]);
  for (const TableView::Line& line : lines) {
    // A note line counts only its first cell, so a long note does not widen the second column.
    const std::size_t used = line.note ? 1 : heading.size();
    for (std::size_t c = 0; c < used; ++c) widths[c] = std::max(widths[c], columns(line.cells[c]));
  }
  auto write = [&](const TableView::Cells& cells, std::size_t count) {
    std::string text;
    for (std::size_t c = 0; c < count; ++c) {
      text += cells[c];
      // Pads to the column's width plus a two-space gap, and only between cells. If widths[0] is
      // 8, "PC1" gets 8 − 3 + 2 = 7 spaces.
      if (c + 1 < count) text.append(widths[c] - columns(cells[c]) + 2, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out.write(text + "\n");
  };
  write(heading, heading.size());
  // A note line writes two cells: the computer, padded to column 0, then the note running on
  // unpadded.
  for (const TableView::Line& line : lines) write(line.cells, line.note ? 2 : heading.size());
}

std::string listOf(const std::vector<std::string>& names) {
  // An empty list shows as "(none)" rather than nothing, so the label never ends bare.
  if (names.empty()) return "(none)";
  std::string text;
  // Joins the names with ", " and makes each name printable.
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + printable(name);
  return text;
}

void writeComparison(OutputSink& out, const SnapshotComparison& comparison) {
  out.write("\n");
  if (comparison.changes.empty()) {
    out.write("No changes.\n");
  } else {
    std::vector<TableView::Line> lines;
    for (const MonitorChange& change : comparison.changes) {
      TableView::Line line;
      // The three identity cells start empty, so a change without identity leaves PNP ID and
      // SERIAL blank.
      line.cells = {changeName(change.kind),
                    change.computer,
                    change.instanceId,
                    change.previousComputer,
                    change.previousInstanceId,
                    "",
                    "",
                    ""};
      if (change.identity) {
        const MonitorIdentityFields& identity = *change.identity;
        line.cells[5] = pnpIdOf(identity.manufacturer, identity.productCode);
        line.cells[6] = identity.name.value_or("");
        line.cells[7] = serialOf(identity.serialText, identity.serialNumber);
      } else {
        line.cells[6] = "(no identity)";
      }
      // Runs after every cell is filled, so computers and instance IDs are made printable too, not
      // just identity text.
      for (std::string& cell : line.cells) cell = printable(cell);
      lines.push_back(std::move(line));
    }
    writeTable(out, kChangeHeading, lines);
  }
  // These summary lines are written whether or not there were changes.
  out.write("\nComputers only before: " + listOf(comparison.computersOnlyBefore) +
            "\nComputers only now: " + listOf(comparison.computersOnlyNow) +
            "\nUnchanged monitors: " + std::to_string(comparison.unchanged) + "\n\n");
  if (comparison.sharedSerials.empty()) {
    out.write("No shared serials.\n");
    return;
  }
  std::vector<TableView::Line> lines;
  for (const SharedSerial& shared : comparison.sharedSerials) {
    TableView::Line line;
    line.cells = {shared.snapshot, pnpIdOf(shared.key.manufacturer, shared.key.productCode),
                  printable(serialOf(shared.key.serialText, shared.key.serialNumber)),
                  std::to_string(shared.records), listOf(shared.computers)};
    lines.push_back(std::move(line));
  }
  writeTable(out, kSharedHeading, lines);
}

std::string sizeOf(const EdidIdentity& identity) {
  // Without an image size the SIZE cell stays empty. Otherwise 53 by 30 gives "53x30 cm " followed
  // by the diagonal in inches with one decimal and an inch mark.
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
    // Sized to the heading so that writeTable can read every column of a monitor row, even when
    // only the NAME column is set.
    cells.resize(kHeading.size());
    cells[0] = dump.computer;
    cells[1] = record.instanceId;
    if (record.identity) {
      const EdidIdentity& identity = *record.identity;
      cells[2] = pnpId(identity);
      const std::optional<MakerName> maker = makerName(identity.manufacturer);
      // Falls back to the raw manufacturer code when makerName knows no name for it.
      cells[3] = maker ? std::string(maker->name) : identity.manufacturer;
      cells[4] = identity.name.value_or("");
      cells[5] = serialOf(identity.serialText, identity.serialNumber);
      // marked_ makes finish() add the footnote that explains the mark.
      if (record.serialShared) {
        cells[5] += kSharedMark;
        marked_ = true;
      }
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
  // The note row comes after the dump's monitor rows, so a dump with monitors and a bad status
  // shows both.
  if (dump.status != DumpStatus::Ok) {
    Line line;
    line.note = true;
    // Exactly two cells, matching the count writeTable writes for note lines.
    line.cells.resize(2);
    line.cells[0] = printable(dump.computer);
    // The note names the file, since a computer's name does not say which file failed.
    std::string note = dump.name + ": " + statusName(dump.status);
    // The error text is appended only when there is one.
    if (!dump.error.empty()) note += ": " + dump.error;
    line.cells[1] = printable(note);
    lines_.push_back(std::move(line));
  }
}

void TableView::finish() {
  writeTable(out_, kHeading, lines_);
  if (marked_) out_.write("*: a serial that other monitors report too: it identifies nothing\n");
  if (comparison_ != nullptr) writeComparison(out_, *comparison_);
}

}  // namespace TAV
