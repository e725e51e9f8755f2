/*
 * Loads the tests' EDID data from EDID_TEST_DATA_DIR: single EDIDs as .bin files under edids, hex
 * texts under hex, and the tab-separated corpus edid-corpus.tsv. A file that cannot be opened
 * raises runtime_error naming its path. The list of names and the corpus are built on the first
 * call and kept in function-local statics, so later calls return the same objects. crlf turns LF
 * line ends into CR LF.
 */
#include "tests/support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace TAV::test {

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing test data file " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Bytes realEdid(const std::string& name) {
  const std::string data =
      readFile(std::filesystem::path(EDID_TEST_DATA_DIR) / "edids" / (name + ".bin"));
  return Bytes(data.begin(), data.end());
}

std::string independentHex(const std::string& name) {
  return readFile(std::filesystem::path(EDID_TEST_DATA_DIR) / "hex" / (name + ".hex"));
}

const std::vector<std::string>& realEdidNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> found;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(EDID_TEST_DATA_DIR) / "edids")) {
      if (entry.path().extension() == ".bin") found.push_back(entry.path().stem().string());
    }
    // Sorted, so the names come in the same order whatever order the directory lists them in.
    std::sort(found.begin(), found.end());
    return found;
  }();
  return names;
}

const std::vector<CorpusEdid>& edidCorpus() {
  static const std::vector<CorpusEdid> edids = [] {
    std::istringstream in(readFile(std::filesystem::path(EDID_TEST_DATA_DIR) / "edid-corpus.tsv"));
    std::vector<CorpusEdid> found;
    // Each line that is not empty or a # comment is a name, a source and a hex text separated by
    // tabs; the hex is read two digits at a time, a trailing odd digit is ignored, and stoul
    // throws on a pair that is not hex.
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      CorpusEdid edid;
      std::string hex;
      std::getline(fields, edid.name, '\t');
      std::getline(fields, edid.source, '\t');
      std::getline(fields, hex, '\t');
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        edid.bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
      }
      found.push_back(std::move(edid));
    }
    return found;
  }();
  return edids;
}

const CorpusEdid& corpusEdid(const std::string& name) {
  for (const CorpusEdid& edid : edidCorpus()) {
    if (edid.name == name) return edid;
  }
  // An unknown name throws rather than returning a reference.
  throw std::runtime_error("no EDID " + name + " in edid-corpus.tsv");
}

std::string crlf(const std::string& lf) {
  std::string out;
  for (const char c : lf) {
    // Each LF gets a CR before it, so a CR LF already present becomes CR CR LF.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace TAV::test
