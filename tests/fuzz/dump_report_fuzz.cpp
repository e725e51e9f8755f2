// edid-report's reader, decoder and JSON on any bytes: no crash, no read past the input, and the
// JSON made from whatever was read is the library's serialisation of it, always parses back and
// holds the same records, byte for byte.
//
// Input: any bytes, used twice. Once as a dump file, read as edid-report reads one. Once as an
// EDID: decoded directly, then written into a dump of one record as edid-dump writes it, which
// must read back whole, with the same identity, also under a UTF-8 or UTF-16 byte order mark.
// Seeds: each real EDID as such a dump (also in UTF-16 under its mark) and as raw bytes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "report/csv_view.h"
#include "report/dump_file.h"
#include "report/json_view.h"
#include "report/snapshot_compare.h"
#include "report/table_view.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace TAV::fuzz {
namespace {

// The record as edid-dump writes it: the ID line, then hex pairs 16 to a line (an empty line for
// none), CR LF.
std::string renderDump(const std::vector<std::uint8_t>& edid) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string text = "DISPLAY\\FUZ0000\\1:\r\n";
  for (std::size_t i = 0; i < edid.size(); ++i) {
    text += kDigits[edid[i] >> 4];
    text += kDigits[edid[i] & 15];
    text += (i + 1) % 16 == 0 || i + 1 == edid.size() ? "\r\n" : " ";
  }
  if (edid.empty()) text += "\r\n";
  return text;
}

std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  check(hex.size() % 2 == 0, "the JSON's hex has an odd length");
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    check(std::isxdigit(static_cast<unsigned char>(hex[i])) && !std::islower(hex[i]) &&
              std::isxdigit(static_cast<unsigned char>(hex[i + 1])) && !std::islower(hex[i + 1]),
          "the JSON's hex is not upper-case hex");
    bytes.push_back(static_cast<std::uint8_t>(value(hex[i]) << 4 | value(hex[i + 1])));
  }
  return bytes;
}

// The JSON view writes exactly the library's serialisation of the dump, which parses back and
// holds every record's ID and bytes; the other views run too.
void checkViews(const DumpFile& dump) {
  StringSink jsonOut;
  JsonView json(jsonOut);
  json.add(dump);
  json.finish();
  const std::string serialised = jsonText(dumpToJson(dump));
  check(jsonOut.text() == "{\"dumps\": [\n" + serialised + "\n]}\n",
        "the JSON view's text is not the library's serialisation of the dump");
  const nlohmann::json parsed = nlohmann::json::parse(serialised, nullptr, false);
  check(!parsed.is_discarded(), "the JSON does not parse back");
  check(parsed["status"] == statusName(dump.status), "the JSON's status differs");
  const auto& monitors = parsed["monitors"];
  check(monitors.size() == dump.monitors.size(), "the JSON holds another number of monitors");
  for (std::size_t i = 0; i < dump.monitors.size(); ++i) {
    const DumpRecord& record = dump.monitors[i];
    checkEqual(fromHex(monitors[i]["edid"].get<std::string>()), record.edid,
               "the JSON's EDID differs from the record's");
    check(monitors[i]["edidSize"] == record.edid.size(), "the JSON's edidSize is wrong");
    check(monitors[i]["identity"].is_null() == !record.identity.has_value(),
          "the JSON's identity is null when there is one, or the other way round");
  }
  // A dump compared with itself: every monitor of a dump that counts is matched and unchanged.
  Snapshot before;
  Snapshot now;
  before.add(dump);
  now.add(dump);
  const SnapshotComparison same = compareSnapshots(before, now);
  const bool counts = dump.status == DumpStatus::Ok || dump.status == DumpStatus::NoDisplaysFound;
  check(same.changes.empty(), "a dump compared with itself shows changes");
  check(same.unchanged == (counts ? dump.monitors.size() : 0),
        "a dump compared with itself leaves monitors unmatched");
  StringSink sink;
  CsvView csv(sink);
  csv.add(dump);
  TableView table(sink);
  table.add(dump);
  table.addComparison(same);
  table.finish();
}

bool sameIdentity(const EdidIdentity& a, const EdidIdentity& b) {
  return a.manufacturer == b.manufacturer && a.productCode == b.productCode &&
         a.serialNumber == b.serialNumber && a.serialText == b.serialText && a.name == b.name &&
         a.week == b.week && a.year == b.year && a.modelYear == b.modelYear &&
         a.version == b.version && a.revision == b.revision && a.imageSizeCm == b.imageSizeCm &&
         a.preferred.has_value() == b.preferred.has_value() &&
         a.extensionBlocks == b.extensionBlocks && a.checksumsValid == b.checksumsValid;
}

// ASCII text as UTF-16 LE after its byte order mark, as PowerShell 5.1 writes files.
std::string markedUtf16(const std::string& ascii) {
  std::string utf16 = "\xFF\xFE";
  for (const char c : ascii) utf16 += {c, '\0'};
  return utf16;
}

std::vector<Input> seeds(const std::vector<std::uint8_t>& edid) {
  const std::string dump = renderDump(edid);
  const std::string utf16 = markedUtf16(dump);
  return {Input(dump.begin(), dump.end()), edid, Input(utf16.begin(), utf16.end())};
}

}  // namespace
}  // namespace TAV::fuzz

using namespace TAV;
using namespace TAV::fuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  writeSeedsIfAsked(*argc, *argv, &seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes on the heap, so that ASan sees any read past it.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::string text(bytes.begin(), bytes.end());
  const DumpFile asDump = readDump("fuzz.txt", text);
  check(asDump.status != DumpStatus::Malformed || asDump.error.rfind("line ", 0) == 0,
        "a malformed dump's error names no line");
  checkViews(asDump);

  const std::optional<EdidIdentity> direct = decodeEdidIdentity(bytes);
  const DumpFile rendered = readDump("fuzz.txt", renderDump(bytes));
  check(rendered.status == DumpStatus::Ok, "a dump as edid-dump writes it is not read");
  check(rendered.monitors.size() == 1, "a dump of one record holds another number");
  checkEqual(rendered.monitors[0].edid, bytes, "the rendered dump reads back other bytes");
  check(rendered.monitors[0].identity.has_value() == direct.has_value() &&
            (!direct || sameIdentity(*direct, *rendered.monitors[0].identity)),
        "the record's identity differs from the EDID's own");
  checkViews(rendered);

  // The same dump as PowerShell and editors save it, under a UTF-8 or UTF-16 byte order mark:
  // the same record.
  const std::string ascii = renderDump(bytes);
  for (const std::string& marked : {"\xEF\xBB\xBF" + ascii, markedUtf16(ascii)}) {
    const DumpFile again = readDump("fuzz.txt", marked);
    check(again.status == DumpStatus::Ok && again.monitors.size() == 1,
          "a dump under a byte order mark is not read as the same dump");
    checkEqual(again.monitors[0].edid, bytes, "a dump under a byte order mark reads other bytes");
    check(again.monitors[0].instanceId == rendered.monitors[0].instanceId,
          "a dump under a byte order mark reads another instance ID");
  }
  return 0;
}
