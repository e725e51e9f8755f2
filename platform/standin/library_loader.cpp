/*
 * Keeps two library tables, one for the system folder and one for the exe's folder, each keyed by
 * folded file name and mapping export names to addresses. LoadLibraryW resolves a name through
 * find and makes a new Load record. The record's address is the HMODULE and is entered in the
 * ledger. GetProcAddress and FreeLibrary map a handle back to its record through loadOf. kernel32
 * is registered by the constructor, and its Load lives outside loads_ and the ledger. Each API
 * function checks machine().failures first.
 */
#include "platform/standin/library_loader.h"

#include <algorithm>
#include <string>

#include "platform/standin/machine.h"

namespace standin {

namespace {

// A file name or path as Windows compares it: ASCII case folded, either slash a separator.
std::u16string folded(const std::u16string& name) {
  std::u16string out = name;
  for (char16_t& unit : out) {
    // Only A to Z are folded; every other unit is kept as it is.
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    if (unit == u'/') unit = u'\\';
  }
  return out;
}

// A folder without its trailing separators, so that "C:\" and the "C:" of "C:\x.dll" agree.
std::u16string folderKey(const std::u16string& folder) {
  std::u16string key = folded(folder);
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  return key;
}

std::string narrow(const std::u16string& text) {
  std::string out;
  // Any unit at or above 0x80 becomes '?', so ledger text stays ASCII.
  for (char16_t unit : text) out += unit < 0x80 ? static_cast<char>(unit) : '?';
  return out;
}

// Every folder other than System uses table 1.
int index(Folder folder) { return folder == Folder::System ? 0 : 1; }

}  // namespace

Modules::Modules() {
  // void (*)() converts to and from every function pointer type without the cast warning.
  add(u"kernel32.dll",
      {{"SetDefaultDllDirectories",
        reinterpret_cast<ExportAddress>(reinterpret_cast<void (*)()>(&SetDefaultDllDirectories))}});
  // kernel32's record is never acquired in the ledger, so FreeLibrary on its handle fails the
  // ledger release.
  kernel32_ = std::make_unique<Load>(
      Load{u"kernel32.dll", Folder::System, library(Folder::System, u"kernel32.dll"), false});
}

void Modules::add(const std::u16string& fileName, Exports exports, Folder folder) {
  // Any existing exports under that name in that folder are replaced.
  libraries_[index(folder)][folded(fileName)] = std::move(exports);
}

void Modules::removeExport(const std::u16string& fileName, const std::string& procName,
                           Folder folder) {
  auto it = libraries_[index(folder)].find(folded(fileName));
  if (it != libraries_[index(folder)].end()) it->second.erase(procName);
}

// foldedName must already be folded; nothing folds it here.
const Modules::Exports* Modules::library(Folder folder, const std::u16string& foldedName) const {
  auto it = libraries_[index(folder)].find(foldedName);
  return it == libraries_[index(folder)].end() ? nullptr : &it->second;
}

std::optional<Modules::Found> Modules::find(const std::u16string& name) const {
  const std::u16string path = folded(name);
  const std::size_t slash = path.rfind(u'\\');
  if (slash != std::u16string::npos) {
    const std::u16string file = path.substr(slash + 1);
    // For example, "C:/Windows/System32/X.DLL" splits into the folder "c:\windows\system32" and
    // the file "x.dll".
    const std::u16string folder = folderKey(path.substr(0, slash));
    // A path loads only from a folder equal to systemFolder or exeFolder, and System is tried
    // first if the two are equal. A path anywhere else fails without any search.
    for (Folder where : {Folder::System, Folder::BesideExe}) {
      const std::u16string& known = where == Folder::System ? systemFolder : exeFolder;
      if (folder != folderKey(known)) continue;
      if (const Exports* exports = library(where, file)) return Found{file, where, exports};
    }
    return std::nullopt;
  }
  // The standard order starts with the exe's own folder; the LOAD_LIBRARY_SEARCH_* defaults keep
  // only the folders they name.
  const std::uint32_t flags = defaultDirectories;
  // Flags 0 (no default set) search both folders. USER_DIRS alone enables neither folder, so 0x400
  // finds nothing, while 0x800 searches the system folder only.
  const bool beside =
      flags == 0 ||
      (flags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) != 0;
  const bool system =
      flags == 0 ||
      (flags & (LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) != 0;
  // The exe's folder comes first, so a library of the same name there wins over the system one.
  if (beside) {
    if (const Exports* exports = library(Folder::BesideExe, path)) {
      return Found{path, Folder::BesideExe, exports};
    }
  }
  if (system) {
    if (const Exports* exports = library(Folder::System, path)) {
      return Found{path, Folder::System, exports};
    }
  }
  return std::nullopt;
}

Modules::Load& Modules::newLoad(const Found& found) {
  // Every load gets its own heap record, so loading the same library twice gives two handles.
  // unique_ptr keeps each address stable as loads_ grows.
  loads_.push_back(
      std::make_unique<Load>(Load{found.fileName, found.folder, found.exports, false}));
  return *loads_.back();
}

Modules::Load* Modules::loadOf(const void* handle) {
  if (handle == kernel32_.get()) return kernel32_.get();
  for (const auto& load : loads_) {
    if (load.get() == handle) return load.get();
  }
  return nullptr;
}

int Modules::loadedCount(const std::u16string& fileName) const {
  return loadedCount(fileName, Folder::System) + loadedCount(fileName, Folder::BesideExe);
}

int Modules::loadedCount(const std::u16string& fileName, Folder folder) const {
  int count = 0;
  for (const auto& load : loads_) {
    // Stored names are already folded. Freed loads are excluded here, while loadCount counts them.
    count += load->fileName == folded(fileName) && load->folder == folder && !load->freed;
  }
  return count;
}

int Modules::loadCount(const std::u16string& fileName) const {
  return loadCount(fileName, Folder::System) + loadCount(fileName, Folder::BesideExe);
}

int Modules::loadCount(const std::u16string& fileName, Folder folder) const {
  int count = 0;
  for (const auto& load : loads_) {
    count += load->fileName == folded(fileName) && load->folder == folder;
  }
  return count;
}

}  // namespace standin

HMODULE LoadLibraryW(LPCWSTR fileName) {
  standin::Machine& m = standin::machine();
  // A load that fails may be the one that raises a system error box.
  m.errorMode.atLoads.push_back(m.errorMode.mode);
  if (auto code = m.failures.enter("LoadLibraryW")) {
    m.lastError = static_cast<DWORD>(*code);
    return nullptr;
  }
  // A null name becomes an empty name, searched as a bare name.
  const std::u16string name = fileName != nullptr ? std::u16string(fileName) : std::u16string();
  m.modules.noteRequest(name);
  const auto found = m.modules.find(name);
  if (!found) {
    m.lastError = ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  standin::Modules::Load& load = m.modules.newLoad(*found);
  const std::u16string& folder =
      found->folder == standin::Folder::System ? m.modules.systemFolder : m.modules.exeFolder;
  // For example, the description is "C:\Windows\System32\x.dll", where the file part is lower case
  // because it was folded.
  m.ledger.acquire(standin::Resource::Module, &load,
                   standin::narrow(folder + u"\\" + found->fileName));
  return reinterpret_cast<HMODULE>(&load);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("GetProcAddress")) {
    m.lastError = static_cast<DWORD>(*code);
    return nullptr;
  }
  // kernel32's handle is found too, so its exports can be looked up.
  standin::Modules::Load* load = m.modules.loadOf(module);
  // A freed handle is refused with ERROR_INVALID_PARAMETER, as is an unknown one.
  if (load == nullptr || load->freed || procName == nullptr) {
    m.lastError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  // procName is not folded, so case must match.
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
  // An unknown handle or a second free fails here, and the ledger notes it.
  if (!m.ledger.release(standin::Resource::Module, module)) {
    m.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  // The record is marked freed only after the ledger accepts the release.
  if (standin::Modules::Load* load = m.modules.loadOf(module)) load->freed = true;
  return TRUE;
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("GetModuleHandleW")) {
    m.lastError = static_cast<DWORD>(*code);
    return nullptr;
  }
  const std::u16string name =
      lpModuleName != nullptr ? standin::folded(lpModuleName) : std::u16string();
  // Without an extension, ".dll" is implied.
  if (name == u"kernel32.dll" || name == u"kernel32") {
    return reinterpret_cast<HMODULE>(const_cast<standin::Modules::Load*>(&m.modules.kernel32()));
  }
  m.lastError = ERROR_MOD_NOT_FOUND;
  return nullptr;
}

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("GetSystemDirectoryW")) {
    m.lastError = static_cast<DWORD>(*code);
    return 0;
  }
  const std::u16string& folder = m.modules.systemFolder;
  const auto length = static_cast<UINT>(folder.size());
  // For example, with "C:\Windows\System32" (19 units), uSize 19 returns 20 and copies nothing,
  // while uSize 20 copies 19 units and a zero and returns 19. Neither case sets the last error.
  if (lpBuffer == nullptr || uSize <= length) return length + 1;
  std::copy(folder.begin(), folder.end(), lpBuffer);
  lpBuffer[length] = u'\0';
  return length;
}

BOOL SetDefaultDllDirectories(DWORD DirectoryFlags) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("SetDefaultDllDirectories")) {
    m.lastError = static_cast<DWORD>(*code);
    return FALSE;
  }
  constexpr DWORD kKnown = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                           LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  // Zero, or any bit beyond the four flags, is rejected; otherwise the flags are stored as given
  // for find.
  if (DirectoryFlags == 0 || (DirectoryFlags & ~kKnown) != 0) {
    m.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  m.modules.defaultDirectories = DirectoryFlags;
  return TRUE;
}
