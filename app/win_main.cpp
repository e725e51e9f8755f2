// The process entry point of the Windows build: a GUI-subsystem program that never opens a window.
#include "app/program.h"
#include "inventory/load_displays.h"
#include "platform/win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return TAV::runProgram(TAV::kDumpFileName, &TAV::loadDisplays);
}
