// Runs a console program with a console of its own, as Explorer starts one for a double-click,
// and plays the person in front of it: reads what its console shows and presses a key.
//
//   console_launcher SECONDS PROGRAM [ARGUMENT...]
//
// The launcher makes a new console, starts PROGRAM (a Windows path, in the launcher's working
// directory) on it suspended, leaves the console and only then lets PROGRAM run, so that PROGRAM
// is the only process on it, as from Explorer. It keeps its handles to that console, through
// which it reads the screen and types without being attached. Whenever the screen has stood still
// for a second while PROGRAM runs, it types a key (Enter). At the end it prints "ended without
// waiting" (PROGRAM ended before any key) or "waiting" (it was still running when a key was
// typed), then the console's text (one screen line a line, trailing spaces dropped), then, after
// "waiting", "ended after a key".
// Exit codes: PROGRAM's own; 124 when PROGRAM did not end within SECONDS (it is then ended);
// 2 for wrong arguments; 4 when PROGRAM could not start or its console could not be used.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int failed(int code, const char* what) {
  std::fprintf(stderr, "console_launcher: %s (error %lu)\n", what, GetLastError());
  return code;
}

HANDLE openConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// The text of the console's screen, one line per screen line.
bool screenText(HANDLE screen, std::wstring& text) {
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
  return ok;
}

bool typeEnter(HANDLE input) {
  INPUT_RECORD keys[2]{};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    keys[i].Event.KeyEvent.bKeyDown = i == 0;
    keys[i].Event.KeyEvent.wRepeatCount = 1;
    keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  return WriteConsoleInputW(input, keys, 2, &written) && written == 2;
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

  FreeConsole();
  if (!AllocConsole()) return failed(4, "cannot make a console");
  const HANDLE screen = openConsole(L"CONOUT$");
  const HANDLE input = openConsole(L"CONIN$");
  if (screen == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
    return failed(4, "cannot open the console");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &process)) {
    return failed(4, "cannot start the program");
  }
  FreeConsole();
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  int code = 0;
  bool keyTyped = false;
  std::wstring seen;
  const DWORD started = GetTickCount();
  DWORD stillSince = started;
  while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
    const DWORD now = GetTickCount();
    if (now - started >= seconds * 1000) break;
    std::wstring text;
    if (!screenText(screen, text)) {
      code = failed(4, "cannot read the program's console");
      break;
    }
    if (text != seen) {
      seen = text;
      stillSince = now;
    } else if (now - stillSince >= 1000) {
      // Standing still: waiting for a key, or not there yet (the key is then flushed, and the
      // next standstill gets another).
      if (!typeEnter(input)) {
        code = failed(4, "cannot type into the program's console");
        break;
      }
      keyTyped = true;
      stillSince = now;
    }
  }
  screenText(screen, seen);
  print(std::wstring(keyTyped ? L"waiting\n" : L"ended without waiting\n") + seen +
        (keyTyped ? L"ended after a key\n" : L""));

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
  CloseHandle(screen);
  CloseHandle(input);
  return code;
}
