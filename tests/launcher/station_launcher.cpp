// Runs a program on a window station that nobody sees, as Windows runs services, scheduled tasks
// with nobody logged on and management agents' jobs, and passes its exit code through.
//
//   station_launcher SECONDS PROGRAM
//
// PROGRAM (a Windows path) starts in the launcher's working directory on a window station of its
// own, "edid-unattended", made with flags 0 (not visible), on that station's desktop "Default".
// The launcher checks that the station is indeed not visible before it starts anything.
// Exit codes: PROGRAM's own; 124 when PROGRAM did not end within SECONDS (it is then ended, so
// that a hang fails a test quickly); 2 for wrong arguments; 3 when the station could not be made
// or is visible; 4 when PROGRAM could not start. Failures are told on standard error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kStation[] = L"edid-unattended";
constexpr wchar_t kDesktop[] = L"edid-unattended\\Default";

int failed(int code, const char* what) {
  std::fprintf(stderr, "station_launcher: %s (error %lu)\n", what, GetLastError());
  return code;
}

// The station and its desktop, kept open while the program runs. A desktop is made on the
// calling process's station, so the launcher moves to the new station for that and back.
bool makeStation() {
  HWINSTA own = GetProcessWindowStation();
  HWINSTA station = CreateWindowStationW(kStation, 0, WINSTA_ALL_ACCESS, nullptr);
  if (own == nullptr || station == nullptr || !SetProcessWindowStation(station)) return false;
  HDESK desktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (!SetProcessWindowStation(own) || desktop == nullptr) return false;
  USEROBJECTFLAGS flags{};
  DWORD length = 0;
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &length)) return false;
  if ((flags.dwFlags & WSF_VISIBLE) != 0) {
    std::fprintf(stderr, "station_launcher: the new station is visible (flags %lu)\n",
                 flags.dwFlags);
    return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t* end = nullptr;
  const unsigned long seconds = argc == 3 ? std::wcstoul(argv[1], &end, 10) : 0;
  if (argc != 3 || end == argv[1] || *end != L'\0' || seconds == 0 || seconds > 3600) {
    std::fprintf(stderr, "usage: station_launcher SECONDS PROGRAM\n");
    return 2;
  }
  if (!makeStation()) return failed(3, "cannot make a window station that nobody sees");

  std::wstring commandLine = L"\"" + std::wstring(argv[2]) + L"\"";
  std::wstring desktop = kDesktop;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.lpDesktop = desktop.data();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return failed(4, "cannot start the program");
  }
  CloseHandle(process.hThread);

  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, seconds * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 124);
    WaitForSingleObject(process.hProcess, 5000);
    std::fprintf(stderr, "station_launcher: the program did not end within %lu s\n", seconds);
    code = 124;
  } else if (!GetExitCodeProcess(process.hProcess, &code)) {
    code = static_cast<DWORD>(failed(4, "cannot read the program's exit code"));
  }
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
