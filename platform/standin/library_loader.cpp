#include "platform/standin/library_loader.h"

#include <string>

#include "platform/standin/machine.h"

namespace standin {

namespace {

std::u16string folded(const std::u16string& name) {
  std::u16string out = name;
  for (char16_t& unit : out) {
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  }
  return out;
}

}  // namespace

void Modules::add(const std::u16string& fileName, std::map<std::string, ExportAddress> exports) {
  libraries_[folded(fileName)] = std::move(exports);
}

const std::map<std::string, ExportAddress>* Modules::find(const std::u16string& fileName) const {
  auto it = libraries_.find(folded(fileName));
  return it == libraries_.end() ? nullptr : &it->second;
}

Modules::Load& Modules::newLoad(const std::u16string& fileName,
                                const std::map<std::string, ExportAddress>& exports) {
  loads_.push_back(std::make_unique<Load>(Load{folded(fileName), &exports, false}));
  return *loads_.back();
}

Modules::Load* Modules::loadOf(const void* handle) {
  for (const auto& load : loads_) {
    if (load.get() == handle) return load.get();
  }
  return nullptr;
}

int Modules::loadedCount(const std::u16string& fileName) const {
  int count = 0;
  for (const auto& load : loads_) count += load->fileName == folded(fileName) && !load->freed;
  return count;
}

int Modules::loadCount(const std::u16string& fileName) const {
  int count = 0;
  for (const auto& load : loads_) count += load->fileName == folded(fileName);
  return count;
}

}  // namespace standin

HMODULE LoadLibraryW(LPCWSTR fileName) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("LoadLibraryW")) {
    m.lastError = static_cast<DWORD>(*code);
    return nullptr;
  }
  const std::u16string name = fileName != nullptr ? std::u16string(fileName) : std::u16string();
  const auto* exports = m.modules.find(name);
  if (exports == nullptr) {
    m.lastError = ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  standin::Modules::Load& load = m.modules.newLoad(name, *exports);
  m.ledger.acquire(standin::Resource::Module, &load, std::string(name.begin(), name.end()));
  return reinterpret_cast<HMODULE>(&load);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("GetProcAddress")) {
    m.lastError = static_cast<DWORD>(*code);
    return nullptr;
  }
  standin::Modules::Load* load = m.modules.loadOf(module);
  if (load == nullptr || load->freed || procName == nullptr) {
    m.lastError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  auto it = load->exports->find(procName);
  if (it == load->exports->end()) {
    m.lastError = ERROR_PROC_NOT_FOUND;
    return nullptr;
  }
  return it->second;
}

BOOL FreeLibrary(HMODULE module) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("FreeLibrary")) {
    // The module stays loaded, as a failed FreeLibrary leaves it.
    m.ledger.refuse(standin::Resource::Module, module);
    m.lastError = static_cast<DWORD>(*code);
    return FALSE;
  }
  if (!m.ledger.release(standin::Resource::Module, module)) {
    m.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (standin::Modules::Load* load = m.modules.loadOf(module)) load->freed = true;
  return TRUE;
}
