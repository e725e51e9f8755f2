// The decoder against the reference decoder, edid-decode, over every real EDID the repository
// holds: the 2,500 of tests/data/edid-corpus.tsv and those of tests/data/edids. Every field that
// edid-decode prints for the base block must agree, or differ only by one of the deliberate rules
// below, which README.md ("edid-report: how fields are decoded") states with an example.
#include <gtest/gtest.h>

#include <cstdlib>  // mkdtemp (POSIX)

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "edid/edid_identity.h"
#include "tests/edid/identity_fields.h"
#include "tests/support/test_data.h"

namespace TAV::test {
namespace {

struct RealEdid {
  std::string where;  // the corpus line or the file, for a reader of a failure
  std::string hex;    // the corpus line's hex, or the file's bytes as hex
  Bytes bytes;
};

std::string hexOf(const Bytes& bytes) {
  std::string hex;
  char pair[3];
  for (const auto b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

Bytes bytesOfHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<RealEdid> corpusEdids() {
  const auto path = std::filesystem::path(EDID_TEST_DATA_DIR) / "edid-corpus.tsv";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing " + path.string());
  std::vector<RealEdid> edids;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, source, hex;
    std::getline(fields, name, '\t');
    std::getline(fields, source, '\t');
    std::getline(fields, hex, '\t');
    edids.push_back(
        {"edid-corpus.tsv line " + std::to_string(lineNumber) + " (" + name + ", " + source + ")",
         hex, bytesOfHex(hex)});
  }
  return edids;
}

std::vector<RealEdid> fileEdids() {
  std::vector<RealEdid> edids;
  for (const auto& name : realEdidNames()) {
    const Bytes bytes = realEdid(name);
    edids.push_back({"edids/" + name + ".bin", hexOf(bytes), bytes});
  }
  return edids;
}

std::string rightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A deliberate difference: it explains a field where the decoder's value is not edid-decode's.
struct DeliberateRule {
  Field field;
  const char* name;
  bool (*explains)(const ReferenceDecoding& reference, const Bytes& edid,
                   const std::optional<std::string>& ours);
};

bool trailingSpacesDropped(const std::optional<std::string>& theirs,
                           const std::optional<std::string>& ours) {
  return theirs && ours && theirs->size() > ours->size() && rightTrimmed(*theirs) == *ours;
}

const DeliberateRule kDeliberateRules[] = {
    {Field::ProductName, "trailing spaces of a descriptor text dropped",
     [](const ReferenceDecoding& r, const Bytes&, const std::optional<std::string>& ours) {
       return trailingSpacesDropped(r.fields[static_cast<std::size_t>(Field::ProductName)], ours);
     }},
    {Field::ProductSerial, "trailing spaces of a descriptor text dropped",
     [](const ReferenceDecoding& r, const Bytes&, const std::optional<std::string>& ours) {
       return trailingSpacesDropped(r.fields[static_cast<std::size_t>(Field::ProductSerial)], ours);
     }},
    // edid-decode names no preferred timing when the feature byte's "preferred timing mode" bit
    // (byte 24, bit 1) is clear; the decoder takes the first detailed timing descriptor anyway,
    // and it must still equal edid-decode's "DTD 1" of block 0.
    {Field::PreferredTiming, "the first detailed timing whatever the feature bit",
     [](const ReferenceDecoding& r, const Bytes& edid, const std::optional<std::string>& ours) {
       const bool firstIsTiming = edid[54] != 0 || edid[55] != 0;
       return !r.fields[static_cast<std::size_t>(Field::PreferredTiming)] &&
              (edid[24] & 0x02) == 0 && firstIsTiming && ours && ours == r.firstDetailedTiming;
     }},
};

struct FieldTally {
  int agree = 0;
  int deliberate = 0;
  int disagree = 0;
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "edid-agreement-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string shown(const std::optional<std::string>& value) {
  return value ? "'" + *value + "'" : "(absent)";
}

// edid-decode's output for every EDID, from a few runs at a time: each run is a process of its own,
// so the cores share them.
std::vector<std::string> edidDecodeOutputs(const std::vector<RealEdid>& edids,
                                           const ScratchDir& scratch) {
  std::vector<std::string> outputs(edids.size());
  std::atomic<std::size_t> next{0};
  std::mutex errorLock;
  std::string error;
  auto work = [&](unsigned worker) {
    const std::string file = scratch.path() + "/edid-" + std::to_string(worker) + ".bin";
    for (std::size_t i = next++; i < edids.size(); i = next++) {
      try {
        outputs[i] = runEdidDecode(edids[i].bytes, file);
      } catch (const std::exception& e) {
        const std::lock_guard<std::mutex> hold(errorLock);
        error = e.what();
        next = edids.size();
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w)
    workers.emplace_back(work, w);
  for (auto& t : workers) t.join();
  if (!error.empty()) throw std::runtime_error(error);
  return outputs;
}

TEST(EdidDecodeAgreement, EveryRealEdidAgreesOnEveryField) {
  ScratchDir scratch;
  std::vector<RealEdid> edids = corpusEdids();
  const std::vector<RealEdid> files = fileEdids();
  edids.insert(edids.end(), files.begin(), files.end());
  ASSERT_GT(edids.size(), 2500u);
  // The reference must be there: scripts/setup installs it, and a test without it proves nothing.
  std::vector<std::string> outputs;
  ASSERT_NO_THROW(outputs = edidDecodeOutputs(edids, scratch)) << "edid-decode must run";

  std::array<FieldTally, kFieldCount> tally{};
  // Per field, each rule that explained a difference and the first EDID it explained.
  std::array<std::vector<std::pair<std::string, std::string>>, kFieldCount> rulesSeen;
  int withIdentity = 0;
  for (std::size_t e = 0; e < edids.size(); ++e) {
    const RealEdid& edid = edids[e];
    const ReferenceDecoding reference = parseEdidDecodeOutput(outputs[e]);
    const auto identity = decodeEdidIdentity(edid.bytes);
    if (reference.hasBaseBlock != identity.has_value()) {
      ADD_FAILURE() << edid.where << ": edid-decode "
                    << (reference.hasBaseBlock ? "decodes" : "refuses") << " it, the decoder "
                    << (identity ? "decodes" : "refuses") << " it\n  " << edid.hex;
      continue;
    }
    if (!identity) continue;
    ++withIdentity;
    const FieldValues ours = fieldsOf(*identity);
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      const Field field = static_cast<Field>(i);
      if (ours[i] == reference.fields[i]) {
        ++tally[i].agree;
        continue;
      }
      const DeliberateRule* rule = nullptr;
      for (const auto& r : kDeliberateRules) {
        if (r.field == field && r.explains(reference, edid.bytes, ours[i])) rule = &r;
      }
      if (rule) {
        ++tally[i].deliberate;
        auto& seen = rulesSeen[i];
        if (std::none_of(seen.begin(), seen.end(),
                         [rule](const auto& s) { return s.first == rule->name; })) {
          seen.emplace_back(rule->name, edid.where);
        }
        continue;
      }
      ++tally[i].disagree;
      ADD_FAILURE() << edid.where << ": " << fieldName(field) << ": edid-decode "
                    << shown(reference.fields[i]) << ", decoder " << shown(ours[i]) << "\n  "
                    << edid.hex;
    }
  }

  // The agreement per field, for the log.
  std::cout << "Agreement with edid-decode over " << edids.size() << " real EDIDs (" << withIdentity
            << " with a base block):\n";
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    std::cout << "  " << fieldName(static_cast<Field>(i)) << ": " << tally[i].agree << " of "
              << withIdentity << " agree";
    if (tally[i].deliberate > 0) {
      std::cout << ", " << tally[i].deliberate << " differ by rule (";
      for (std::size_t r = 0; r < rulesSeen[i].size(); ++r) {
        std::cout << (r > 0 ? "; " : "") << rulesSeen[i][r].first << ", e.g. "
                  << rulesSeen[i][r].second;
      }
      std::cout << ")";
    }
    if (tally[i].disagree > 0) std::cout << ", " << tally[i].disagree << " DISAGREE";
    std::cout << "\n";
  }
}

}  // namespace
}  // namespace TAV::test
