// Runs a console program with a console of its own, as Explorer starts one for a double-click,
// and plays the person in front of it: reads what its console shows and presses a key.
//
//   console_launcher SECONDS PROGRAM [ARGUMENT...]
//
// PROGRAM (a Windows path) starts in the launcher's working directory with a new console
// (CREATE_NEW_CONSOLE), so that it is the only process on it. When the program ends by itself
// before it sits idle, the launcher prints "ended without waiting". When it sits idle (no CPU time
// for a second), the launcher prints "waiting" and the console's text (one screen line a line,
// trailing spaces dropped), types a key (Enter) into that console, and prints "ended after a key"
// or "still running after a key".
// Exit codes: PROGRAM's own; 124 when PROGRAM did not end within SECONDS (it is then ended);
// 2 for wrong arguments; 4 when PROGRAM could not start or its console could not be read.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int failed(int code, const char* what) {
  std::fprintf(stderr, "console_launcher: %s (error %lu)\n", what, GetLastError());
  return code;
}

// The text of the console the launcher is attached to, one line per screen line.
bool screenText(std::wstring& text) {
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  bool ok = GetConsoleScreenBufferInfo(screen, &info) != 0;
  text.clear();
  for (SHORT row = 0; ok && row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ok = ReadConsoleOutputCharacterW(screen, line.data(), info.dwSize.X, COORD{0, row}, &read) != 0;
    line.resize(read);
    while (!line.empty() && (line.back() == L' ' || line.back() == L'\0')) line.pop_back();
    text += line + L"\n";
  }
  CloseHandle(screen);
  return ok;
}

bool typeEnter() {
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  INPUT_RECORD keys[2]{};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    keys[i].Event.KeyEvent.bKeyDown = i == 0;
    keys[i].Event.KeyEvent.wRepeatCount = 1;
    keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  const bool ok = WriteConsoleInputW(input, keys, 2, &written) && written == 2;
  CloseHandle(input);
  return ok;
}

void print(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
  std::fputs(utf8.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t* end = nullptr;
  const unsigned long seconds = argc >= 3 ? std::wcstoul(argv[1], &end, 10) : 0;
  if (argc < 3 || end == argv[1] || *end != L'\0' || seconds == 0 || seconds > 3600) {
    std::fprintf(stderr, "usage: console_launcher SECONDS PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  std::wstring commandLine = L"\"" + std::wstring(argv[2]) + L"\"";
  for (int i = 3; i < argc; ++i) commandLine += L" \"" + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                      nullptr, nullptr, &startup, &process)) {
    return failed(4, "cannot start the program");
  }
  CloseHandle(process.hThread);

  // Reading the console means attaching to it, which would make the program one of two processes
  // on it: so first wait until the program ends or sits idle (no CPU time used for a second).
  int code = 0;
  const DWORD started = GetTickCount();
  ULONGLONG lastBusy = 0;
  DWORD idleSince = started;
  while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
    const DWORD now = GetTickCount();
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user)) {
      const ULONGLONG busy = (ULONGLONG{kernel.dwHighDateTime} << 32 | kernel.dwLowDateTime) +
                             (ULONGLONG{user.dwHighDateTime} << 32 | user.dwLowDateTime);
      if (busy != lastBusy) idleSince = now;
      lastBusy = busy;
    }
    if (now - idleSince >= 1000 && now - started >= 1500) break;
    if (now - started >= seconds * 1000) break;
  }
  std::wstring screen;
  if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
    print(L"ended without waiting\n");
  } else if (GetTickCount() - started < seconds * 1000) {
    FreeConsole();
    if (!AttachConsole(process.dwProcessId) || !screenText(screen)) {
      code = failed(4, "cannot read the program's console");
    } else {
      print(L"waiting\n" + screen);
      if (!typeEnter()) {
        code = failed(4, "cannot type into the program's console");
      } else if (WaitForSingleObject(process.hProcess, 5000) == WAIT_OBJECT_0) {
        print(L"ended after a key\n");
      } else {
        print(L"still running after a key\n");
      }
    }
    FreeConsole();
  }

  if (code == 0 && WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 124);
    WaitForSingleObject(process.hProcess, 5000);
    std::fprintf(stderr, "console_launcher: the program did not end\n");
    code = 124;
  } else if (code == 0) {
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.hProcess, &exitCode)) {
      code = failed(4, "cannot read the program's exit code");
    } else {
      code = static_cast<int>(exitCode);
    }
  }
  CloseHandle(process.hProcess);
  return code;
}
