// edid-report's console on Windows. A console window gets UTF-16 through WriteConsoleW, which shows
// every character whatever the console's code page (and, unlike SetConsoleOutputCP, leaves the
// user's console as it was after the program ends). A file or pipe gets the UTF-8 bytes in binary
// mode, the same bytes as on other systems.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/win32.h"

namespace TAV {

namespace {

std::FILE* fileOf(Stream stream) { return stream == Stream::Output ? stdout : stderr; }

HANDLE handleOf(Stream stream) {
  return GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

void prepareConsole() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool writeConsole(Stream stream, std::string_view utf8) {
  const HANDLE handle = handleOf(stream);
  if (!isConsole(handle)) {
    return std::fwrite(utf8.data(), 1, utf8.size(), fileOf(stream)) == utf8.size();
  }
  if (utf8.empty()) return true;
  std::fflush(fileOf(stream));
  const int size = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
    if (!WriteConsoleW(handle, wide.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
      return false;
    }
    done += wrote;
  }
  return true;
}

bool flushConsole(Stream stream) {
  std::FILE* file = fileOf(stream);
  return std::fflush(file) == 0 && std::ferror(file) == 0;
}

static_assert(kVisibleStation == WSF_VISIBLE);

ConsoleAnswers askAboutConsole() {
  ConsoleAnswers answers;
  // Room for two: a count above one is all that matters, and then the list is not filled.
  DWORD processes[2];
  answers.processesOnConsole = GetConsoleProcessList(processes, 2);
  DWORD mode = 0;
  answers.inputIsConsole = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  // The same question edid-dump asks before it shows a box. The station handle is not closed:
  // it is the process's own.
  const HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  DWORD length = 0;
  answers.stationAnswered =
      station != nullptr &&
      GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &length) &&
      length >= sizeof flags;
  answers.stationFlags = flags.dwFlags;
  return answers;
}

void waitForKey() {
  writeConsole(Stream::Error, "Press any key to close.");
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // Keys pressed while the report ran would close it unread.
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
}

}  // namespace TAV
