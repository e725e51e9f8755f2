#include "tests/vendor/standin_libraries.h"

#include <map>
#include <set>
#include <string>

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

// The file names each library was installed under; any live load of one of them is the library.
std::set<std::u16string>& adlFiles() {
  static std::set<std::u16string> files;
  return files;
}
std::set<std::u16string>& nvapiFiles() {
  static std::set<std::u16string> files;
  return files;
}

bool anyLoaded(const std::set<std::u16string>& files) {
  for (const auto& file : files) {
    if (machine().modules.loadedCount(file) > 0) return true;
  }
  return false;
}

void watch() {
  watchModules([] { return anyLoaded(adlFiles()); }, [] { return anyLoaded(nvapiFiles()); });
}

}  // namespace

void installAdl(const std::u16string& fileName, const std::set<std::string>& omit, Folder folder) {
  machine().modules.add(fileName, exportTable(adlExports(), omit), folder);
  adlFiles().insert(fileName);
  watch();
}

void installNvapi(const std::u16string& fileName, bool withQueryInterface, Folder folder) {
  std::set<std::string> omit;
  if (!withQueryInterface) omit.insert("nvapi_QueryInterface");
  machine().modules.add(fileName, exportTable(nvapiExports(), omit), folder);
  nvapiFiles().insert(fileName);
  watch();
}

}  // namespace standin::vendor
