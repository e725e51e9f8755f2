// Files and the command line for edid-report, the one place where it meets the platform. Every
// path and argument is UTF-8; on Windows they are converted to and from the wide strings that the
// system takes, so any Unicode file name works. Elsewhere plain POSIX.
#pragma once

#include <string>
#include <vector>

namespace TAV {

// The program's arguments after its name, as UTF-8. On Windows from the wide command line (argc and
// argv, in the ANSI code page, are ignored there); elsewhere argv as it is.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// What a file argument stands for. A folder gives every file in it whose name ends in ".txt" (any
// case), sorted by name; on Windows, whose shells leave wildcards to the program, a name with * or
// ? in its last part gives the files it matches, sorted. Any other argument stands for itself.
// `error` is set when a folder holds no .txt file or a pattern matches nothing (then the list is
// empty).
struct ExpandedArgument {
  std::vector<std::string> files;
  std::string error;
};
ExpandedArgument expandFileArgument(const std::string& argument);

// Reads the whole file (or standard input for "-"), bytes as they are. On failure returns false
// and says why in `error`.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& error);

// Makes the folder unless it exists. On failure returns false and says why.
bool makeFolder(const std::string& path, std::string& error);

// The separator that joinPath puts between a folder and a name: '\' on Windows, '/' elsewhere.
std::string joinPath(const std::string& folder, const std::string& name);

enum class WriteResult { Written, Exists, Failed };
// Writes `bytes` as a new file; an existing file is replaced only when `replace` is true,
// otherwise the result is Exists and the file is left alone. On failure `error` says why.
WriteResult writeNewFile(const std::string& path, const std::string& bytes, bool replace,
                         std::string& error);

}  // namespace TAV
