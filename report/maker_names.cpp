/*
 * Looks up a manufacturer code by binary search in two tables sorted by code, the supplement
 * before the registry list.
 */
#include "report/maker_names.h"

#include <algorithm>

namespace TAV {

namespace {

const MakerNameEntry* entryOf(std::string_view code, std::span<const MakerNameEntry> table) {
  const auto found = std::lower_bound(
      table.begin(), table.end(), code,
      [](const MakerNameEntry& entry, std::string_view key) { return entry.code < key; });
  // lower_bound finds the first entry not below the code; only an exact match counts, so a code in
  // neither place gives null.
  return found != table.end() && found->code == code ? &*found : nullptr;
}

}  // namespace

std::optional<MakerName> findMakerName(std::string_view code,
                                       std::span<const MakerNameEntry> pnpIds,
                                       std::span<const MakerNameEntry> supplement) {
  MakerName result{{}, MakerNameSource::Supplement};
  const MakerNameEntry* entry = entryOf(code, supplement);
  if (entry == nullptr) {
    entry = entryOf(code, pnpIds);
    result.source = MakerNameSource::PnpIds;
  }
  // A supplement entry marked "DO NOT USE" also gives no name, and the registry list is then not
  // tried.
  if (entry == nullptr || entry->name.starts_with("DO NOT USE")) return std::nullopt;
  result.name = entry->name;
  return result;
}

std::optional<MakerName> makerName(std::string_view code) {
  return findMakerName(code, pnpIdsNames(), supplementNames());
}

}  // namespace TAV
