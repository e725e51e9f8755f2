// Ledger: the stand-in's accounting of every platform resource it hands out, so that tests can
// assert that each one was released exactly once and nothing else was released.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace standin {

enum class Resource {
  DeviceInfoSet,  // HDEVINFO from SetupDiGetClassDevsW
  RegistryKey,    // HKEY from SetupDiOpenDevRegKey / RegOpenKeyExW
  ComThread,      // a successful CoInitializeEx, closed by CoUninitialize
  ComInterface,   // a reference on a COM interface, closed by Release
  Bstr,           // a string from SysAllocString, closed by SysFreeString
  Variant,        // a VARIANT that holds something, closed by VariantClear
  Module,         // a module from LoadLibraryW, closed by FreeLibrary
  KernelObject,   // a thread or an event, closed by CloseHandle
};

const char* resourceName(Resource kind);

class Ledger {
 public:
  // Records that `handle` of `kind` was handed out. A handle is an address the stand-in keeps
  // alive until the machine is reset, so addresses are never reused within one test.
  void acquire(Resource kind, const void* handle, std::string what = {});
  // Records a release; returns false (and notes a problem) for a handle that is not open.
  bool release(Resource kind, const void* handle);
  bool isOpen(Resource kind, const void* handle) const;
  // Records that a release of the open `handle` was made to fail, so that it stays open as a failed
  // close leaves it. The caller must neither retry nor release it again.
  void refuse(Resource kind, const void* handle);

  int outstanding(Resource kind) const;
  int acquired(Resource kind) const;
  int released(Resource kind) const;

  // Every leak (still open), double release and release of an unknown handle, one line each.
  std::vector<std::string> problems() const;
  // The handles whose release was refused, one line each.
  std::vector<std::string> refusals() const;
  // problems() less the leak of each handle whose release was refused, plus each such handle that
  // was released later all the same (a retried close).
  std::vector<std::string> problemsBesidesRefused() const;

 private:
  struct Entry {
    std::string what;
    int releases = 0;
  };
  std::map<std::pair<Resource, const void*>, Entry> entries_;
  std::vector<std::string> badReleases_;
  std::vector<std::pair<Resource, const void*>> refused_;
};

}  // namespace standin
