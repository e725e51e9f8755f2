// Standard output and standard error of a console program, in UTF-8 bytes. On Windows, text bound
// for a console window is written as UTF-16 (WriteConsoleW), so that any character shows whatever
// the console's code page; redirected output gets the UTF-8 bytes unchanged (no CR added), the same
// bytes as on any other system.
#pragma once

#include <string_view>

namespace TAV {

enum class Stream { Output, Error };

// Sets both streams up for raw bytes (Windows: binary mode, no CR LF translation). Call first.
void prepareConsole();

// Writes `utf8` to the stream. Returns false when it could not be written.
bool writeConsole(Stream stream, std::string_view utf8);

// Flushes the stream. Returns false when what was written did not all arrive.
bool flushConsole(Stream stream);

// What a console program can learn about how it was started. Started from Explorer (a
// double-click, a file dropped on it) it gets a console of its own that closes the moment it
// exits; only then is it the one process on its console, with that console as its input, on a
// window station that someone sees.
struct ConsoleAnswers {
  unsigned long processesOnConsole = 0;  // GetConsoleProcessList's count; 0 when it failed
  bool inputIsConsole = false;           // GetConsoleMode succeeded on the standard input handle
  bool stationAnswered = false;          // GetProcessWindowStation and its UOI_FLAGS both succeeded
  unsigned long stationFlags = 0;        // USEROBJECTFLAGS.dwFlags
};
inline constexpr unsigned long kVisibleStation = 0x0001;  // WSF_VISIBLE

// Whether the program should wait for a key before its console closes: only when every answer
// says so. A question that failed means no wait, since a wait nobody sees never ends (an agent's
// hidden console, a service).
inline bool waitsBeforeClosing(const ConsoleAnswers& answers) {
  return answers.processesOnConsole == 1 && answers.inputIsConsole && answers.stationAnswered &&
         (answers.stationFlags & kVisibleStation) != 0;
}

// Asks the system (elsewhere than Windows: nothing is answered, so no wait).
ConsoleAnswers askAboutConsole();

// Says "Press any key to close." on the console and waits for a key pressed after it.
void waitForKey();

}  // namespace TAV
