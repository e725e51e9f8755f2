// edid-report's console on POSIX systems: the bytes go out as they are.
#include <cstdio>

#include "platform/console.h"

namespace TAV {

namespace {

std::FILE* fileOf(Stream stream) { return stream == Stream::Output ? stdout : stderr; }

}  // namespace

void prepareConsole() {}

bool writeConsole(Stream stream, std::string_view utf8) {
  return std::fwrite(utf8.data(), 1, utf8.size(), fileOf(stream)) == utf8.size();
}

ConsoleAnswers askAboutConsole() { return {}; }

void waitForKey() {}

bool flushConsole(Stream stream) {
  std::FILE* file = fileOf(stream);
  return std::fflush(file) == 0 && std::ferror(file) == 0;
}

}  // namespace TAV
