/*
 * Builds the one table of flat fields that every flat view walks, in output order. Each entry
 * pairs a header name and a FieldType with a plain function that turns a MonitorRow into text.
 * That text is a view of the dump's or record's own strings, a fixed literal, or the caller's
 * scratch string, which the function overwrites. Identity fields go through identityField and
 * preferred-timing fields through timingField, so a row without a record, identity or preferred
 * timing gives empty cells instead of following a null pointer. Several fields write the same
 * scratch, so a caller must use each returned view before asking for the next field.
 */
#include "report/monitor_fields.h"

#include <array>
#include <optional>

#include "report/identity_text.h"
#include "report/maker_names.h"

namespace TAV {

namespace {

using Text = std::string_view;

// Null for a row with no record (a dump without monitors) or whose record holds no decoded
// identity; every identity field and the serialShared flag test this first.
const EdidIdentity* identityOf(const MonitorRow& row) {
  return row.record != nullptr && row.record->identity ? &*row.record->identity : nullptr;
}

// Returns literals, so the view stays valid whatever later happens to scratch.
Text boolean(bool value) { return value ? "true" : "false"; }

// A field of the identity: empty for a row without one.
template <Text (*Of)(const EdidIdentity&, std::string&)>
Text identityField(const MonitorRow& row, std::string& scratch) {
  const EdidIdentity* identity = identityOf(row);
  return identity != nullptr ? Of(*identity, scratch) : Text{};
}

// A field of the preferred timing: empty without one.
template <Text (*Of)(const EdidTiming&, std::string&)>
Text timingField(const MonitorRow& row, std::string& scratch) {
  const EdidIdentity* identity = identityOf(row);
  // Both the identity and its preferred timing must be present: a record whose identity has no
  // preferred timing leaves width, height, refreshHz and interlaced empty while its identity cells
  // are filled.
  return identity != nullptr && identity->preferred ? Of(*identity->preferred, scratch) : Text{};
}

// CTAD makes this a std::array of MonitorField, and its order is the column order of every flat
// output, so moving an entry moves a column everywhere. Capture-free lambdas convert to the plain
// function pointer the field holds, which is also what the two templates take as their argument.
constexpr std::array kFields = {
    MonitorField{"file", FieldType::Text,
                 [](const MonitorRow& row, std::string&) -> Text { return row.dump.name; }},
    MonitorField{"computer", FieldType::Text,
                 [](const MonitorRow& row, std::string&) -> Text { return row.dump.computer; }},
    MonitorField{
        "status", FieldType::Text,
        [](const MonitorRow& row, std::string&) -> Text { return statusName(row.dump.status); }},
    MonitorField{"error", FieldType::Text,
                 [](const MonitorRow& row, std::string&) -> Text { return row.dump.error; }},
    MonitorField{"instanceId", FieldType::Text,
                 [](const MonitorRow& row, std::string&) -> Text {
                   // A dump row without a record gets an empty cell; otherwise the view points
                   // into the record, not into scratch.
                   return row.record != nullptr ? Text(row.record->instanceId) : Text{};
                 }},
    MonitorField{"edidSize", FieldType::Number,
                 [](const MonitorRow& row, std::string& scratch) -> Text {
                   // Unlike the identity fields, this needs only a record: a record with no EDID
                   // bytes gives "0", while a row without a record gives an empty cell.
                   if (row.record == nullptr) return {};
                   return integerText(std::optional(row.record->edid.size()), scratch);
                 }},
    MonitorField{"manufacturer", FieldType::Text,
                 identityField<[](const EdidIdentity& id, std::string&) -> Text {
                   return id.manufacturer;
                 }>},
    MonitorField{"manufacturerName", FieldType::Text,
                 identityField<[](const EdidIdentity& id, std::string&) -> Text {
                   // Empty when makerName knows no name for the code; the code itself still shows
                   // in the manufacturer column.
                   const std::optional<MakerName> maker = makerName(id.manufacturer);
                   return maker ? maker->name : Text{};
                 }>},
    MonitorField{"productCode", FieldType::Number,
                 identityField<[](const EdidIdentity& id, std::string& scratch) -> Text {
                   return integerText(std::optional(id.productCode), scratch);
                 }>},
    MonitorField{"pnpId", FieldType::Text,
                 identityField<[](const EdidIdentity& id, std::string& scratch) -> Text {
                   // The text pnpId builds is assigned to scratch and the view is of scratch, so
                   // the next field that writes scratch ends it.
                   return scratch = pnpId(id);
                 }>},
    MonitorField{"serialNumber", FieldType::Number,
                 identityField<[](const EdidIdentity& id, std::string& scratch) -> Text {
                   // integerText takes a std::optional, so serialNumber is one already and an
                   // absent serial gives an empty cell; productCode above is always present and is
                   // wrapped only to fit. week, year and modelYear below work the same way.
                   return integerText(id.serialNumber, scratch);
                 }>},
    MonitorField{"serialText", FieldType::Text,
                 identityField<[](const EdidIdentity& id, std::string&) -> Text {
                   return id.serialText ? Text(*id.serialText) : Text{};
                 }>},
    MonitorField{"serialShared", FieldType::Boolean,
                 [](const MonitorRow& row, std::string&) -> Text {
                   // Tested through identityOf instead of the record alone, so a record without an
                   // identity shows an empty cell, not "false"; once an identity is found the
                   // record is known to be non-null.
                   return identityOf(row) != nullptr ? boolean(row.record->serialShared) : Text{};
                 }},
    MonitorField{"name", FieldType::Text,
                 identityField<[](const EdidIdentity& id, std::string&) -> Text {
                   return id.name ? Text(*id.name) : Text{};
                 }>},
    MonitorField{"week", FieldType::Number,
                 identityField<[](const EdidIdentity& id, std::string& scratch) -> Text {
                   return integerText(id.week, scratch);
                 }>},
    MonitorField{"year", FieldType::Number,
                 identityField<[](const EdidIdentity& id, std::string& scratch) -> Text {
                   return integerText(id.year, scratch);
                 }>},
    MonitorField{"modelYear", FieldType::Number,
                 identityField<[](const EdidIdentity& id, std::string& scratch) -> Text {
                   return integerText(id.modelYear, scratch);
                 }>},
    MonitorField{"version", FieldType::Text,
                 identityField<[](const EdidIdentity& id, std::string& scratch) -> Text {
                   return scratch = versionText(id);
                 }>},
    MonitorField{"widthCm", FieldType::Number,
                 identityField<[](const EdidIdentity& id, std::string& scratch) -> Text {
                   // imageSizeCm is an optional pair of width then height; without it both the
                   // width and height cells are empty.
                   if (!id.imageSizeCm) return {};
                   return integerText(std::optional(id.imageSizeCm->first), scratch);
                 }>},
    MonitorField{"heightCm", FieldType::Number,
                 identityField<[](const EdidIdentity& id, std::string& scratch) -> Text {
                   if (!id.imageSizeCm) return {};
                   return integerText(std::optional(id.imageSizeCm->second), scratch);
                 }>},
    MonitorField{"diagonalInches", FieldType::Number,
                 identityField<[](const EdidIdentity& id, std::string& scratch) -> Text {
                   const std::optional<double> inches = diagonalInches(id);
                   // One decimal place, held in scratch; when diagonalInches gives no value the
                   // cell is empty.
                   return inches ? Text(scratch = fixedPoint(*inches, 1)) : Text{};
                 }>},
    MonitorField{"width", FieldType::Number,
                 timingField<[](const EdidTiming& timing, std::string& scratch) -> Text {
                   return integerText(std::optional(timing.width), scratch);
                 }>},
    MonitorField{"height", FieldType::Number,
                 timingField<[](const EdidTiming& timing, std::string& scratch) -> Text {
                   return integerText(std::optional(timing.height), scratch);
                 }>},
    MonitorField{"refreshHz", FieldType::Number,
                 timingField<[](const EdidTiming& timing, std::string& scratch) -> Text {
                   // Three decimals, so a rate of 60 reads "60.000"; the text lives in scratch.
                   return scratch = fixedPoint(roundedRefreshHz(timing.refreshHz), 3);
                 }>},
    MonitorField{"interlaced", FieldType::Boolean,
                 timingField<[](const EdidTiming& timing, std::string&) -> Text {
                   return boolean(timing.interlaced);
                 }>},
    MonitorField{"extensionBlocks", FieldType::Number,
                 identityField<[](const EdidIdentity& id, std::string& scratch) -> Text {
                   return integerText(std::optional(id.extensionBlocks), scratch);
                 }>},
    MonitorField{"checksumsValid", FieldType::Boolean,
                 identityField<[](const EdidIdentity& id, std::string&) -> Text {
                   return boolean(id.checksumsValid);
                 }>},
};

}  // namespace

// The span views the static table, so it stays valid for the whole run and every caller sees one
// order.
std::span<const MonitorField> monitorFields() { return kFields; }

}  // namespace TAV
