// Maker names: the lookup's rules, the built-in tables against the files they were made from
// (hwdata's pnp.ids as the build found it, report/pnp_supplement.tsv), every supplement entry's
// evidence against the corpus, and the coverage of the 2,500 corpus EDIDs (README: maker names).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "edid/edid_identity.h"
#include "report/maker_names.h"
#include "tests/support/test_data.h"

namespace TAV {
namespace {

std::optional<std::string> nameOf(std::optional<MakerName> maker) {
  if (!maker) return std::nullopt;
  // Comparing by name keeps the cases simple; the source is checked separately, and only when a
  // name was both expected and found.
  return std::string(maker->name);
}

TEST(MakerNames, LookupPrefersTheSupplementAndDropsWithdrawnCodes) {
  // Small tables stand in for the built-in ones. "DO NOT USE" names mark withdrawn codes, and the
  // supplement both overrides and adds codes.
  const MakerNameEntry pnpIds[] = {{"AAA", "Alpha Ltd"},
                                   {"OLD", "Old Registrant Inc"},
                                   {"RTK", "DO NOT USE - RTK"},
                                   {"WDN", "DO NOT USE - WDN"}};
  const MakerNameEntry supplement[] = {{"NEW", "Newco"}, {"OLD", "Brand"}, {"RTK", "Realtek"}};
  const struct {
    const char* code;
    std::optional<std::string> name;
    MakerNameSource source;
  } cases[] = {
      {"AAA", "Alpha Ltd", MakerNameSource::PnpIds},
      {"OLD", "Brand", MakerNameSource::Supplement},    // the supplement wins
      {"NEW", "Newco", MakerNameSource::Supplement},    // only in the supplement
      {"RTK", "Realtek", MakerNameSource::Supplement},  // the supplement names a withdrawn code
      {"WDN", std::nullopt, {}},                        // withdrawn: no name
      {"ZZZ", std::nullopt, {}},                        // in neither
      {"aaa", std::nullopt, {}},                        // EDIDs hold upper case only
      {"AA", std::nullopt, {}},
      {"AAAA", std::nullopt, {}},
      {"", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const std::optional<MakerName> got = findMakerName(c.code, pnpIds, supplement);
    EXPECT_EQ(nameOf(got), c.name) << c.code;
    // For cases expecting no name, the {} source is never compared.
    if (got && c.name) {
      EXPECT_EQ(got->source, c.source) << c.code;
    }
  }
}

TEST(MakerNames, BuiltInTablesNameRealCodes) {
  const struct {
    const char* code;
    std::optional<std::string> name;
    MakerNameSource source;
    const char* why;
  } cases[] = {
      {"DEL", "Dell Inc.", MakerNameSource::PnpIds, "the list"},
      {"GSM", "LG Electronics", MakerNameSource::PnpIds, "the list"},
      {"EBS", "EBS Euchner B\xC3\xBCro- und Schulsysteme GmbH", MakerNameSource::PnpIds, "UTF-8"},
      {"MSP", "Mistral Solutions [P] Ltd.", MakerNameSource::PnpIds, "brackets kept"},
      {"VQ@", "Vision Quest", MakerNameSource::PnpIds, "@ is the letter code 0"},
      {"INU", "Inovatec S.p.A.", MakerNameSource::PnpIds, "listed in lower case"},
      {"RTK", std::nullopt, {}, "DO NOT USE"},
      {"PHI", std::nullopt, {}, "DO NOT USE"},
      {"BNQ", "BenQ", MakerNameSource::Supplement, "missing from the list"},
      {"AOC", "AOC", MakerNameSource::Supplement, "missing from the list"},
      {"ACI", "ASUS", MakerNameSource::Supplement, "registered as Ancor Communications"},
      {"WAM", std::nullopt, {}, "in neither"},
      {"@@@", std::nullopt, {}, "in neither"},
  };
  for (const auto& c : cases) {
    // Unlike the case above, this uses the built-in tables, so it checks the build's copy of
    // pnp.ids and the supplement.
    const std::optional<MakerName> got = makerName(c.code);
    EXPECT_EQ(nameOf(got), c.name) << c.code << ": " << c.why;
    if (got && c.name) {
      EXPECT_EQ(got->source, c.source) << c.code << ": " << c.why;
    }
  }
}

// The file's entries as code -> name (or, with evidence, name and evidence), read independently
// of the build's generator.
std::map<std::string, std::vector<std::string>> readList(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // EXPECT rather than ASSERT: a missing file yields an empty map, and the caller's size
  // comparison then fails as well.
  EXPECT_TRUE(in.good()) << "missing " << path;
  std::map<std::string, std::vector<std::string>> entries;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    // Tab-separated: the first field is the code, the next is the name, and supplement lines add
    // the evidence.
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    // Codes are upper-cased, because the list may hold them in lower case (INU in the built-in
    // test).
    for (char& c : fields.at(0)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string code = fields.at(0);
    fields.erase(fields.begin());
    // emplace keeps the first entry when a code, after upper-casing, appears twice, and reports
    // the duplicate.
    EXPECT_TRUE(entries.emplace(code, fields).second) << code << " twice in " << path;
  }
  return entries;
}

bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte fixes the length: 00-7F gives one byte, C2-DF two, E0-EF three, F0-F4 four.
    // C0, C1, 80-BF and F5-FF give 0 and fail. Only the lead range and the 10xxxxxx continuation
    // pattern are checked.
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    // A sequence cut at the end fails: in "ab\xE2\x82", i is 2 and the length is 3, and 2 + 3 > 4.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(MakerNames, BuiltInTablesHoldTheirFilesWhole) {
  const struct {
    const char* what;
    std::span<const MakerNameEntry> table;
    std::string file;
  } tables[] = {{"pnp.ids", pnpIdsNames(), EDID_REPORT_PNP_IDS},
                {"supplement", supplementNames(), EDID_REPORT_SUPPLEMENT}};
  for (const auto& t : tables) {
    const auto entries = readList(t.file);
    EXPECT_EQ(t.table.size(), entries.size()) << t.what;
    const std::regex codeShape("[A-Z@]{3}");
    // previous starts empty, and an empty view is less than any code, so the first entry passes.
    std::string_view previous;
    for (const MakerNameEntry& entry : t.table) {
      // Binary search needs strictly ascending codes.
      EXPECT_LT(previous, entry.code) << t.what;
      previous = entry.code;
      EXPECT_TRUE(std::regex_match(std::string(entry.code), codeShape))
          << t.what << ": " << entry.code;
      EXPECT_TRUE(validUtf8(entry.name)) << t.what << ": " << entry.code;
      const auto found = entries.find(std::string(entry.code));
      ASSERT_TRUE(found != entries.end()) << t.what << ": " << entry.code << " is not in the file";
      // The table's name must equal the file's name field byte for byte, so escaping in the
      // generator cannot alter it.
      EXPECT_EQ(entry.name, found->second.at(0)) << t.what << ": " << entry.code;
    }
  }
  // The origin text must carry a sha256 line identifying the pnp.ids the build read.
  EXPECT_NE(makerNamesOrigin().find("sha256 "), std::string_view::npos) << makerNamesOrigin();
}

// The texts of the base block's product-name (FCh) and text (FEh) descriptors, as the supplement
// quotes them: up to 0Ah or the first byte outside 20h-7Eh, without trailing spaces.
std::vector<std::string> descriptorTexts(const Bytes& edid) {
  std::vector<std::string> texts;
  // The base block has four 18-byte descriptors at 54, 72, 90 and 108, the last ending at 126.
  // EDIDs shorter than a descriptor's end are not read past.
  for (std::size_t at = 54; at + 18 <= 126 && at + 18 <= edid.size(); at += 18) {
    // A display descriptor starts with two zero bytes; byte 3 is its tag, and its text occupies
    // bytes 5 to 17.
    if (edid[at] != 0 || edid[at + 1] != 0 || (edid[at + 3] != 0xFC && edid[at + 3] != 0xFE)) {
      continue;
    }
    std::string text;
    // The scan stops at the first byte outside 20h-7Eh, which includes the 0Ah terminator and
    // padding.
    for (std::size_t i = at + 5; i < at + 18 && edid[i] >= 0x20 && edid[i] <= 0x7E; ++i) {
      text += static_cast<char>(edid[i]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    texts.push_back(text);
  }
  return texts;
}

TEST(MakerNames, EverySupplementEntryShowsItsEvidence) {
  const auto pnpIds = readList(EDID_REPORT_PNP_IDS);
  // A citation is a corpus EDID name (four digits, a dash, twelve hex digits) followed by a quoted
  // text.
  const std::regex citation(R"(([0-9]{4}-[0-9a-f]{12}) "([^"]+)\")");
  const std::regex registered(R"(registered as "([^"]+)\")");
  for (const auto& [code, fields] : readList(EDID_REPORT_SUPPLEMENT)) {
    ASSERT_EQ(fields.size(), 2u) << code << ": name and evidence";
    const std::string& evidence = fields[1];
    int cited = 0;
    for (auto it = std::sregex_iterator(evidence.begin(), evidence.end(), citation);
         it != std::sregex_iterator(); ++it) {
      ++cited;
      // Each cited EDID must decode, carry this entry's manufacturer code, and hold the quoted
      // text in a product-name or text descriptor.
      const test::CorpusEdid& edid = test::corpusEdid((*it)[1]);
      const std::optional<EdidIdentity> identity = decodeEdidIdentity(edid.bytes);
      ASSERT_TRUE(identity) << edid.name;
      EXPECT_EQ(identity->manufacturer, code) << edid.name << " is cited for " << code;
      const auto texts = descriptorTexts(edid.bytes);
      EXPECT_TRUE(std::find(texts.begin(), texts.end(), (*it)[2].str()) != texts.end())
          << edid.name << " holds no text \"" << (*it)[2] << "\"";
    }
    // An entry needs either at least one corpus citation or a public https link.
    EXPECT_TRUE(cited > 0 || evidence.find("https://") != std::string::npos)
        << code << ": no corpus EDID and no public source";
    // An entry that replaces a registered name says which, so that a new list is noticed.
    std::smatch replaced;
    const auto listed = pnpIds.find(code);
    // A "registered as" name must equal the current pnp.ids name exactly, so a renamed
    // registration fails the test. Without it, an entry may override only a "DO NOT USE" entry.
    if (std::regex_search(evidence, replaced, registered)) {
      ASSERT_NE(listed, pnpIds.end()) << code << " is not registered";
      EXPECT_EQ(listed->second.at(0), replaced[1].str()) << code;
    } else if (listed != pnpIds.end()) {
      EXPECT_TRUE(listed->second.at(0).starts_with("DO NOT USE"))
          << code << " overrides \"" << listed->second.at(0) << "\" without saying so";
    }
  }
}

// The README's coverage figures: every corpus EDID's code, named by the list, by the supplement,
// or not at all, and what the list alone would name. Printed for the README, with the codes left
// unnamed; the goal is at least 96% named.
TEST(MakerNames, CorpusCoverageMeetsTheGoal) {
  int byList = 0;
  int bySupplement = 0;
  int byListAlone = 0;
  std::map<std::string, int> unnamed;
  int total = 0;
  for (const test::CorpusEdid& edid : test::edidCorpus()) {
    const std::optional<EdidIdentity> identity = decodeEdidIdentity(edid.bytes);
    ASSERT_TRUE(identity) << edid.name;
    ++total;
    // An empty supplement measures what pnp.ids alone would name.
    if (findMakerName(identity->manufacturer, pnpIdsNames(), {})) ++byListAlone;
    const std::optional<MakerName> maker = makerName(identity->manufacturer);
    if (!maker) {
      ++unnamed[identity->manufacturer];
    } else if (maker->source == MakerNameSource::PnpIds) {
      ++byList;
    } else {
      ++bySupplement;
    }
  }
  // This equals the sum of the counts in unnamed.
  const int notNamed = total - byList - bySupplement;
  std::vector<std::pair<int, std::string>> left;
  for (const auto& [code, count] : unnamed) left.emplace_back(-count, code);
  // Negated counts sort the most frequent codes first, with ties in ascending code order.
  std::sort(left.begin(), left.end());
  std::string codes;
  for (const auto& [count, code] : left) codes += " " + code + " " + std::to_string(-count);
  std::printf(
      "maker names over %d corpus EDIDs: %d by pnp.ids, %d by the supplement, %d not named; "
      "%.1f%% named (pnp.ids alone: %d, %.1f%%)\nnot named, %zu codes:%s\n",
      total, byList, bySupplement, notNamed, 100.0 * (byList + bySupplement) / total, byListAlone,
      100.0 * byListAlone / total, unnamed.size(), codes.c_str());
  EXPECT_EQ(total, 2500);
  // Integer form of "at least 96% named": 2,400 named of 2,500 passes, since 240,000 >= 240,000.
  EXPECT_GE((byList + bySupplement) * 100, total * 96);
}

}  // namespace
}  // namespace TAV
