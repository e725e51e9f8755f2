/*
 * Reads a dump's text back into records, independently of the code that writes it. The text is
 * split into lines, then walked as a name line followed either by one empty line or by hex lines.
 * A lone message line stands in place of any records. The first break in this layout stops the
 * walk and sets error to the 1-based line number, keeping the records finished so far.
 */
#include "tests/app/sweep/dump_records.h"

#include <cstddef>

namespace TAV::test::sweep {

namespace {

// The loop stops once start reaches the end, so a final newline adds no empty last line;
// "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Only digits and upper-case letters count, so a lower-case pair makes the line no hex line.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the bytes of one hex line; false when it is not one.
bool appendHexLine(const std::string& line, Bytes& edid) {
  // n pairs take 3n-1 characters, from 2 up to 47 for 16 pairs. "0A 1B" has 5 and passes; an empty
  // line fails.
  if (line.size() > 16 * 3 - 1 || (line.size() + 1) % 3 != 0) return false;
  for (std::size_t at = 0; at < line.size(); at += 3) {
    const int high = hexDigit(line[at]);
    const int low = hexDigit(line[at + 1]);
    // A space must separate two pairs, and nothing may follow the last one.
    if (high < 0 || low < 0 || (at + 2 < line.size() && line[at + 2] != ' ')) return false;
    edid.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

bool isNameLine(const std::string& line) { return !line.empty() && line.back() == ':'; }

}  // namespace

ParsedDump parseDump(const std::string& text) {
  ParsedDump dump;
  const std::vector<std::string> lines = linesOf(text);
  if (lines.size() == 1 &&
      (lines[0] == "Failed to load displays." || lines[0] == "No displays found.")) {
    dump.message = lines[0];
    return dump;
  }
  for (std::size_t i = 0; i < lines.size();) {
    if (!isNameLine(lines[i])) {
      dump.error = "line " + std::to_string(i + 1) + " is no name line: " + lines[i];
      return dump;
    }
    DumpRecord record{lines[i].substr(0, lines[i].size() - 1), {}};
    ++i;
    // An empty line straight after the name marks a display without an EDID; it is consumed so the
    // next name line is read next.
    if (i < lines.size() && lines[i].empty()) {
      ++i;  // no EDID
    } else {
      // Full lines of 16 pairs, then at most one shorter line.
      while (i < lines.size() && !isNameLine(lines[i])) {
        const std::size_t before = record.edid.size();
        // A size that is no multiple of 16 means an earlier line was short, so only the last line
        // may be short. For 20 bytes the lines hold 16 and 4; a third line meets before = 20 and
        // fails.
        if (before % 16 != 0 || !appendHexLine(lines[i], record.edid) ||
            record.edid.size() == before) {
          dump.error = "line " + std::to_string(i + 1) + " is no hex line: " + lines[i];
          return dump;
        }
        ++i;
      }
      // A name line followed directly by another name line, or ending the text, has neither the
      // empty line nor any hex.
      if (record.edid.empty()) {
        dump.error = "no EDID line after " + record.name;
        return dump;
      }
    }
    dump.records.push_back(std::move(record));
  }
  // Empty text gives no lines and lands here too.
  if (dump.records.empty()) dump.error = "an empty dump";
  return dump;
}

}  // namespace TAV::test::sweep
