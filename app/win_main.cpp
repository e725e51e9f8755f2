// The process entry point of the Windows build: a GUI-subsystem program that never opens a window.
#include "app/dump_driver.h"
#include "inventory/load_displays.h"
#include "platform/win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return TAV::dumpDisplays(TAV::kDumpFileName, &TAV::loadDisplays);
}
