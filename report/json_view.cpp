#include "report/json_view.h"

#include "report/identity_text.h"
#include "report/maker_names.h"

namespace TAV {

namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json identityToJson(const EdidIdentity& identity) {
  Json json;
  json["manufacturer"] = identity.manufacturer;
  const std::optional<MakerName> maker = makerName(identity.manufacturer);
  json["manufacturerName"] = maker ? Json(maker->name) : Json(nullptr);
  json["productCode"] = identity.productCode;
  json["serialNumber"] = orNull(identity.serialNumber);
  json["serialText"] = orNull(identity.serialText);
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

}  // namespace

Json dumpToJson(const DumpFile& dump) {
  Json json;
  json["file"] = dump.name;
  json["computer"] = dump.computer;
  json["status"] = statusName(dump.status);
  if (dump.status == DumpStatus::Malformed || dump.status == DumpStatus::Unreadable) {
    json["error"] = dump.error;
  }
  Json monitors = Json::array();
  for (const DumpRecord& record : dump.monitors) {
    Json monitor;
    monitor["instanceId"] = record.instanceId;
    monitor["edidSize"] = record.edid.size();
    monitor["edid"] = hexString(record.edid);
    monitor["identity"] = record.identity ? identityToJson(*record.identity) : Json(nullptr);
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

void JsonView::finish() { out_.write(first_ ? "{\"dumps\": []}\n" : "\n]}\n"); }

}  // namespace TAV
