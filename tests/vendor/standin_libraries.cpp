#include "tests/vendor/standin_libraries.h"

#include <map>

#include "platform/standin/machine.h"
#include "tests/vendor/vendor_scenario.h"

namespace standin::vendor {

namespace {

std::map<std::string, ExportAddress> exportTable(
    const std::vector<std::pair<std::string, EntryPoint>>& entries,
    const std::set<std::string>& omit) {
  std::map<std::string, ExportAddress> table;
  for (const auto& [name, function] : entries) {
    // EntryPoint is void (*)(), which converts to any function pointer type without a warning.
    if (omit.count(name) == 0) table[name] = reinterpret_cast<ExportAddress>(function);
  }
  return table;
}

}  // namespace

void installAdl(const std::u16string& fileName, const std::set<std::string>& omit) {
  machine().modules.add(fileName, exportTable(adlExports(), omit));
}

void installNvapi(const std::u16string& fileName, bool withQueryInterface) {
  std::set<std::string> omit;
  if (!withQueryInterface) omit.insert("nvapi_QueryInterface");
  machine().modules.add(fileName, exportTable(nvapiExports(), omit));
}

}  // namespace standin::vendor
