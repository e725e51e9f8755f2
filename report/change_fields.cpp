/*
 * Two constant tables describe the columns of monitor-change records and of shared-serial records,
 * each entry pairing a column name and type with a function that gives that column's text for one
 * record. changeFields and sharedSerialFields expose the tables as spans in array order. Each
 * function returns a string_view that points either into the record or into the caller's scratch
 * string. A view is therefore valid only until that record changes or the scratch string is
 * written by the next call.
 */
#include "report/change_fields.h"

#include <array>
#include <optional>

#include "report/maker_names.h"

namespace TAV {

namespace {

using Text = std::string_view;

// A field of the monitor's identity: empty for a monitor without one.
template <Text (*Of)(const MonitorIdentityFields&, std::string&)>
Text identityField(const MonitorChange& change, std::string& scratch) {
  // Adapts an accessor of MonitorIdentityFields to the ChangeField signature: a change without an
  // identity gives empty text for every identity column, and Of is not called.
  return change.identity ? Of(*change.identity, scratch) : Text{};
}

// Every lambda captures nothing, so each converts to the plain function pointer a ChangeField
// holds, and the array can be constexpr.
constexpr std::array kFields = {
    ChangeField{
        "change", FieldType::Text,
        [](const MonitorChange& change, std::string&) -> Text { return changeName(change.kind); }},
    ChangeField{"computer", FieldType::Text,
                [](const MonitorChange& change, std::string&) -> Text { return change.computer; }},
    ChangeField{
        "previousComputer", FieldType::Text,
        [](const MonitorChange& change, std::string&) -> Text { return change.previousComputer; }},
    ChangeField{
        "instanceId", FieldType::Text,
        [](const MonitorChange& change, std::string&) -> Text { return change.instanceId; }},
    ChangeField{"previousInstanceId", FieldType::Text,
                [](const MonitorChange& change, std::string&) -> Text {
                  return change.previousInstanceId;
                }},
    ChangeField{"manufacturer", FieldType::Text,
                identityField<[](const MonitorIdentityFields& id, std::string&) -> Text {
                  return id.manufacturer;
                }>},
    ChangeField{"manufacturerName", FieldType::Text,
                identityField<[](const MonitorIdentityFields& id, std::string&) -> Text {
                  // The manufacturer code is looked up among the known makers; a code that is not
                  // found gives empty text.
                  const std::optional<MakerName> maker = makerName(id.manufacturer);
                  return maker ? maker->name : Text{};
                }>},
    ChangeField{"productCode", FieldType::Number,
                identityField<[](const MonitorIdentityFields& id, std::string& scratch) -> Text {
                  // productCode is a plain value, so it is wrapped in an optional to suit
                  // integerText, while serialNumber below is passed on as the optional it already
                  // is.
                  return integerText(std::optional(id.productCode), scratch);
                }>},
    ChangeField{"serialNumber", FieldType::Number,
                identityField<[](const MonitorIdentityFields& id, std::string& scratch) -> Text {
                  return integerText(id.serialNumber, scratch);
                }>},
    ChangeField{"serialText", FieldType::Text,
                identityField<[](const MonitorIdentityFields& id, std::string&) -> Text {
                  // An absent serial text reads as empty text.
                  return id.serialText ? Text(*id.serialText) : Text{};
                }>},
    ChangeField{"name", FieldType::Text,
                identityField<[](const MonitorIdentityFields& id, std::string&) -> Text {
                  return id.name ? Text(*id.name) : Text{};
                }>},
};

constexpr std::array kSharedFields = {
    SharedSerialField{"snapshot", FieldType::Text,
                      [](const SharedSerial& shared, std::string&) -> Text {
                        return shared.snapshot;
                      }},
    SharedSerialField{"manufacturer", FieldType::Text,
                      [](const SharedSerial& shared, std::string&) -> Text {
                        return shared.key.manufacturer;
                      }},
    SharedSerialField{"productCode", FieldType::Number,
                      [](const SharedSerial& shared, std::string& scratch) -> Text {
                        return integerText(std::optional(shared.key.productCode), scratch);
                      }},
    SharedSerialField{"serialNumber", FieldType::Number,
                      [](const SharedSerial& shared, std::string& scratch) -> Text {
                        return integerText(shared.key.serialNumber, scratch);
                      }},
    SharedSerialField{"serialText", FieldType::Text,
                      [](const SharedSerial& shared, std::string&) -> Text {
                        return shared.key.serialText ? Text(*shared.key.serialText) : Text{};
                      }},
    SharedSerialField{"computers", FieldType::Text,
                      [](const SharedSerial& shared, std::string& scratch) -> Text {
                        // The scratch string is cleared first so nothing from an earlier field
                        // remains; computers "A" and "B" give "A, B", and a set with no computers
                        // gives empty text.
                        scratch.clear();
                        for (const std::string& computer : shared.computers) {
                          if (!scratch.empty()) scratch += ", ";
                          scratch += computer;
                        }
                        return scratch;
                      }},
    SharedSerialField{"records", FieldType::Number,
                      [](const SharedSerial& shared, std::string& scratch) -> Text {
                        // The record count is always present, so it is wrapped to suit
                        // integerText.
                        return integerText(std::optional(shared.records), scratch);
                      }},
};

}  // namespace

// The span refers to a static array and so stays valid for the whole run.
std::span<const ChangeField> changeFields() { return kFields; }

std::span<const SharedSerialField> sharedSerialFields() { return kSharedFields; }

}  // namespace TAV
