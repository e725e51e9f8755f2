// Modules: the libraries that the stand-in's LoadLibraryW can load, each a name and its exports,
// and every load handed out so far. A test adds a library before the code under test loads it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// An exported function as GetProcAddress hands it out. Written as the platform's FARPROC so that
// the address passes through unchanged; the caller converts it to the export's real type.
using ExportAddress = std::intptr_t (*)();

class Modules {
 public:
  // A library that LoadLibraryW finds under `fileName` (compared without regard to ASCII case, as
  // Windows compares file names). Adding a name again replaces its exports.
  void add(const std::u16string& fileName, std::map<std::string, ExportAddress> exports);

  // One successful LoadLibraryW: what its module handle points to. Kept until the machine is
  // reset, so a handle is never reused within one test.
  struct Load {
    std::u16string fileName;
    const std::map<std::string, ExportAddress>* exports = nullptr;
    bool freed = false;
  };

  // The library added under `fileName`, or null.
  const std::map<std::string, ExportAddress>* find(const std::u16string& fileName) const;
  Load& newLoad(const std::u16string& fileName,
                const std::map<std::string, ExportAddress>& exports);
  // The load that `handle` points to, or null when the stand-in never handed it out.
  Load* loadOf(const void* handle);

  // How many loads of `fileName` are not freed yet.
  int loadedCount(const std::u16string& fileName) const;
  // How many times `fileName` was loaded in all.
  int loadCount(const std::u16string& fileName) const;

 private:
  std::map<std::u16string, std::map<std::string, ExportAddress>> libraries_;  // by folded name
  std::vector<std::unique_ptr<Load>> loads_;
};

}  // namespace standin
