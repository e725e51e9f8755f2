// The maker's name for a PnP manufacturer code (an EDID's three letters), as people know it: the
// project's supplement (report/pnp_supplement.tsv) first, then the registry's list (hwdata's
// pnp.ids). The build compiles both in (report/make_maker_names.cmake), so that nothing is read at
// run time. Every view returned here lives as long as the program.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace TAV {

struct MakerNameEntry {
  std::string_view code;  // three upper-case letters
  std::string_view name;  // UTF-8
};

enum class MakerNameSource { PnpIds, Supplement };

struct MakerName {
  std::string_view name;
  MakerNameSource source;
};

// The name of `code` in two tables sorted by code: the supplement's entry wins over the list's. An
// entry whose name starts with "DO NOT USE" (the registry's mark for a code withdrawn from use)
// gives no name.
std::optional<MakerName> findMakerName(std::string_view code,
                                       std::span<const MakerNameEntry> pnpIds,
                                       std::span<const MakerNameEntry> supplement);

// The name of `code` in the built-in tables.
std::optional<MakerName> makerName(std::string_view code);

// The built-in tables, sorted by code (made by the build).
std::span<const MakerNameEntry> pnpIdsNames();
std::span<const MakerNameEntry> supplementNames();

// Which list the build used: "pnp.ids of hwdata 0.368-1 (sha256 ...) and N names of its own".
std::string_view makerNamesOrigin();

}  // namespace TAV
