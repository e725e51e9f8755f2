// The stand-in's module loader: the search Windows makes for a library, which the program's own
// tests rely on to show that a library planted beside the exe would have loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/function_address.h"
#include "platform/win32.h"
#include "tests/support/standin_test.h"

namespace TAV::test {
namespace {

using standin::Folder;
using StandinLibraryLoaderTest = StandinTest;

// Each export returns its own value, so the two functions have distinct addresses and the address
// GetProcAddress hands back shows which copy of x.dll was loaded. Neither body is ever called.
std::intptr_t besideExport() { return 1; }
std::intptr_t systemExport() { return 2; }

// Each case plants x.dll beside the exe, in the system folder or in both, and may set default
// directories first. It then loads the request and names the folder whose copy must come back. For
// example, "bare name: then the system folder" plants only the system copy and asks for "X.DLL",
// so the name matches regardless of case and System is expected.
TEST_F(StandinLibraryLoaderTest, FindsLibrariesAsWindowsSearchesForThem) {
  struct Case {
    const char* name;
    bool beside;  // x.dll beside the exe
    bool system;  // x.dll in the system folder
    // When empty, SetDefaultDllDirectories is not called, so the case uses the loader's default
    // search.
    std::optional<DWORD> defaultDirectories;
    const char16_t* request;
    std::optional<Folder> loaded;  // none: error 126
  } cases[] = {
      {"bare name: the exe's folder first", true, true, {}, u"x.dll", Folder::BesideExe},
      {"bare name: then the system folder", false, true, {}, u"X.DLL", Folder::System},
      {"bare name, system folder only", true, true, LOAD_LIBRARY_SEARCH_SYSTEM32, u"x.dll",
       Folder::System},
      {"bare name, system folder only, only beside", true, false, LOAD_LIBRARY_SEARCH_SYSTEM32,
       u"x.dll", std::nullopt},
      {"default directories: the exe's folder first", true, true, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS,
       u"x.dll", Folder::BesideExe},
      {"full system path", true, true, {}, u"C:\\Windows\\system32\\x.dll", Folder::System},
      {"full system path in another case, forward slash",
       true,
       true,
       {},
       u"c:/WINDOWS/System32/X.dll",
       Folder::System},
      {"full system path, no such file",
       true,
       false,
       {},
       u"C:\\Windows\\system32\\x.dll",
       std::nullopt},
      {"full path beside the exe, even with system folder only", true, true,
       LOAD_LIBRARY_SEARCH_SYSTEM32, u"C:\\Users\\Admin\\Downloads\\x.dll", Folder::BesideExe},
      {"a path to another folder", true, true, {}, u"C:\\Windows\\x.dll", std::nullopt},
  };
  // SCOPED_TRACE puts the case's name on every failure inside the loop, since all cases share the
  // same checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset keeps modules and default directories set by the previous case out of this one.
    standin::resetMachine();
    standin::Modules& modules = machine().modules;
    if (c.beside) modules.add(u"x.dll", {{"f", &besideExport}}, Folder::BesideExe);
    // With no folder given, add places the copy in the system folder, which is what the case's
    // system field describes.
    if (c.system) modules.add(u"x.dll", {{"f", &systemExport}});
    if (c.defaultDirectories) {
      // ASSERT stops the case when the flags are refused, rather than going on to check a search
      // that was never set up.
      ASSERT_TRUE(SetDefaultDllDirectories(*c.defaultDirectories));
    }

    HMODULE module = LoadLibraryW(wide(c.request));
    // This is an ASSERT because the checks below dereference c.loaded, which is valid only when a
    // module came back.
    ASSERT_EQ(module != nullptr, c.loaded.has_value());
    if (module == nullptr) {
      EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
      continue;
    }
    // The load must be counted exactly once, against the folder the case names.
    EXPECT_EQ(modules.loadedCount(u"x.dll", *c.loaded), 1);
    // Comparing the export's address tells the beside-exe copy from the system copy.
    EXPECT_EQ(GetProcAddress(module, "f"),
              *c.loaded == Folder::System ? &systemExport : &besideExport);
    // Freeing the module and finding the ledger free of problems shows that every load in the case
    // was released.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_THAT(machine().ledger.problems(), ::testing::IsEmpty());
  }
}

// The flags tried are zero, an unknown bit, and a known flag combined with an unknown bit.
TEST_F(StandinLibraryLoaderTest, SetDefaultDllDirectoriesRefusesUnknownFlags) {
  for (DWORD flags : {DWORD{0}, DWORD{0x100}, LOAD_LIBRARY_SEARCH_SYSTEM32 | 0x2}) {
    SCOPED_TRACE(flags);
    EXPECT_FALSE(SetDefaultDllDirectories(flags));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A refused call leaves the stored default directories at 0, so it changes nothing.
    EXPECT_EQ(machine().modules.defaultDirectories, 0u);
  }
}

// When the buffer is null or too short, the function returns the size needed including the zero.
// When the text fits, it returns the count copied without the zero.
TEST_F(StandinLibraryLoaderTest, GetSystemDirectoryWAnswersTheSizeItNeedsWhenTheBufferIsShort) {
  // "C:\Windows\system32" is 19 units; 20 hold it with its zero.
  struct Case {
    const char* name;
    UINT size;
    bool nullBuffer;
    UINT result;
    bool copied;
  } cases[] = {
      {"size query", 0, true, 20, false},
      {"one unit short of the zero", 19, false, 20, false},
      {"exactly enough", 20, false, 19, true},
      {"more than enough", 64, false, 19, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The '#' fill shows whether anything was written. When text was copied, its zero ends the
    // std::u16string built from the buffer.
    std::vector<WCHAR> buffer(64, u'#');
    EXPECT_EQ(GetSystemDirectoryW(c.nullBuffer ? nullptr : buffer.data(), c.size), c.result);
    if (c.copied) {
      EXPECT_EQ(std::u16string(buffer.data()), u"C:\\Windows\\system32");
    } else {
      EXPECT_EQ(buffer[0], u'#') << "nothing copied";
    }
  }
  // After this failure is injected, the call returns 0 and leaves ERROR_ACCESS_DENIED as the last
  // error, as the next checks require.
  machine().failures.failCall("GetSystemDirectoryW", 0, ERROR_ACCESS_DENIED);
  std::vector<WCHAR> buffer(64);
  EXPECT_EQ(GetSystemDirectoryW(buffer.data(), 64), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// A handle from GetModuleHandleW is not freed by its caller, so the ledger must show no Module
// acquired. The lookup also finds kernel32 when the case differs and when ".dll" is left off.
TEST_F(StandinLibraryLoaderTest, Kernel32IsBorrowedNotLoaded) {
  HMODULE kernel32 = GetModuleHandleW(wide(u"KERNEL32.DLL"));
  ASSERT_NE(kernel32, nullptr);
  EXPECT_EQ(GetModuleHandleW(wide(u"kernel32")), kernel32);
  // functionFrom turns the returned address into a BOOL (*)(DWORD), so it can be compared with the
  // program's own SetDefaultDllDirectories.
  EXPECT_EQ(functionFrom<BOOL (*)(DWORD)>(GetProcAddress(kernel32, "SetDefaultDllDirectories")),
            &SetDefaultDllDirectories);
  EXPECT_EQ(machine().ledger.acquired(standin::Resource::Module), 0);

  // As Windows Vista and 7 have it without their loader update.
  machine().modules.removeExport(u"kernel32.dll", "SetDefaultDllDirectories");
  // Once the export is removed, the lookup fails with ERROR_PROC_NOT_FOUND rather than returning a
  // stale address.
  EXPECT_EQ(GetProcAddress(kernel32, "SetDefaultDllDirectories"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // A module that was never added is not found, and the call sets ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(GetModuleHandleW(wide(u"nvapi.dll")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
}  // namespace TAV::test
