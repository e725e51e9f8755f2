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
#include "tests/edid/edid_shapes.h"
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
  int fromExtension = 0;  // of those that agree, the value came from a CTA-861 extension block
  std::string firstFromExtension;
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

// Decodes every EDID both ways and compares field by field: a difference that no deliberate rule
// explains is a failure that names the EDID, the field and both values. Prints the agreement per
// field.
void expectAgreement(const std::vector<RealEdid>& edids, const std::string& title) {
  ScratchDir scratch;
  // The reference must be there: scripts/setup installs it, and a test without it proves nothing.
  std::vector<std::string> outputs;
  ASSERT_NO_THROW(outputs = edidDecodeOutputs(edids, scratch)) << "edid-decode must run";

  std::array<FieldTally, kFieldCount> tally{};
  // Per field, each rule that explained a difference and the first EDID it explained.
  std::array<std::vector<std::pair<std::string, std::string>>, kFieldCount> rulesSeen;
  int withIdentity = 0;
  int cutInsideABlock = 0;
  for (std::size_t e = 0; e < edids.size(); ++e) {
    const RealEdid& edid = edids[e];
    const ReferenceDecoding reference = parseEdidDecodeOutput(outputs[e]);
    const auto identity = decodeEdidIdentity(edid.bytes);
    if (reference.hasBaseBlock != identity.has_value()) {
      // Deliberate: edid-decode refuses a record cut inside a block; its base block still tells
      // the identity, with the checksums not valid.
      const bool cut = identity && edid.bytes.size() % 128 != 0 && !identity->checksumsValid &&
                       outputs[e].find("is not a multiple of 128") != std::string::npos;
      if (cut) {
        ++cutInsideABlock;
      } else {
        ADD_FAILURE() << edid.where << ": edid-decode "
                      << (reference.hasBaseBlock ? "decodes" : "refuses") << " it, the decoder "
                      << (identity ? "decodes" : "refuses") << " it\n  " << edid.hex;
      }
      continue;
    }
    if (!identity) continue;
    ++withIdentity;
    const FieldValues ours = fieldsOf(*identity);
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      const Field field = static_cast<Field>(i);
      if (ours[i] == reference.fields[i]) {
        ++tally[i].agree;
        if (reference.fromExtension[i] && tally[i].fromExtension++ == 0) {
          tally[i].firstFromExtension = edid.where;
        }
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
  std::cout << "Agreement with edid-decode over " << edids.size() << " " << title << " ("
            << withIdentity << " decoded by both";
  if (cutInsideABlock > 0) {
    std::cout << "; " << cutInsideABlock << " cut inside a block, refused by edid-decode by rule";
  }
  std::cout << "):\n";
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    std::cout << "  " << fieldName(static_cast<Field>(i)) << ": " << tally[i].agree << " of "
              << withIdentity << " agree";
    if (tally[i].fromExtension > 0) {
      std::cout << " (" << tally[i].fromExtension
                << " from a CTA-861 extension block, the base block having none, e.g. "
                << tally[i].firstFromExtension << ")";
    }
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

TEST(EdidDecodeAgreement, EveryRealEdidAgreesOnEveryField) {
  std::vector<RealEdid> edids = corpusEdids();
  const std::vector<RealEdid> files = fileEdids();
  edids.insert(edids.end(), files.begin(), files.end());
  ASSERT_GT(edids.size(), 2500U);
  expectAgreement(edids, "real EDIDs");
}

// The shapes no real EDID of the corpus shows, through both decoders, so that the unit tests'
// rules are edid-decode's too, or one of the deliberate rules.
TEST(EdidDecodeAgreement, HandMadeShapesAgree) {
  const Bytes two = realEdid("0256-a1dd6637ff89");
  const auto shape = [](const char* name, const Bytes& bytes) {
    return RealEdid{std::string("hand-made: ") + name, hexOf(bytes), bytes};
  };
  // The base's slot 2 holds its serial text, slot 3 its name.
  const auto descriptor = [](std::size_t slot, std::uint8_t tag, std::vector<std::uint8_t> text) {
    return changed([=](Bytes& e) { putDescriptor(e, slot, tag, text); });
  };
  const auto clock = [](unsigned tenKHz) {
    return changed([=](Bytes& e) {
      e[54] = static_cast<std::uint8_t>(tenKHz & 0xFF);
      e[55] = static_cast<std::uint8_t>(tenKHz >> 8);
    });
  };
  const std::vector<RealEdid> shapes = {
      shape("week FFh", changed([](Bytes& e) { e[16] = 0xFF; })),
      shape("week 0", changed([](Bytes& e) { e[16] = 0; })),
      shape("week 60", changed([](Bytes& e) { e[16] = 60; })),
      shape("year byte FFh", changed([](Bytes& e) { e[17] = 0xFF; })),
      shape("serial 0", changed([](Bytes& e) { std::fill(e.begin() + 12, e.begin() + 16, 0); })),
      shape("manufacturer codes 0", changed([](Bytes& e) { e[8] = e[9] = 0; })),
      shape("manufacturer codes 31", changed([](Bytes& e) { e[8] = 0x7F, e[9] = 0xFF; })),
      shape("manufacturer reserved bit", changed([](Bytes& e) { e[8] |= 0x80; })),
      shape("name with E9h", descriptor(3, 0xFC, {'A', 0xE9, 'B', '\n'})),
      shape("name with 80h", descriptor(3, 0xFC, {'A', 0x80, 'B', '\n'})),
      shape("name padded with 00h",
            descriptor(3, 0xFC, {'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})),
      shape("serial text of 13, no end", descriptor(2, 0xFF, ascii("ABCDEFGHIJKLM"))),
      shape("serial text of spaces", descriptor(2, 0xFF, ascii("   \n"))),
      shape("name in the first slot", descriptor(0, 0xFC, ascii("FIRST\n"))),
      shape("pixel clock 0", clock(0)),
      shape("pixel clock 9.99 MHz", clock(999)),
      shape("pixel clock 10 MHz", clock(1000)),
      shape("interlaced first timing", changed([](Bytes& e) {
              std::copy(kInterlacedTiming.begin(), kInterlacedTiming.end(), e.begin() + 54);
            })),
      shape("feature bit 1 clear", changed([](Bytes& e) { e[24] &= 0xFD; })),
      shape("1.3 feature bit 1 clear", changed([](Bytes& e) { e[19] = 3, e[24] &= 0xFD; })),
      shape("1.4 aspect ratio", changed([](Bytes& e) { e[21] = 79, e[22] = 0; })),
      shape("1.3 width only", changed([](Bytes& e) { e[19] = 3, e[21] = 60, e[22] = 0; })),
      shape("no image size", changed([](Bytes& e) { e[21] = e[22] = 0; })),
      shape("bad base checksum",
            [] {
              Bytes e = changed([](Bytes&) {});
              e[20] ^= 1;
              return e;
            }()),
      shape("bad extension checksum",
            [&] {
              Bytes e = two;
              e[200] ^= 1;
              return e;
            }()),
      shape("more blocks than announced", concat(two, slice(two, 128, 128))),
      shape("fewer blocks than announced", prefix(two, 128)),
      shape("cut inside a block", prefix(two, 200)),
      shape("bad header", changed([](Bytes& e) { e[7] = 1; })),
      shape("name ending in 7Eh", descriptor(3, 0xFC, ascii("AB~\n"))),
      shape("serial text of 13 ending in 7Eh", descriptor(2, 0xFF, ascii("ABCDEFGHIJKL~"))),
  };
  std::vector<RealEdid> all = shapes;
  for (const CtaShape& cta : ctaExtensionShapes()) all.push_back(shape(cta.name, cta.edid));
  expectAgreement(all, "hand-made shapes");
}

}  // namespace
}  // namespace TAV::test
