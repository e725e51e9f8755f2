// edid-report's files on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace TAV {

namespace {

bool endsWithTxt(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".txt";
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads all of `fd` into `bytes`.
bool readAll(int fd, std::string& bytes, std::string& error) {
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

ExpandedArgument expandFileArgument(const std::string& argument) {
  ExpandedArgument expanded;
  if (argument == "-" || !isFolder(argument)) {
    expanded.files.push_back(argument);
    return expanded;
  }
  DIR* folder = ::opendir(argument.c_str());
  if (folder == nullptr) {
    expanded.error = std::string("cannot list the folder: ") + std::strerror(errno);
    return expanded;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (endsWithTxt(name) && !isFolder(joinPath(argument, name))) names.push_back(name);
  }
  ::closedir(folder);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) expanded.files.push_back(joinPath(argument, name));
  if (expanded.files.empty()) expanded.error = "no .txt file in this folder";
  return expanded;
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  if (path == "-") return readAll(STDIN_FILENO, bytes, error);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      ::close(fd);
      error = "a folder, not a file";
      return false;
    }
    if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  const bool read = readAll(fd, bytes, error);
  ::close(fd);
  return read;
}

bool makeFolder(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isFolder(path))) return true;
  error = std::strerror(errno);
  return false;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

WriteResult writeNewFile(const std::string& path, const std::string& bytes, bool replace,
                         std::string& error) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return WriteResult::Exists;
    error = std::strerror(errno);
    return WriteResult::Failed;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return WriteResult::Failed;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return WriteResult::Failed;
  }
  return WriteResult::Written;
}

}  // namespace TAV
