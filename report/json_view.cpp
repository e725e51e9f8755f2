#include "report/json_view.h"

#include "report/identity_text.h"

namespace TAV {

namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json identityToJson(const EdidIdentity& identity, bool serialShared) {
  Json json;
  json["manufacturer"] = identity.manufacturer;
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
  if (status == DumpStatus::Malformed || status == DumpStatus::Unreadable) json["error"] = error;
  if (ignored) json["ignored"] = true;
  return json;
}

Json changeToJson(const MonitorChange& change) {
  Json json;
  json["change"] = changeName(change.kind);
  json["computer"] = change.computer;
  if (change.kind == ChangeKind::Moved) json["previousComputer"] = change.previousComputer;
  json["instanceId"] = change.instanceId;
  if (change.kind == ChangeKind::Moved || change.kind == ChangeKind::EdidChanged) {
    json["previousInstanceId"] = change.previousInstanceId;
  }
  const std::optional<MonitorIdentityFields>& identity = change.identity;
  json["manufacturer"] = identity ? Json(identity->manufacturer) : Json(nullptr);
  json["manufacturerName"] = nullptr;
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
  if (items.empty()) return "[]";
  std::string text = "[\n";
  for (const T& item : items) {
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

void JsonView::add(const DumpFile& dump) {
  out_.write(first_ ? "{\"dumps\": [\n" : ",\n");
  first_ = false;
  out_.write(jsonText(dumpToJson(dump)));
}

void JsonView::finish() {
  out_.write(first_ ? "{\"dumps\": []" : "\n]");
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
