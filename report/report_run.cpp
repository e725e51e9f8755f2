#include "report/report_run.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "platform/files.h"
#include "report/bin_view.h"
#include "report/csv_view.h"
#include "report/dump_file.h"
#include "report/file_sink.h"
#include "report/html_view.h"
#include "report/json_view.h"
#include "report/maker_names.h"
#include "report/snapshot_compare.h"
#include "report/table_view.h"
#include "report/workbook_file.h"
#include "report/xlsx_view.h"

#ifndef EDID_REPORT_VERSION
#error "the build defines EDID_REPORT_VERSION"
#endif

namespace TAV {

namespace {

struct Options {
  bool csv = false;
  bool json = false;
  bool xlsx = false;
  bool html = false;
  std::string binFolder;
  bool force = false;
  std::string since;
  bool compare = false;  // --since given
  std::string outputFile;
  std::vector<std::string> files;
};

// Lines under 80 columns: the help may be read in a console window of 80.
constexpr const char* kDescription =
    "Reads edid-dump.txt files (- is standard input; a folder stands for every .txt\n"
    "file in it) and tells which monitor each record is: maker, model, serial\n"
    "number, date, size and native mode. Writes a table by default; with --since,\n"
    "also what changed since the earlier dumps OLD.\n"
    "Exit codes: 0 every file read; 1 some file unreadable or malformed (still\n"
    "reported), an output not written, or memory ran out (a file too large for it\n"
    "is reported as unreadable); 2 a bad command line.\n"
    "The user guide (README.txt beside the program) explains the outputs and the\n"
    "JSON schema.";

// A read buffer up to this size is kept for the next file; a larger one is given back.
constexpr std::size_t kKeptBuffer = std::size_t{16} << 20;

// A file's bytes as read: enough to tell whether a second reading found the same.
struct FileDigest {
  std::uint64_t digest = 0;
  std::size_t size = 0;
};

// One file read and decoded: its dump (none for a folder) and its bytes' digest. `bytes` is the
// buffer it is read into, kept for its capacity unless large.
struct FileReading {
  ReadResult result = ReadResult::Failed;
  std::optional<DumpFile> dump;
  FileDigest digest;
};

FileReading readOneFile(const std::string& file, std::string& bytes) {
  FileReading reading;
  std::string error;
  try {
    reading.result = readWholeFile(file, bytes, error);
    if (reading.result == ReadResult::Read) {
      reading.dump = readDump(file, bytes);
      reading.digest = FileDigest{digestOf(bytes), bytes.size()};
    }
  } catch (const std::bad_alloc&) {
    // This file's bytes or records: given back, and the file reported as it is. The files
    // after it may still fit.
    std::string().swap(bytes);
    reading.result = ReadResult::Failed;
    reading.dump = unreadableDump(file, "not enough memory to read it");
    return reading;
  }
  // A large file's buffer is not kept for the next one: the view may need the room.
  if (bytes.capacity() > kKeptBuffer) std::string().swap(bytes);
  if (reading.result == ReadResult::Failed) reading.dump = unreadableDump(file, error);
  return reading;
}

// Reads one file (or, for a folder given as an argument, each .txt file in it) into the model and
// hands it on with its digest.
template <class Report>
void readArgument(const std::string& argument, std::string& bytes, const Report& report) {
  // True only for an argument that is a folder, whose .txt files are read next; a folder met in
  // such a listing is reported, not entered.
  const auto readFile = [&](const std::string& file, bool listed) {
    FileReading reading = readOneFile(file, bytes);
    if (reading.result != ReadResult::Folder) {
      report(std::move(*reading.dump), reading.digest);
      return false;
    }
    if (listed) report(unreadableDump(file, "a folder, not a file"), FileDigest{});
    return !listed;
  };
  if (!readFile(argument, false)) return;
  const FileList list = listTxtFiles(argument);
  if (!list.error.empty()) report(unreadableDump(argument, list.error), FileDigest{});
  for (const std::string& file : list.files) readFile(file, true);
}

// Each argument's dumps, in reading order: files, folders, and (on Windows) patterns. `report`
// gets each dump as an rvalue it may keep.
template <class Report>
void forEachDump(const std::vector<std::string>& arguments, std::string& bytes,
                 const Report& report) {
  for (const std::string& argument : arguments) {
    if (!isFilePattern(argument)) {
      readArgument(argument, bytes, report);
      continue;
    }
    const FileList list = expandFilePattern(argument);
    if (!list.error.empty()) report(unreadableDump(argument, list.error), FileDigest{});
    for (const std::string& file : list.files) readArgument(file, bytes, report);
  }
}

void addToSnapshot(Snapshot& snapshot, const DumpFile& dump, OutputSink& err) {
  // The same file named twice is one dump read again, not a second one: marked, not said.
  if (const std::optional<std::string> first = snapshot.add(dump); first && *first != dump.name) {
    err.write("edid-report: " + dump.computer + ": two dumps, " + *first + " and " + dump.name +
              "; only the first counts\n");
  }
}

// A file of the first pass: kept whole while the budget lasts (standard input, which cannot be
// read twice, always), otherwise read again for the view and checked against its digest.
struct FirstReading {
  std::optional<DumpFile> kept;
  FileDigest digest;
};

// About what `dump` holds in memory. The budget counts this rather than the file's bytes: a
// record without EDID takes more decoded than as text, one with an EDID less (hex is three
// characters a byte). Identity strings are short enough to sit inside the record.
std::size_t dumpMemory(const DumpFile& dump) {
  std::size_t size = sizeof(DumpFile) + dump.name.capacity() + dump.computer.capacity() +
                     dump.error.capacity() + dump.monitors.capacity() * sizeof(DumpRecord);
  for (const DumpRecord& record : dump.monitors)
    size += record.instanceId.capacity() + record.edid.capacity();
  return size;
}

// The dump of `header`'s file for the view: read again, or as the first pass kept it. A file that
// changed in between (a collection still writing into the folder) is shown as it is now, with a
// message, since the shared serials and the changes were judged on its first reading.
DumpFile readAgain(const DumpHeader& header, FirstReading& first, std::string& bytes,
                   OutputSink& err, bool& allRead) {
  if (first.kept) return std::move(*first.kept);
  if (header.status == DumpStatus::Unreadable) return unreadableDump(header.file, header.error);
  FileReading again = readOneFile(header.file, bytes);
  if (again.result == ReadResult::Read && again.digest.size == first.digest.size &&
      again.digest.digest == first.digest.digest) {
    return std::move(*again.dump);
  }
  err.write("edid-report: " + header.file +
            ": changed while it was being read; its shared serials and changes are from the "
            "first reading\n");
  if (again.result == ReadResult::Folder)
    return unreadableDump(header.file, "a folder, not a file");
  if (again.dump->status == DumpStatus::Malformed || again.dump->status == DumpStatus::Unreadable) {
    err.write("edid-report: " + again.dump->name + ": " + again.dump->error + "\n");
    allRead = false;
  }
  return std::move(*again.dump);
}

// `workbook`: where --xlsx writes, opened already.
std::unique_ptr<ReportView> makeView(const Options& options, const WorkbookFile& workbook,
                                     OutputSink& out, OutputSink& err) {
  if (options.xlsx) {
    return std::make_unique<XlsxView>(workbook.libraryPath(), workbook.temporaryFolder(),
                                      options.outputFile, err);
  }
  if (options.csv && options.compare) return std::make_unique<ChangeCsvView>(out);
  if (options.csv) return std::make_unique<CsvView>(out);
  if (options.json) return std::make_unique<JsonView>(out);
  if (options.html) return std::make_unique<HtmlView>(out);
  if (!options.binFolder.empty()) {
    return std::make_unique<BinView>(options.binFolder, options.force, out, err);
  }
  return std::make_unique<TableView>(out);
}

}  // namespace

int runReport(const std::vector<std::string>& arguments, OutputSink& out, OutputSink& err) {
  return runReport(arguments, out, err, kKeptDumpsBudget);
}

int runReport(const std::vector<std::string>& arguments, OutputSink& out, OutputSink& err,
              std::size_t keptDumpsBudget) {
  Options options;
  CLI::App app(kDescription, "edid-report");
  // The second line says which PNP ID list the maker names come from; scripts/release checks it.
  app.set_version_flag("--version", std::string("edid-report ") + EDID_REPORT_VERSION +
                                        "\nmaker names: " + std::string(makerNamesOrigin()));
  CLI::Option* csv =
      app.add_flag("--csv", options.csv, "CSV for spreadsheets: one row per monitor");
  CLI::Option* json =
      app.add_flag("--json", options.json, "one JSON document (schema: the user guide)");
  CLI::Option* xlsx = app.add_flag("--xlsx", options.xlsx, "an Excel workbook (needs -o FILE)");
  CLI::Option* html =
      app.add_flag("--html", options.html, "the fleet as one web page (no network needed)");
  CLI::Option* bin = app.add_option("--bin", options.binFolder,
                                    "each EDID as a .bin file in DIR (made if missing)")
                         ->type_name("DIR");
  app.add_flag("--force", options.force, "with --bin: replace .bin files already there")
      ->needs(bin);
  app.add_option("-o,--output", options.outputFile,
                 "write into FILE (with --bin: the list of files)")
      ->type_name("FILE");
  CLI::Option* since =
      app.add_option("--since", options.since,
                     "compare with the earlier dumps OLD")
          ->type_name("OLD")
          ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  csv->excludes(json)->excludes(bin)->excludes(xlsx)->excludes(html);
  json->excludes(bin)->excludes(xlsx)->excludes(html);
  xlsx->excludes(bin)->excludes(html);
  html->excludes(bin);
  since->excludes(bin);
  app.add_option("files", options.files, "dump files, folders of them, - for standard input")
      ->required()
      ->type_name("FILE");

  // CLI11 wants argv: the program's name, then the arguments.
  std::vector<std::string> words{"edid-report"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // Nothing at all, as from a double-click: the help says what to give.
  if (arguments.empty()) {
    err.write("edid-report: no file given\n\n" + app.help());
    return kExitBadCommandLine;
  }
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    out.write(app.help());
    return kExitAllRead;
  } catch (const CLI::CallForVersion& version) {
    out.write(std::string(version.what()) + "\n");
    return kExitAllRead;
  } catch (const CLI::ParseError& error) {
    err.write(std::string("edid-report: ") + error.what() +
              "\nRun edid-report --help for the options.\n");
    return kExitBadCommandLine;
  }

  options.compare = since->count() > 0;
  if (bin->count() > 0 && options.binFolder.empty()) {
    err.write("edid-report: --bin needs a folder\n");
    return kExitBadCommandLine;
  }

  // --xlsx -o FILE: the workbook's file, made before any file is read so that a FILE that cannot
  // be written stops the run at once.
  WorkbookFile workbookFile;  // outlives the view, which writes it
  if (options.xlsx) {
    if (options.outputFile.empty() || options.outputFile == "-") {
      // Standard output is no place for a workbook: a shell's redirection may change its bytes.
      err.write("edid-report: --xlsx writes a file: name it with -o FILE\n");
      return kExitBadCommandLine;
    }
    std::string error;
    if (!workbookFile.open(options.outputFile, error)) {
      err.write("edid-report: cannot write " + options.outputFile + ": " + error + "\n");
      return kExitSomeFailed;
    }
  }

  // -o FILE: the output goes there instead, made before any file is read so that a FILE that
  // cannot be written stops the run at once.
  std::optional<FileSink> toFile;
  if (!options.xlsx && !options.outputFile.empty() && options.outputFile != "-") {
    toFile.emplace(options.outputFile);
    std::string error;
    if (!toFile->open(error)) {
      err.write("edid-report: cannot write " + toFile->path() + ": " + error + "\n");
      return kExitSomeFailed;
    }
  }
  OutputSink& output = toFile ? static_cast<OutputSink&>(*toFile) : out;

  std::unique_ptr<ReportView> view;
  std::optional<SnapshotComparison> comparison;  // lives until the view is finished
  bool allRead = true;
  try {
    view = makeView(options, workbookFile, output, err);
    auto noteFault = [&](const DumpFile& dump) {
      if (dump.status == DumpStatus::Malformed || dump.status == DumpStatus::Unreadable) {
        err.write("edid-report: " + dump.name + ": " + dump.error + "\n");
        allRead = false;
      }
    };
    std::string bytes;
    if (bin->count() > 0) {
      // .bin files need no serial judged: one pass.
      forEachDump(options.files, bytes, [&](const DumpFile& dump, const FileDigest&) {
        noteFault(dump);
        view->add(dump);
      });
    } else {
      std::optional<Snapshot> before;
      if (options.compare) {
        before.emplace();
        forEachDump({options.since}, bytes, [&](const DumpFile& dump, const FileDigest&) {
          noteFault(dump);
          addToSnapshot(*before, dump, err);
        });
      }
      // A row's shared-serial flag needs every key of the collection before the first row is
      // written. A first pass reads the keys and keeps the decoded dumps while they fit in the
      // budget, so a usual fleet is read once; past it, the second pass reads the files again.
      // Memory stays bounded by the keys, the budget and one dump.
      Snapshot now;
      std::vector<FirstReading> firstReadings;
      std::size_t keptMemory = 0;
      forEachDump(options.files, bytes, [&](DumpFile&& dump, const FileDigest& digest) {
        noteFault(dump);
        addToSnapshot(now, dump, err);
        const std::size_t memory = dumpMemory(dump);
        if (dump.name == "-" || (view->showsDumps() && memory <= keptDumpsBudget - keptMemory)) {
          keptMemory += std::min(memory, keptDumpsBudget - keptMemory);
          firstReadings.push_back(FirstReading{std::move(dump), {}});
        } else {
          firstReadings.push_back(FirstReading{std::nullopt, digest});
        }
      });
      for (std::size_t i = 0; view->showsDumps() && i < firstReadings.size(); ++i) {
        const DumpHeader& header = now.dumps()[i];
        DumpFile dump = readAgain(header, firstReadings[i], bytes, err, allRead);
        dump.ignored = header.ignored;
        for (DumpRecord& record : dump.monitors) record.serialShared = now.serialShared(record);
        view->add(dump);
      }
      if (before) {
        comparison = compareSnapshots(*before, now);
        view->addComparison(*comparison);
      }
    }
    view->finish();
  } catch (const std::bad_alloc&) {
    // What the view was to hold (the table's rows, the output's buffer) did not fit: said, with
    // its exit code, never a silent end.
    view.reset();
    err.write("edid-report: out of memory: the report is not whole\n");
    return kExitSomeFailed;
  }
  bool written = view->succeeded();
  // A workbook takes FILE's place only when whole: one the view gave up leaves FILE as it was.
  if (options.xlsx && written) {
    std::string error;
    if (!workbookFile.commit(error)) {
      err.write("edid-report: cannot write " + options.outputFile + ": " + error + "\n");
      written = false;
    }
  }
  if (toFile) {
    std::string error;
    if (!toFile->commit(error)) {
      err.write("edid-report: cannot write " + toFile->path() + ": " + error + "\n");
      written = false;
    }
  }
  return allRead && written ? kExitAllRead : kExitSomeFailed;
}

}  // namespace TAV
