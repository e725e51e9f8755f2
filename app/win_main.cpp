// The process entry point of the Windows build: a GUI-subsystem program that never opens a window.
#include "app/dll_search.h"
#include "app/dump_driver.h"
#include "inventory/load_displays.h"
#include "platform/win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything loads a library; where it cannot take effect, the run goes on as before.
  TAV::searchSystemFolderOnly();
  return TAV::dumpDisplays(TAV::kDumpFileName, &TAV::loadDisplays);
}
