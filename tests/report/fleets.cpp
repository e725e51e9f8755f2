/*
 * Turns tests/report/fleets.txt into Fleet records, writes a fleet's dump files to disk, and
 * renders edid-report's JSON outcome as lines in the vocabulary of the file's "expect" lines.
 * readFleets builds each file's bytes from "line" entries and from instance-id sections whose hex
 * comes from independentHex. writeFleet puts those bytes under a folder. outcomeLines turns a
 * parsed JSON document and an exit code into lines that can be compared with a Fleet's expected
 * list.
 */
#include "tests/report/fleets.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/test_data.h"

namespace TAV::test {

namespace {

// The hex lines of "NAME", "NAME:128" (its first 128 bytes, 16 to a line) or "-" (none).
std::string hexLines(const std::string& edid) {
  // "-" gives a single newline, so the instance-id header is followed by an empty line: an entry
  // with no EDID.
  if (edid == "-") return "\n";
  const std::size_t colon = edid.find(':');
  // Without a colon, substr(0, npos) takes the whole name, and every hex line is returned.
  const std::string hex = independentHex(edid.substr(0, colon));
  if (colon == std::string::npos) return hex;
  // The number after the colon counts bytes and is rounded down to whole 16-byte lines: "NAME:128"
  // gives 8 lines.
  const std::size_t lines = std::stoul(edid.substr(colon + 1)) / 16;
  std::size_t end = 0;
  // Each step moves end just past the next '\n', so after 8 steps end sits after the eighth line.
  for (std::size_t i = 0; i < lines; ++i) end = hex.find('\n', end) + 1;
  return hex.substr(0, end);
}

std::string pnpIdOf(const nlohmann::json& object) {
  // A null manufacturer prints as "-", the PnP id of a monitor without identity.
  if (object["manufacturer"].is_null()) return "-";
  char code[8];
  // The product code is written as four upper-case hex digits: manufacturer DEL with code 16884
  // (0x41F4) gives "DEL41F4".
  std::snprintf(code, sizeof code, "%04X", object["productCode"].get<unsigned>());
  return object["manufacturer"].get<std::string>() + code;
}

// For example, "onlyNow" with ["PC3", "PC4"] gives "onlyNow PC3 PC4".
std::string joined(const std::string& head, const nlohmann::json& names) {
  std::string line = head;
  for (const auto& name : names) line += " " + name.get<std::string>();
  return line;
}

}  // namespace

std::vector<Fleet> readFleets() {
  const std::filesystem::path path =
      std::filesystem::path(EDID_REPORT_TESTS_DIR) / "report" / "fleets.txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<Fleet> fleets;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and '#' lines are the file's comments.
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("fleet ", 0) == 0) {
      // Every fleet starts with the arguments --json --since before; the folders of its later
      // files are appended after these.
      fleets.push_back(Fleet{line.substr(6), {}, {"--json", "--since", "before"}, {}});
      continue;
    }
    // File lines and "expect" lines must follow a "fleet" line.
    if (fleets.empty()) throw std::runtime_error("a line before the first fleet: " + line);
    Fleet& fleet = fleets.back();
    if (line.rfind("expect ", 0) == 0) {
      fleet.expected.push_back(line.substr(7));
      continue;
    }
    std::istringstream words(line);
    std::string file, first;
    words >> file >> first;
    std::string rest;
    // The line splits into the file path, its first word, and the rest after the whitespace that
    // follows that word.
    std::getline(words >> std::ws, rest);
    // The word "line" copies the rest verbatim; any other first word is an instance id, written as
    // "ID:" followed by the hex lines the rest names.
    const std::string text = first == "line" ? rest + "\n" : first + ":\n" + hexLines(rest);
    // The path's first component is the snapshot folder. "before" is already the --since value,
    // and any other folder is added once, in order of first mention.
    const std::string folder = file.substr(0, file.find('/'));
    if (folder != "before" && std::find(fleet.arguments.begin(), fleet.arguments.end(), folder) ==
                                  fleet.arguments.end()) {
      fleet.arguments.push_back(folder);
    }
    auto known = std::find_if(fleet.files.begin(), fleet.files.end(),
                              [&](const auto& entry) { return entry.first == file; });
    // Lines for the same file accumulate. A new file is inserted at end(), so files keep the order
    // of their first mention.
    if (known == fleet.files.end()) known = fleet.files.insert(known, {file, ""});
    known->second += crlf(text);
  }
  return fleets;
}

void writeFleet(const Fleet& fleet, const std::filesystem::path& folder) {
  for (const auto& [file, bytes] : fleet.files) {
    // Creates the parent folders first, because the file paths hold a snapshot folder, as in
    // "before/PC1.txt".
    std::filesystem::create_directories((folder / file).parent_path());
    // Binary mode writes the stored CR LF bytes without any platform translation.
    std::ofstream(folder / file, std::ios::binary) << bytes;
  }
}

std::vector<std::string> outcomeLines(const nlohmann::json& document, const std::string& folder,
                                      int exitCode) {
  std::vector<std::string> lines;
  for (const auto& change : document.at("changes")) {
    std::string line = change["change"].get<std::string>() + " " +
                       change["computer"].get<std::string>() + " " +
                       change["instanceId"].get<std::string>() + " " + pnpIdOf(change);
    // A previousComputer means both the old computer and the old id are printed; a
    // previousInstanceId alone prints only the id.
    if (change.contains("previousComputer")) {
      line += " from " + change["previousComputer"].get<std::string>() + " " +
              change["previousInstanceId"].get<std::string>();
    } else if (change.contains("previousInstanceId")) {
      line += " from " + change["previousInstanceId"].get<std::string>();
    }
    lines.push_back(line);
  }
  // The one-sided computer lists are left out when empty, while the unchanged count is always
  // written.
  if (!document["computersOnlyBefore"].empty()) {
    lines.push_back(joined("onlyBefore", document["computersOnlyBefore"]));
  }
  if (!document["computersOnlyNow"].empty()) {
    lines.push_back(joined("onlyNow", document["computersOnlyNow"]));
  }
  lines.push_back("unchanged " + std::to_string(document["unchanged"].get<int>()));
  for (const auto& shared : document["sharedSerials"]) {
    // A string serialText is preferred; otherwise the numeric serialNumber is printed.
    const std::string serial = shared["serialText"].is_string()
                                   ? shared["serialText"].get<std::string>()
                                   : std::to_string(shared["serialNumber"].get<unsigned>());
    // For example: "shared before MSI3CA9 1 3 PC1 PC2", meaning snapshot, PnP id, serial, record
    // count, then the computers.
    lines.push_back(joined("shared " + shared["snapshot"].get<std::string>() + " " +
                               pnpIdOf(shared) + " " + serial + " " +
                               std::to_string(shared["records"].get<int>()),
                           shared["computers"]));
  }
  // Ignored dumps are gathered from both the current dumps and the since dumps.
  for (const auto* list : {&document["dumps"], &document["since"]["dumps"]}) {
    for (const auto& dump : *list) {
      // A dump without an "ignored" field counts as not ignored.
      if (!dump.value("ignored", false)) continue;
      std::string file = dump["file"].get<std::string>();
      // With folder "/tmp/f", the path "/tmp/f/before/x.txt" becomes "/before/x.txt", and the two
      // steps below make it "before/x.txt"; backslashes become slashes first, so Windows paths end
      // the same way.
      if (file.rfind(folder, 0) == 0) file.erase(0, folder.size());
      for (char& c : file) c = c == '\\' ? '/' : c;
      file.erase(0, file.find_first_not_of('/'));
      lines.push_back("ignored " + file);
    }
  }
  lines.push_back("exit " + std::to_string(exitCode));
  return lines;
}

}  // namespace TAV::test
