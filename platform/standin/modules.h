// Modules: the libraries that the stand-in's LoadLibraryW can load, each a file in one of two
// folders (the system folder, or the folder of the program's own exe), and every load handed out
// so far. A test adds a library before the code under test loads it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// An exported function as GetProcAddress hands it out. Written as the platform's FARPROC so that
// the address passes through unchanged; the caller converts it to the export's real type.
using ExportAddress = std::intptr_t (*)();

// Where a library file lies: the folder GetSystemDirectoryW names, or beside the exe (where
// anyone who can write to a download folder can plant a file).
enum class Folder { System, BesideExe };

class Modules {
 public:
  using Exports = std::map<std::string, ExportAddress>;

  // kernel32 is always there, loaded in every process, exporting SetDefaultDllDirectories.
  Modules();

  // A library file `fileName` in `folder` (names compared without regard to ASCII case, as
  // Windows compares file names). Adding a name again replaces its exports.
  void add(const std::u16string& fileName, Exports exports, Folder folder = Folder::System);
  // Takes one export away from a library added before: e.g. "SetDefaultDllDirectories" from
  // "kernel32.dll", as Windows Vista and 7 have it without their loader update.
  void removeExport(const std::u16string& fileName, const std::string& procName,
                    Folder folder = Folder::System);

  // The folders as the program sees them. Tests may change them before the code under test runs.
  std::u16string systemFolder = u"C:\\Windows\\system32";
  std::u16string exeFolder = u"C:\\Users\\Admin\\Downloads";
  // The flags of the last successful SetDefaultDllDirectories; 0 before any.
  std::uint32_t defaultDirectories = 0;

  // One successful LoadLibraryW: what its module handle points to. Kept until the machine is
  // reset, so a handle is never reused within one test.
  struct Load {
    std::u16string fileName;  // folded
    Folder folder = Folder::System;
    const Exports* exports = nullptr;
    bool freed = false;
  };

  // What LoadLibraryW(`name`) finds now, as Windows searches: a name with a folder is exactly
  // that file; a bare name is looked up beside the exe first and then in the system folder, or
  // only in the system folder once SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) was
  // called. Nothing when no such file exists.
  struct Found {
    std::u16string fileName;  // folded, without folder
    Folder folder;
    const Exports* exports;
  };
  std::optional<Found> find(const std::u16string& name) const;

  Load& newLoad(const Found& found);
  // The load that `handle` points to, or null when the stand-in never handed it out.
  Load* loadOf(const void* handle);
  // kernel32's module, which GetModuleHandleW hands out without a new load (never freed).
  const Load& kernel32() const { return *kernel32_; }

  // Every name that LoadLibraryW was asked for, as passed.
  const std::vector<std::u16string>& requests() const { return requests_; }
  void noteRequest(std::u16string name) { requests_.push_back(std::move(name)); }

  // How many loads of `fileName` (from any folder, or from `folder`) are not freed yet.
  int loadedCount(const std::u16string& fileName) const;
  int loadedCount(const std::u16string& fileName, Folder folder) const;
  // How many times `fileName` (from any folder, or from `folder`) was loaded in all.
  int loadCount(const std::u16string& fileName) const;
  int loadCount(const std::u16string& fileName, Folder folder) const;

 private:
  const Exports* library(Folder folder, const std::u16string& foldedName) const;

  std::map<std::u16string, Exports> libraries_[2];  // by folder, then folded file name
  std::vector<std::unique_ptr<Load>> loads_;
  std::unique_ptr<Load> kernel32_;
  std::vector<std::u16string> requests_;
};

}  // namespace standin
