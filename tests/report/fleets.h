// The fleets of tests/report/fleets.txt: two collections of dump files each, and the outcome that
// `edid-report --json --since before NOW...` must give, as lines (the file documents them).
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace TAV::test {

struct Fleet {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // "before/PC1.txt", its bytes
  std::vector<std::string> arguments;  // relative to the fleet's folder: --json --since before ...
  std::vector<std::string> expected;   // the "expect" lines, without "expect "
};

// Every fleet of tests/report/fleets.txt, its dump files rendered (CR LF) from the real EDIDs.
std::vector<Fleet> readFleets();

// Writes the fleet's files under `folder` (made if missing).
void writeFleet(const Fleet& fleet, const std::filesystem::path& folder);

// The outcome as the "expect" lines say it: each change, the computers on one side only, the
// unchanged count, the shared serials, the ignored dumps (their file relative to `folder`, with
// '/'), the exit code.
std::vector<std::string> outcomeLines(const nlohmann::json& document, const std::string& folder,
                                      int exitCode);

}  // namespace TAV::test
