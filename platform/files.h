// Files and the command line for edid-report, the one place where it meets the platform. Every
// path and argument is UTF-8; on Windows they are converted to and from the wide strings that the
// system takes, so any Unicode file name works. Elsewhere plain POSIX.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TAV {

// The program's arguments after its name, as UTF-8. On Windows from the wide command line (argc and
// argv, in the ANSI code page, are ignored there); elsewhere argv as it is.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// A list of files that an argument stands for, or why it stands for none.
struct FileList {
  std::vector<std::string> files;
  std::string error;  // set when the list is empty
};

// Whether `argument` is a wildcard pattern to expand: on Windows, whose shells leave wildcards to
// the program, a * or ? in its last part; elsewhere the shell has expanded them, so never.
bool isFilePattern(const std::string& argument);

// The files (not folders) that the pattern matches, sorted by name, each as the pattern's folder
// part followed by its name.
FileList expandFilePattern(const std::string& pattern);

// Every file in `folder` whose name ends in ".txt" (any case), sorted by name.
FileList listTxtFiles(const std::string& folder);

enum class ReadResult { Read, Folder, Failed };
// Reads the whole file (standard input for "-"), bytes as they are. Folder when `path` is a folder
// (nothing read); Failed with the reason in `error`. Throws std::bad_alloc when the file does not
// fit in memory, with the file closed.
ReadResult readWholeFile(const std::string& path, std::string& bytes, std::string& error);

// Makes the folder unless it exists. On failure returns false and says why.
bool makeFolder(const std::string& path, std::string& error);

// The separator that joinPath puts between a folder and a name: '\' on Windows, '/' elsewhere.
std::string joinPath(const std::string& folder, const std::string& name);

enum class WriteResult { Written, Exists, Failed };
// Writes `bytes` as a new file; an existing file is replaced only when `replace` is true,
// otherwise the result is Exists and the file is left alone. On failure `error` says why.
WriteResult writeNewFile(const std::string& path, const std::string& bytes, bool replace,
                         std::string& error);

// A file that replaces `path` only once it is complete: written under a temporary name in the
// folder of `path` (a rename does not cross folders or drives) and renamed over `path` by commit()
// (on Windows MoveFileExW with MOVEFILE_REPLACE_EXISTING). Until then `path`, if it exists, is
// left as it was; a file that is not committed is closed and removed when this is destroyed, so
// that only a killed process leaves a temporary file behind. Outputs that a library writes by name
// use temporaryPath() after close().
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Makes a new, empty temporary file for `path` and keeps it open for write(). On failure says
  // why in `error` (nothing is left).
  bool create(const std::string& path, std::string& error);
  // Appends `bytes`. On failure says why.
  bool write(std::string_view bytes, std::string& error);
  // Closes the temporary file (commit() does it too). On failure says why.
  bool close(std::string& error);
  // Closes the temporary file and renames it over `path`. On failure says why and removes it.
  bool commit(std::string& error);

  const std::string& temporaryPath() const noexcept { return temporary_; }

 private:
  void abandon() noexcept;

  std::string path_;
  std::string temporary_;
  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE; -1 when closed
};

// The name of the `attempt`-th temporary file for `path`: `path` itself with the process's ID and
// the attempt added, so in the same folder, ending in ".tmp" so that no reader of ".txt" files
// takes a half-written one for a dump.
inline std::string temporaryPathFor(const std::string& path, unsigned long processId,
                                    unsigned attempt) {
  return path + "." + std::to_string(processId) + "-" + std::to_string(attempt) + ".tmp";
}

}  // namespace TAV
