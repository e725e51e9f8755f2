// edid-report's files on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace TAV {

namespace {

// Compares the last four bytes with ASCII letters lowered, so "A.TXT" passes, a file named just
// ".txt" passes, and a name shorter than four bytes, such as "txt", fails.
bool endsWithTxt(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // Adding 32 maps A..Z to a..z; every other byte, including those of UTF-8 sequences, stays as it
  // is.
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".txt";
}

// stat follows symbolic links, so a link to a folder counts as a folder; a path that cannot be
// examined counts as none.
bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads all of `fd` into `bytes`.
bool readAll(int fd, std::string& bytes, std::string& error) {
  // Reads 64 KiB at a time until read returns zero at end of file; an interrupted read is retried,
  // and any other failure stops with strerror's wording.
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

bool isFilePattern(const std::string&) { return false; }

// The argument comes back unchanged as the only file, with no error.
FileList expandFilePattern(const std::string& pattern) {
  FileList list;
  list.files.push_back(pattern);
  return list;
}

// readdir gives names in no set order, hence the sort; folders are dropped by their type, while
// other entries, such as links, are kept.
FileList listTxtFiles(const std::string& folder) {
  FileList list;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    list.error = std::string("cannot list the folder: ") + std::strerror(errno);
    return list;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!endsWithTxt(name) || entry->d_type == DT_DIR) continue;
    // Some file systems do not give the type: ask then.
    if (entry->d_type == DT_UNKNOWN && isFolder(joinPath(folder, name))) continue;
    names.push_back(name);
  }
  ::closedir(listing);
  // std::sort compares bytes, so upper case comes first: "B.txt" before "a.txt".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) list.files.push_back(joinPath(folder, name));
  if (list.files.empty()) list.error = "no .txt file in this folder";
  return list;
}

ReadResult readWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  if (path == "-")
    return readAll(STDIN_FILENO, bytes, error) ? ReadResult::Read : ReadResult::Failed;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return ReadResult::Failed;
  }
  bool read = false;
  try {
    // One block of the file's size rather than growth by doubling, which needs half as much
    // again while it copies.
    struct stat status;
    // Only a regular file with a positive size gets the reservation; a pipe or a file that reports
    // size zero grows as it is read.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
      bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    // A folder opens, then fails to read with EISDIR.
    read = readAll(fd, bytes, error);
  } catch (...) {  // out of memory: the caller says so
    ::close(fd);
    throw;
  }
  // errno is read before close, which may change it; a successful read never looks at it.
  const bool folder = !read && errno == EISDIR;
  ::close(fd);
  if (folder) return ReadResult::Folder;
  return read ? ReadResult::Read : ReadResult::Failed;
}

bool makeFolder(const std::string& path, std::string& error) {
  // An existing folder fails with EEXIST and counts as success; a file of that name in the way
  // fails with EEXIST's wording. The umask narrows the mode.
  if (::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isFolder(path))) return true;
  error = std::strerror(errno);
  return false;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  // Example: "out" and "a.txt" give "out/a.txt", "out/" gives the same, and an empty folder gives
  // "a.txt" alone.
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

WriteResult writeNewFile(const std::string& path, const std::string& bytes, bool replace,
                         std::string& error) {
  // O_EXCL makes open fail with EEXIST when `path` exists, reported as Exists; with `replace`,
  // O_TRUNC empties the existing file and writes into it.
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

ReplacingFile::~ReplacingFile() { abandon(); }

bool ReplacingFile::create(const std::string& path, std::string& error) {
  // Removes the temporary file of an earlier create that was neither committed nor abandoned.
  abandon();
  path_ = path;
  // A name already taken (a run of another process, or one killed before it cleaned up) is skipped.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporary_ = temporaryPathFor(path, static_cast<unsigned long>(::getpid()), attempt);
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      handle_ = fd;
      return true;
    }
    // Any error other than a name already taken ends the search; after 100 taken names the reason
    // given is EEXIST's.
    if (errno != EEXIST) break;
  }
  error = std::strerror(errno);
  temporary_.clear();
  return false;
}

bool ReplacingFile::write(std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool ReplacingFile::close(std::string& error) {
  if (handle_ < 0) return true;
  const int fd = static_cast<int>(handle_);
  // The descriptor is forgotten before close, so abandon never closes it a second time, whatever
  // close returned.
  handle_ = -1;
  if (::close(fd) == 0) return true;
  error = std::strerror(errno);
  return false;
}

bool ReplacingFile::commit(std::string& error) {
  if (!close(error)) {
    abandon();
    return false;
  }
  // rename replaces `path` in one step within one file system; when it fails the temporary file is
  // removed.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = std::strerror(errno);
    abandon();
    return false;
  }
  // An empty name marks the file as committed, so abandon and the destructor unlink nothing.
  temporary_.clear();
  return true;
}

void ReplacingFile::abandon() noexcept {
  // Calling it again, or after commit, does nothing.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace TAV
