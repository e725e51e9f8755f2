// Narrow names on POSIX: a name is bytes, so every name is one.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/narrow_names.h"

namespace TAV {

// Any byte string is a name POSIX opens as it is given, so there is nothing to check.
bool isNarrowName(const std::string&) { return true; }

// `nearPath` is not used here, and the call never fails: an unset or empty TMPDIR falls back to
// /tmp.
bool narrowScratch(const std::string&, NarrowScratch& scratch, std::string&) {
  const char* folder = std::getenv("TMPDIR");
  scratch.folder = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  scratch.file = scratch.folder + "/edid-report-" + std::to_string(::getpid()) + ".tmp";
  return true;
}

bool moveFileOver(const std::string& from, const std::string& to, std::string& error) {
  // On failure errno holds the reason, which strerror turns into text for `error`.
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}

// The result of unlink is ignored, so a file that is not there is no failure.
void removeFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace TAV
