#include "tests/support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    std::sort(found.begin(), found.end());
    return found;
  }();
  return names;
}

}  // namespace TAV::test
