// The table, CSV and JSON views against golden files (tests/report/golden: three dumps in, one
// expected output per view), and the properties their readers rely on: every CSV row has the
// header's fields and quotes what needs quoting; the JSON parses back with the README's schema.
// EDID_REPORT_UPDATE_GOLDEN=1 rewrites the golden outputs (look at the diff before committing).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/csv_view.h"
#include "report/dump_file.h"
#include "report/identity_text.h"
#include "report/json_view.h"
#include "report/table_view.h"
#include "tests/support/test_data.h"
#include "text/hex_text.h"

namespace TAV {
namespace {

// Joined with each golden file's name, both to read it and, when rewriting, to write it; the
// folder comes from the EDID_REPORT_GOLDEN_DIR build macro.
const std::string kGolden = EDID_REPORT_GOLDEN_DIR;

std::string readGolden(const std::string& name) {
  // Binary mode keeps CR LF and the CSV's leading byte order mark exactly as stored, so the
  // comparison is byte for byte; a missing file records a failure and then yields an empty string
  // instead of stopping the test.
  std::ifstream in(kGolden + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing golden file " << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<DumpFile> goldenDumps() {
  std::vector<DumpFile> dumps;
  // The order matters: the row indexes and the dump indexes checked below (rows[5] to rows[8],
  // dumps.at(0) to dumps.at(3)) follow it, with the unreadable dump last.
  for (const char* name : {"small.txt", "message.txt", "cut.txt"}) {
    dumps.push_back(readDump(name, readGolden(name)));
  }
  dumps.push_back(unreadableDump("gone.txt", "No such file or directory"));
  return dumps;
}

// Feeds every golden dump to one view writing into a StringSink and then calls finish, which must
// come after the last add; for JSON it writes the list's closing text even when nothing was added.
template <class View>
std::string render() {
  StringSink out;
  View view(out);
  for (const DumpFile& dump : goldenDumps()) view.add(dump);
  view.finish();
  return out.text();
}

void compareWithGolden(const std::string& got, const std::string& name) {
  // Any value, even an empty one, rewrites the file first, so the comparison that follows passes
  // against what was just written and only the diff shows the change.
  if (std::getenv("EDID_REPORT_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(kGolden + "/" + name, std::ios::binary) << got;
  }
  EXPECT_EQ(got, readGolden(name)) << name;
}

TEST(Views, TableMatchesItsGoldenFile) { compareWithGolden(render<TableView>(), "table.out"); }
TEST(Views, CsvMatchesItsGoldenFile) { compareWithGolden(render<CsvView>(), "csv.out"); }
TEST(Views, JsonMatchesItsGoldenFile) { compareWithGolden(render<JsonView>(), "json.out"); }

// RFC 4180 read independently: records of fields, quoted fields with doubled quotes, CR LF.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  // Starts with one row holding one empty field: a comma appends a field and CR LF opens a row, so
  // a text whose last row ends in CR LF leaves a trailing row with one empty field, checked and
  // dropped below.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& field = rows.back().back();
    if (quoted) {
      // Inside quotes, a doubled quote is one literal quote and skips its partner, and a single
      // quote ends the quoting; for example "say ""hi""" gives say "hi".
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.emplace_back(1);
      ++i;
    } else {
      // A bare LF is reported but still added to the field, so parsing goes on and later checks
      // still run.
      EXPECT_NE(c, '\n') << "a bare LF outside quotes";
      field += c;
    }
  }
  EXPECT_FALSE(quoted);
  EXPECT_TRUE(rows.back().size() == 1 && rows.back()[0].empty()) << "no CR LF after the last row";
  rows.pop_back();
  return rows;
}

TEST(Views, CsvRowsHaveTheHeadersFieldsWithTheirFilesStatus) {
  const std::string csv = render<CsvView>();
  // The text handed to the parser starts after these three bytes.
  ASSERT_EQ(csv.compare(0, 3, "\xEF\xBB\xBF"), 0) << "UTF-8 byte order mark";
  const auto rows = parseCsv(csv.substr(3));
  ASSERT_FALSE(rows.empty());
  const std::vector<std::string>& header = rows[0];
  EXPECT_EQ(header[0], "file");
  // small.txt's five monitors, message.txt's and gone.txt's row, cut.txt's one whole record.
  ASSERT_EQ(rows.size(), 1u + 5 + 1 + 1 + 1);
  // The header is checked too, and so are the rows of the failed, malformed and unreadable dumps:
  // each must have exactly the header's field count.
  for (const auto& row : rows) EXPECT_EQ(row.size(), header.size());
  // Looks columns up by header name, so the checks hold whatever the column order; an unknown name
  // fails the test and falls back to column 0.
  auto column = [&](const std::string& name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (header[i] == name) return i;
    }
    ADD_FAILURE() << "no column " << name;
    return std::size_t{0};
  };
  // Rows 1 to 5 are small.txt's monitors, so row 5 is its fifth. The leading apostrophe is the
  // view's prefix on a field starting with =, while the comma and the doubled quote were quoting
  // that parseCsv has already undone.
  EXPECT_EQ(rows[5][column("name")], "'=A,\"B") << "a formula is defused, comma and quote kept";
  EXPECT_EQ(rows[5][column("instanceId")], "DISPLAY\\ACR001B\\1&Bad\xC3\xA9");
  EXPECT_EQ(rows[5][column("checksumsValid")], "false");
  // Row 6 is message.txt, row 7 cut.txt and row 8 gone.txt, in goldenDumps' order.
  EXPECT_EQ(rows[6][column("status")], "failed to load displays");
  EXPECT_EQ(rows[7][column("status")], "malformed");
  EXPECT_EQ(rows[7][column("error")],
            "line 11: an odd number of hex digits: a lone digit at column 7 (the file ends inside "
            "this line: cut off?)");
  // The malformed dump still lists the record that was read before the error.
  EXPECT_EQ(rows[7][column("instanceId")], "DISPLAY\\AOC2770\\1");
  EXPECT_EQ(rows[8][column("status")], "unreadable");
}

TEST(Views, CsvFieldQuotesWhatRfc4180Asks) {
  // Each case is csvField(in, isText) and its expected text. A comma, a quote or CR LF make the
  // field quoted, with inner quotes doubled. A text field starting with =, +, -, @, tab or CR gets
  // an apostrophe first, but "-1" as a non-text field stays as it is, and so does a - that is not
  // the first character. "\rname" gets both the apostrophe and the quotes. Empty stays empty.
  const struct {
    const char* in;
    bool isText;
    const char* out;
  } cases[] = {
      {"plain", true, "plain"},
      {"a,b", true, "\"a,b\""},
      {"say \"hi\"", true, "\"say \"\"hi\"\"\""},
      {"two\r\nlines", true, "\"two\r\nlines\""},
      {"=SUM(A1)", true, "'=SUM(A1)"},
      {"+1", true, "'+1"},
      {"-1", true, "'-1"},
      {"-1", false, "-1"},
      {"\tname", true, "'\tname"},
      {"\rname", true, "\"'\rname\""},
      {"a-b", true, "a-b"},
      {"@x,y", true, "\"'@x,y\""},
      {"", true, ""},
  };
  // The input is streamed after a failure, so the failing case is named.
  for (const auto& c : cases) EXPECT_EQ(csvField(c.in, c.isText), c.out) << c.in;
}

TEST(Views, JsonParsesBackWithTheSchemasFields) {
  // Parsing with the library proves the output is valid JSON; "dumps" holds the four golden dumps
  // in goldenDumps' order.
  const auto document = nlohmann::json::parse(render<JsonView>());
  const auto& dumps = document.at("dumps");
  ASSERT_EQ(dumps.size(), 4u);
  EXPECT_EQ(dumps.at(0).at("computer"), "small");
  EXPECT_EQ(dumps.at(0).at("status"), "ok");
  // On an ok dump the error key is left out entirely, not set to null.
  EXPECT_FALSE(dumps.at(0).contains("error"));
  const auto& monitors = dumps.at(0).at("monitors");
  ASSERT_EQ(monitors.size(), 5u);
  const auto& dell = monitors.at(0);
  EXPECT_EQ(dell.at("instanceId"), "DISPLAY\\DEL41F4\\5&2A0E5F1&0&UID4352");
  EXPECT_EQ(dell.at("edidSize"), 256);
  // The EDID is written as hex text with two digits per byte, so 256 bytes give 512 characters,
  // starting with the fixed EDID header.
  EXPECT_EQ(dell.at("edid").get<std::string>().substr(0, 16), "00FFFFFFFFFFFF00");
  EXPECT_EQ(dell.at("edid").get<std::string>().size(), 512u);
  const auto& identity = dell.at("identity");
  // Only the presence of each schema key is checked here; a few values are checked below.
  for (const char* key : {"manufacturer", "manufacturerName", "productCode", "serialNumber",
                          "serialText", "name", "week", "year", "modelYear", "version",
                          "imageSizeCm", "preferred", "extensionBlocks", "checksumsValid"}) {
    EXPECT_TRUE(identity.contains(key)) << key;
  }
  EXPECT_EQ(identity.at("manufacturer"), "DEL");
  // productCode is a JSON number, not hex text, so this compares against 16884.
  EXPECT_EQ(identity.at("productCode"), 0x41F4);
  EXPECT_EQ(identity.at("version"), "1.3");
  EXPECT_TRUE(identity.at("imageSizeCm").is_array());
  EXPECT_TRUE(identity.at("preferred").at("refreshHz").is_number());
  EXPECT_EQ(identity.at("checksumsValid"), true);
  // Without an EDID, or with bytes that do not decode, identity is null, but edid and edidSize are
  // still written: an empty string, and the 12 bytes that were read.
  EXPECT_TRUE(monitors.at(1).at("identity").is_null()) << "no EDID";
  EXPECT_EQ(monitors.at(1).at("edid"), "");
  EXPECT_TRUE(monitors.at(3).at("identity").is_null()) << "not an EDID";
  EXPECT_EQ(monitors.at(3).at("edidSize"), 12);
  EXPECT_EQ(dumps.at(1).at("status"), "failed to load displays");
  EXPECT_EQ(dumps.at(2).at("status"), "malformed");
  EXPECT_EQ(dumps.at(2).at("error"),
            "line 11: an odd number of hex digits: a lone digit at column 7 (the file ends inside "
            "this line: cut off?)");
  EXPECT_EQ(dumps.at(2).at("monitors").size(), 1u);
  EXPECT_EQ(dumps.at(3).at("status"), "unreadable");
  EXPECT_EQ(dumps.at(3).at("error"), "No such file or directory");
}

// The EDID as a dump's hex lines.
std::string dumpHex(const Bytes& bytes) {
  // Upper-case hex with two digits per byte and 16 bytes to a line, separated by spaces; the last
  // line ends in a newline even when it is short. For example, 128 bytes give 8 lines. pair holds
  // two digits and the terminator.
  std::string text;
  char pair[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
    text += (i % 16 == 15 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
  return text;
}

// The maker's name in every view: the list's, the supplement's, and none for a withdrawn code or
// one in neither (the table then shows the code).
TEST(Views, MakerNameInEveryView) {
  // Corpus EDIDs with their PNP code and the maker name each view should show; nullopt marks a
  // code that has no name.
  const struct {
    const char* edid;  // of the corpus
    std::string code;
    std::optional<std::string> name;
  } monitors[] = {
      {"0128-47e72e676cfa", "DEL", "Dell Inc."},
      {"0128-0dafc3938a11", "BNQ", "BenQ"},
      {"0128-e1297d8f443c", "RTK", std::nullopt},  // DO NOT USE
      {"0256-f87ad86906a9", "WAM", std::nullopt},
  };
  std::string text;
  for (const auto& m : monitors) {
    // Each monitor is an instance id line built from its code (for example DISPLAY\DEL0000\1:)
    // followed by its EDID's hex lines, in the text form readDump parses.
    text += "DISPLAY\\" + m.code + "0000\\1:\n" + dumpHex(test::corpusEdid(m.edid).bytes);
  }
  const DumpFile dump = readDump("makers.txt", text);
  ASSERT_EQ(dump.monitors.size(), std::size(monitors));

  StringSink jsonOut;
  JsonView jsonView(jsonOut);
  jsonView.add(dump);
  jsonView.finish();
  // ordered_json keeps keys in the order the view wrote them, which the loop below needs to check
  // that manufacturerName comes right after manufacturer.
  const auto json = nlohmann::ordered_json::parse(jsonOut.text())["dumps"][0];
  StringSink csvText;
  CsvView csv(csvText);
  csv.add(dump);
  csv.finish();
  const auto rows = parseCsv(csvText.text().substr(3));
  StringSink tableText;
  TableView table(tableText);
  table.add(dump);
  table.finish();
  std::vector<std::string> lines;
  std::istringstream split(tableText.text());
  for (std::string line; std::getline(split, line);) lines.push_back(line);

  const std::vector<std::string>& header = rows.at(0);
  const auto manufacturer = std::find(header.begin(), header.end(), "manufacturer");
  ASSERT_NE(manufacturer, header.end());
  ASSERT_EQ(*std::next(manufacturer), "manufacturerName");
  // The CSV name column is the one right after manufacturer, as the assertion above requires.
  const auto nameColumn = static_cast<std::size_t>(manufacturer - header.begin()) + 1;
  // The table's MAKER cell runs from the MAKER heading up to the NAME heading that follows it, and
  // the PNP ID column must come before MAKER.
  const std::size_t makerAt = lines.at(0).find("MAKER");
  const std::size_t nameAt = lines.at(0).find("NAME", makerAt);
  ASSERT_LT(lines.at(0).find("PNP ID"), makerAt);
  ASSERT_NE(nameAt, std::string::npos);

  for (std::size_t i = 0; i < std::size(monitors); ++i) {
    const auto& m = monitors[i];
    const auto& identity = json["monitors"][i]["identity"];
    auto key = identity.begin();
    ASSERT_EQ(key.key(), "manufacturer");
    EXPECT_EQ(*key, m.code);
    ++key;
    ASSERT_EQ(key.key(), "manufacturerName") << "right after manufacturer";
    // JSON gives the name as a string, or null when there is none.
    EXPECT_EQ(*key, m.name ? nlohmann::ordered_json(*m.name) : nlohmann::ordered_json()) << m.code;
    // CSV gives an empty field when there is no name.
    EXPECT_EQ(rows.at(i + 1).at(nameColumn), m.name.value_or("")) << m.code;
    // The cell is cut at the header positions and its trailing spaces are trimmed; it holds the
    // name, or the bare code (for example RTK) when there is none.
    std::string maker = lines.at(i + 1).substr(makerAt, nameAt - makerAt);
    while (!maker.empty() && maker.back() == ' ') maker.pop_back();
    EXPECT_EQ(maker, m.name.value_or(m.code)) << m.code;
  }
}

TEST(Views, JsonOfNoDumpIsAnEmptyList) {
  StringSink out;
  JsonView view(out);
  // finish with no add must still write a complete document whose list is empty.
  view.finish();
  EXPECT_EQ(nlohmann::json::parse(out.text()).at("dumps").size(), 0u);
}

TEST(Views, JsonReplacesBytesThatAreNotUtf8) {
  // The name holds a byte that is not valid UTF-8; in the parsed file name, that byte comes out as
  // the three bytes between bad and name.
  DumpFile dump = readDump("bad\xFFname.txt", "No displays found.\n");
  const auto parsed = nlohmann::json::parse(jsonText(dumpToJson(dump)));
  EXPECT_EQ(parsed.at("file"), "bad\xEF\xBF\xBDname.txt");
}

}  // namespace
}  // namespace TAV

namespace TAV {
namespace {

// The view writes its document by hand, monitor by monitor; its text must be the library's own
// serialisation of the same dump, byte for byte, whatever the texts hold.
TEST(Views, JsonTextIsTheLibrarysSerialisationOfTheDump) {
  // A quote and a backslash in the file name exercise string escaping.
  DumpFile dump = readDump("dir/q\"uote\\back.txt", "A:\n\n");
  dump.status = DumpStatus::Malformed;
  // Tab, CR, other control bytes, DEL and a multi-byte sequence make each escaping path of the
  // view run.
  dump.error = "line 2: tab\there, CR\r, \x01 and \x1F, DEL \x7F, \xC3\xA9";
  DumpRecord record;
  record.instanceId = "DISPLAY\\\"X\"\\1\b\f\n";
  record.edid = test::realEdid("0256-a1dd6637ff89");
  record.identity = decodeEdidIdentity(record.edid);
  ASSERT_TRUE(record.identity);
  record.identity->name = "say \"hi\" \\o/";
  record.identity->serialText = std::nullopt;
  record.identity->modelYear = 2020;
  // Each rate adds one more monitor: zero, fractions, near-integers, tiny and large values, so the
  // view's number formatting must match the library's in every case.
  for (const double hz : {0.0, 59.95, 60.0, 59.9999, 0.0015, 1e8, 655350000.0, 74.17582417}) {
    record.identity->preferred->refreshHz = hz;
    dump.monitors.push_back(record);
  }
  // A record with no EDID and no identity.
  dump.monitors.push_back(DumpRecord{"none", {}, std::nullopt});
  // The run's marks: a serial shared in the collection, a computer's second dump.
  dump.monitors.front().serialShared = true;
  dump.ignored = true;
  // The second dump's name holds bytes that are not valid UTF-8.
  for (const DumpFile& one : {dump, readDump("bad\xFF\xC3name.txt", "No displays found.\n")}) {
    StringSink out;
    JsonView view(out);
    view.add(one);
    view.finish();
    // The view must wrap each dump's library serialisation in exactly this opening and closing
    // text, each on its own line.
    EXPECT_EQ(out.text(), "{\"dumps\": [\n" + jsonText(dumpToJson(one)) + "\n]}\n") << one.name;
  }
}

TEST(Views, HexIsEdidDumpsHexWithoutItsLineBreaks) {
  // For every real EDID, hexString must equal toHexText's output with its newlines removed; all
  // four Text arguments are passed empty.
  for (const std::string& name : test::realEdidNames()) {
    const Bytes edid = test::realEdid(name);
    const Text none;
    std::string expected;
    const Text hex =
        toHexText(edid.data(), static_cast<std::int32_t>(edid.size()), none, none, none, none);
    for (const Text::Unit unit : hex.units()) {
      if (unit != U'\n') expected += static_cast<char>(unit);
    }
    EXPECT_EQ(hexString(edid), expected) << name;
  }
}

}  // namespace
}  // namespace TAV
