// A library that someone planted beside the exe under a graphics vendor's file name, for the
// Wine runs: it must never load. Loading it runs DllMain, which appends "loaded PATH" to the file
// that EDID_DUMP_PLANTED_MARKER names; every export appends "called NAME" and fails, so that even
// a program that loads it learns nothing from it. One build, copied under each vendor file name.
#include <cstdio>
#include <cstdlib>

#include "platform/win32.h"

namespace {

void note(const char* what, const char* detail) {
  const char* path = std::getenv("EDID_DUMP_PLANTED_MARKER");
  if (path == nullptr) return;
  if (std::FILE* out = std::fopen(path, "a")) {
    std::fprintf(out, "%s %s\n", what, detail);
    std::fclose(out);
  }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char path[MAX_PATH] = "?";
    GetModuleFileNameA(instance, path, MAX_PATH);
    note("loaded", path);
  }
  return TRUE;
}

// The vendors' entry points are cdecl: the caller cleans the stack, so a function that declares
// no parameters can be called with any.
#define PLANTED_ENTRY(name)                     \
  extern "C" int __cdecl name(...) {            \
    note("called", #name);                      \
    return -1; /* a failure to every library */ \
  }

PLANTED_ENTRY(ADL_Main_Control_Create)
PLANTED_ENTRY(ADL_Main_Control_Destroy)
PLANTED_ENTRY(ADL_Adapter_NumberOfAdapters_Get)
PLANTED_ENTRY(ADL_Adapter_AdapterInfo_Get)
PLANTED_ENTRY(ADL_Display_NumberOfDisplays_Get)
PLANTED_ENTRY(ADL_Display_DisplayInfo_Get)
PLANTED_ENTRY(ADL_Adapter_Active_Get)
PLANTED_ENTRY(ADL_Display_EdidData_Get)
PLANTED_ENTRY(ADL_Display_DDCBlockAccess_Get)

// NVAPI hands out its functions by id; none here.
extern "C" void* __cdecl nvapi_QueryInterface(unsigned int) {
  note("called", "nvapi_QueryInterface");
  return nullptr;
}
