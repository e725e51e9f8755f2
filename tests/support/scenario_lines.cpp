/*
 * Parses the line-based scenario text and the values in it. forEachLine splits each line into a
 * kind word and key=value fields, hands them to the caller's handler, and stops with a numbered
 * error at the first line that is malformed or refused. number, the hex pair reader and edidField
 * turn field values into integers and EDID bytes. edidField takes either inline hex or a file,
 * with a relative file resolved against the folder that folderOf returns for the scenario's path.
 */
#include "tests/support/scenario_lines.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace standin::lines {

namespace {

bool hexBytes(const std::string& text, std::vector<std::uint8_t>& out) {
  // Each two characters are parsed through number with a 0x prefix; out is left untouched on
  // failure. For example, "00FF" gives {0x00, 0xFF}.
  if (text.size() % 2 != 0) return false;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    long long value = 0;
    if (!number("0x" + text.substr(i, 2), value)) return false;
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  out = std::move(bytes);
  return true;
}

}  // namespace

bool forEachLine(const std::string& text, const LineHandler& handle, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string kind;
    // A blank line or one whose first word starts with # is skipped; the first word is the line's
    // kind.
    if (!(words >> kind) || kind[0] == '#') continue;
    Fields fields;
    std::string word;
    while (words >> word) {
      const std::size_t equals = word.find('=');
      if (equals == std::string::npos) {
        error = "line " + std::to_string(lineNumber) + ": '" + word + "' is not key=value";
        return false;
      }
      // The split is at the first =, so a value may itself hold = and a key may be empty; when a
      // key repeats, the last value wins.
      fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    std::string what;
    if (!handle(kind, fields, what)) {
      error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    }
  }
  return true;
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool number(const std::string& text, long long& out) {
  if (text.empty()) return false;
  std::size_t used = 0;
  try {
    // Base 0: a 0x prefix means hexadecimal, a leading 0 octal, anything else decimal. The whole
    // text must be used, so "12a" fails, but out has already been written by then.
    out = std::stoll(text, &used, 0);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

bool edidField(const Fields& fields, const std::string& folder, std::vector<std::uint8_t>& out,
               std::string& error) {
  // hex= is used when present, even if edid= is given too.
  if (auto it = fields.find("hex"); it != fields.end()) {
    if (hexBytes(it->second, out)) return true;
    error = "hex= is not an even number of hex digits";
    return false;
  }
  auto it = fields.find("edid");
  if (it == fields.end()) return true;
  std::string path = it->second;
  // Absolute means a leading slash or backslash, or a drive letter such as C:.
  const bool absolute =
      !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
  if (!absolute && !folder.empty()) path = folder + "/" + path;
  std::string data;
  if (!readFile(path, data)) {
    error = "cannot read EDID file " + path;
    return false;
  }
  out.assign(data.begin(), data.end());
  return true;
}

}  // namespace standin::lines
