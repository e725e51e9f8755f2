/*
 * Writes the JSON report. JsonView writes the document by hand as dumps arrive, while dumpToJson
 * and the helpers above it build the same data as a library value, which linesOf also uses for the
 * --since lists. add() sends each dump's opening fields with its first monitor, sends each further
 * monitor as its own write, then closes the dump. finish() closes the dump list, appends the
 * comparison kept by addComparison() and closes the document. The append functions must keep the
 * field order and number forms of the value-building ones, since both must give the same bytes.
 */
#include "report/json_view.h"

#include <charconv>
#include <iterator>

#include "report/dump_text.h"
#include "report/identity_text.h"
#include "report/maker_names.h"

namespace TAV {

namespace {

using Json = nlohmann::ordered_json;

// An empty optional becomes JSON null rather than a missing key, so the schema's field is present
// either way.
template <class T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Keys are set in schema order, which ordered_json keeps as inserted; appendIdentity writes the
// same keys in the same order.
Json identityToJson(const EdidIdentity& identity, bool serialShared) {
  Json json;
  json["manufacturer"] = identity.manufacturer;
  const std::optional<MakerName> maker = makerName(identity.manufacturer);
  // A code with no known maker, or one marked as withdrawn, gives null.
  json["manufacturerName"] = maker ? Json(maker->name) : Json(nullptr);
  json["productCode"] = identity.productCode;
  json["serialNumber"] = orNull(identity.serialNumber);
  json["serialText"] = orNull(identity.serialText);
  json["serialShared"] = serialShared;
  json["name"] = orNull(identity.name);
  json["week"] = orNull(identity.week);
  json["year"] = orNull(identity.year);
  json["modelYear"] = orNull(identity.modelYear);
  json["version"] = versionText(identity);
  json["imageSizeCm"] =
      identity.imageSizeCm
          ? Json::array({identity.imageSizeCm->first, identity.imageSizeCm->second})
          : Json(nullptr);
  if (identity.preferred) {
    const EdidTiming& timing = *identity.preferred;
    json["preferred"] = {{"width", timing.width},
                         {"height", timing.height},
                         {"refreshHz", roundedRefreshHz(timing.refreshHz)},
                         {"interlaced", timing.interlaced}};
  } else {
    json["preferred"] = nullptr;
  }
  json["extensionBlocks"] = identity.extensionBlocks;
  json["checksumsValid"] = identity.checksumsValid;
  return json;
}

// A dump's own fields, as both snapshots' dump lists show them.
Json dumpHeaderToJson(const std::string& file, const std::string& computer, DumpStatus status,
                      const std::string& error, bool ignored) {
  Json json;
  json["file"] = file;
  json["computer"] = computer;
  json["status"] = statusName(status);
  // The error appears only for Malformed and Unreadable dumps, and "ignored" only when true; other
  // dumps lack both keys.
  if (status == DumpStatus::Malformed || status == DumpStatus::Unreadable) json["error"] = error;
  if (ignored) json["ignored"] = true;
  return json;
}

Json changeToJson(const MonitorChange& change) {
  Json json;
  json["change"] = changeName(change.kind);
  json["computer"] = change.computer;
  // previousComputer is written only for a move, and previousInstanceId only for a move or an EDID
  // change; other kinds omit those keys.
  if (change.kind == ChangeKind::Moved) json["previousComputer"] = change.previousComputer;
  json["instanceId"] = change.instanceId;
  if (change.kind == ChangeKind::Moved || change.kind == ChangeKind::EdidChanged) {
    json["previousInstanceId"] = change.previousInstanceId;
  }
  const std::optional<MonitorIdentityFields>& identity = change.identity;
  // A change without identity fields still carries each of these identity keys, as null.
  json["manufacturer"] = identity ? Json(identity->manufacturer) : Json(nullptr);
  const std::optional<MakerName> maker =
      identity ? makerName(identity->manufacturer) : std::optional<MakerName>();
  json["manufacturerName"] = maker ? Json(maker->name) : Json(nullptr);
  json["productCode"] = identity ? Json(identity->productCode) : Json(nullptr);
  json["serialNumber"] = identity ? orNull(identity->serialNumber) : Json(nullptr);
  json["serialText"] = identity ? orNull(identity->serialText) : Json(nullptr);
  json["name"] = identity ? orNull(identity->name) : Json(nullptr);
  return json;
}

Json sharedSerialToJson(const SharedSerial& shared) {
  Json json;
  json["snapshot"] = shared.snapshot;
  json["manufacturer"] = shared.key.manufacturer;
  json["productCode"] = shared.key.productCode;
  json["serialNumber"] = orNull(shared.key.serialNumber);
  json["serialText"] = orNull(shared.key.serialText);
  json["computers"] = shared.computers;
  json["records"] = shared.records;
  return json;
}

// A list of objects, one to a line, as the dumps are.
template <class T, class ToJson>
std::string linesOf(const std::vector<T>& items, ToJson toJson) {
  // An empty list is "[]"; otherwise each object gets its own line between the brackets, as
  // "[\n{...},\n{...}\n]".
  if (items.empty()) return "[]";
  std::string text = "[\n";
  for (const T& item : items) {
    // Comparing the item's address with the first element's tells which item is first, so that a
    // comma goes before every other one.
    if (&item != items.data()) text += ",\n";
    text += jsonText(toJson(item));
  }
  return text + "\n]";
}

}  // namespace

Json dumpToJson(const DumpFile& dump) {
  Json json = dumpHeaderToJson(dump.name, dump.computer, dump.status, dump.error, dump.ignored);
  Json monitors = Json::array();
  for (const DumpRecord& record : dump.monitors) {
    Json monitor;
    monitor["instanceId"] = record.instanceId;
    monitor["edidSize"] = record.edid.size();
    monitor["edid"] = hexString(record.edid);
    monitor["identity"] =
        record.identity ? identityToJson(*record.identity, record.serialShared) : Json(nullptr);
    monitors.push_back(std::move(monitor));
  }
  json["monitors"] = std::move(monitors);
  return json;
}

std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The document is written by hand, piece by piece, rather than built as a value and serialised:
// a fleet's JSON is mostly EDID hex, which needs no escaping, and a value of a whole large dump
// would hold it all at once. Its bytes are the library's own serialisation of dumpToJson().

// A JSON string as the library writes it (ensure_ascii off): quote, backslash and control
// characters escaped, everything else as it is.
void appendString(std::string& out, std::string_view text) {
  // Text with any invalid byte is handed to the library as a whole, so its replacement characters
  // match dumpToJson's exactly.
  if (firstInvalidUtf8(text) != std::string_view::npos) {
    // Only a file name can be other than UTF-8: the library replaces what is not.
    out += jsonText(Json(std::string(text)));
    return;
  }
  out += '"';
  // plain marks the start of the run not yet copied, so characters that need no escape are copied
  // in runs rather than one by one.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 and above pass through unchanged, so valid multi-byte UTF-8 stays as it is.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        static const char* const kDigits = "0123456789abcdef";
        out += "\\u00";
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
      }
    }
  }
  // Copies the run after the last escaped character, or the whole text when nothing needed
  // escaping.
  out.append(text, plain);
  out += '"';
}

template <class T>
void appendNumber(std::string& out, T value) {
  char digits[24];
  // to_chars writes no terminator; the characters end at the returned ptr and are appended with no
  // intermediate string.
  out.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
}

template <class T>
void appendNumber(std::string& out, const std::optional<T>& value) {
  if (value) {
    appendNumber(out, *value);
  } else {
    out += "null";
  }
}

// The refresh rounded to 3 decimals is the double nearest to some k/1000: its shortest form,
// as the library prints it, is k/1000 without trailing zeros, and at least one decimal.
void appendRefresh(std::string& out, double hz) {
  // fixedPoint gives exactly three decimals, and the loop drops trailing zeros but keeps one digit
  // after the point: 60.0 goes "60.000" to "60.0", and 59.95 goes "59.950" to "59.95".
  std::string text = fixedPoint(roundedRefreshHz(hz), 3);
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  out += text;
}

void appendBoolean(std::string& out, bool value) { out += value ? "true" : "false"; }

void appendIdentity(std::string& out, const EdidIdentity& identity, bool serialShared) {
  out += "{\"manufacturer\":";
  appendString(out, identity.manufacturer);
  out += ",\"manufacturerName\":";
  const std::optional<MakerName> maker = makerName(identity.manufacturer);
  // Both arms of the conditional are void, so a missing name writes null in place.
  maker ? appendString(out, maker->name) : void(out += "null");
  out += ",\"productCode\":";
  appendNumber(out, identity.productCode);
  out += ",\"serialNumber\":";
  appendNumber(out, identity.serialNumber);
  out += ",\"serialText\":";
  identity.serialText ? appendString(out, *identity.serialText) : void(out += "null");
  out += ",\"serialShared\":";
  appendBoolean(out, serialShared);
  out += ",\"name\":";
  identity.name ? appendString(out, *identity.name) : void(out += "null");
  out += ",\"week\":";
  appendNumber(out, identity.week);
  out += ",\"year\":";
  appendNumber(out, identity.year);
  out += ",\"modelYear\":";
  appendNumber(out, identity.modelYear);
  out += ",\"version\":";
  appendString(out, versionText(identity));
  out += ",\"imageSizeCm\":";
  if (identity.imageSizeCm) {
    out += '[';
    appendNumber(out, identity.imageSizeCm->first);
    out += ',';
    appendNumber(out, identity.imageSizeCm->second);
    out += ']';
  } else {
    out += "null";
  }
  out += ",\"preferred\":";
  if (identity.preferred) {
    const EdidTiming& timing = *identity.preferred;
    out += "{\"width\":";
    appendNumber(out, timing.width);
    out += ",\"height\":";
    appendNumber(out, timing.height);
    out += ",\"refreshHz\":";
    appendRefresh(out, timing.refreshHz);
    out += ",\"interlaced\":";
    appendBoolean(out, timing.interlaced);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"extensionBlocks\":";
  appendNumber(out, identity.extensionBlocks);
  out += ",\"checksumsValid\":";
  appendBoolean(out, identity.checksumsValid);
  out += '}';
}

void appendMonitor(std::string& out, const DumpRecord& record) {
  out += "{\"instanceId\":";
  appendString(out, record.instanceId);
  out += ",\"edidSize\":";
  appendNumber(out, record.edid.size());
  // The hex is written straight between quotes, since hex digits need no escaping.
  out += ",\"edid\":\"";
  appendHex(out, record.edid);
  out += "\",\"identity\":";
  if (record.identity) {
    appendIdentity(out, *record.identity, record.serialShared);
  } else {
    out += "null";
  }
  out += '}';
}

}  // namespace

void JsonView::add(const DumpFile& dump) {
  // The first dump opens the document and its list; each later dump starts with the comma and line
  // break that end the dump before it.
  text_ = first_ ? "{\"dumps\": [\n" : ",\n";
  first_ = false;
  text_ += "{\"file\":";
  appendString(text_, dump.name);
  text_ += ",\"computer\":";
  appendString(text_, dump.computer);
  text_ += ",\"status\":";
  appendString(text_, statusName(dump.status));
  if (dump.status == DumpStatus::Malformed || dump.status == DumpStatus::Unreadable) {
    text_ += ",\"error\":";
    appendString(text_, dump.error);
  }
  if (dump.ignored) text_ += ",\"ignored\":true";
  text_ += ",\"monitors\":[";
  // Each monitor is written out and text_ cleared after it, so text_ holds one monitor's text,
  // plus the dump's opening fields for the first.
  for (std::size_t i = 0; i < dump.monitors.size(); ++i) {
    if (i > 0) text_ += ',';
    appendMonitor(text_, dump.monitors[i]);
    out_.write(text_);
    text_.clear();
  }
  // Closes the monitor list and the dump object; for a dump with no monitors, the whole object
  // goes out in this one write.
  text_ += "]}";
  out_.write(text_);
}

void JsonView::finish() {
  // With no dumps, the list is opened and closed here, giving {"dumps": [] and then }\n; otherwise
  // "\n]" ends the last dump's line and the list.
  out_.write(first_ ? "{\"dumps\": []" : "\n]");
  // The comparison is read through the pointer kept by addComparison(), so its object must still
  // exist when finish() runs; its lists follow the dumps as further keys of the same object.
  if (comparison_ != nullptr) {
    const SnapshotComparison& comparison = *comparison_;
    out_.write(",\n\"since\": {\"dumps\": " +
               linesOf(comparison.sinceDumps,
                       [](const DumpHeader& dump) {
                         return dumpHeaderToJson(dump.file, dump.computer, dump.status, dump.error,
                                                 dump.ignored);
                       }) +
               "},\n\"changes\": " + linesOf(comparison.changes, changeToJson) +
               ",\n\"computersOnlyBefore\": " + jsonText(comparison.computersOnlyBefore) +
               ",\n\"computersOnlyNow\": " + jsonText(comparison.computersOnlyNow) +
               ",\n\"unchanged\": " + std::to_string(comparison.unchanged) +
               ",\n\"sharedSerials\": " + linesOf(comparison.sharedSerials, sharedSerialToJson));
  }
  out_.write("}\n");
}

}  // namespace TAV
