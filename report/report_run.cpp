#include "report/report_run.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>

#include "platform/files.h"
#include "report/bin_view.h"
#include "report/csv_view.h"
#include "report/dump_file.h"
#include "report/json_view.h"
#include "report/snapshot_compare.h"
#include "report/table_view.h"

#ifndef EDID_REPORT_VERSION
#error "the build defines EDID_REPORT_VERSION"
#endif

namespace TAV {

namespace {

struct Options {
  bool csv = false;
  bool json = false;
  std::string binFolder;
  bool force = false;
  std::string since;
  std::vector<std::string> files;
};

constexpr const char* kDescription =
    "Reads edid-dump.txt files (- is standard input; a folder stands for every .txt file in it)\n"
    "and tells which monitor each record is: maker, model, serial number, date, size and native\n"
    "mode. Writes a table by default. With --since, also what changed since the dumps OLD.\n"
    "Exit codes: 0 every file read; 1 some file unreadable or malformed (still reported), or an\n"
    "output not written; 2 a bad command line.";

// Reads one file (or, for a folder given as an argument, each .txt file in it) into the model and
// hands it on. `bytes` is the one buffer that every file is read into, kept for its capacity.
template <class Report>
void readArgument(const std::string& argument, std::string& bytes, const Report& report) {
  // True only for an argument that is a folder, whose .txt files are read next; a folder met in
  // such a listing is reported, not entered.
  const auto readFile = [&](const std::string& file, bool listed) {
    std::string error;
    switch (readWholeFile(file, bytes, error)) {
      case ReadResult::Read:
        report(readDump(file, bytes));
        return false;
      case ReadResult::Failed:
        report(unreadableDump(file, error));
        return false;
      case ReadResult::Folder:
        if (listed) report(unreadableDump(file, "a folder, not a file"));
        return !listed;
    }
    return false;
  };
  if (!readFile(argument, false)) return;
  const FileList list = listTxtFiles(argument);
  if (!list.error.empty()) report(unreadableDump(argument, list.error));
  for (const std::string& file : list.files) readFile(file, true);
}

// Each argument's dumps, in reading order: files, folders, and (on Windows) patterns.
template <class Report>
void forEachDump(const std::vector<std::string>& arguments, std::string& bytes,
                 const Report& report) {
  for (const std::string& argument : arguments) {
    if (!isFilePattern(argument)) {
      readArgument(argument, bytes, report);
      continue;
    }
    const FileList list = expandFilePattern(argument);
    if (!list.error.empty()) report(unreadableDump(argument, list.error));
    for (const std::string& file : list.files) readArgument(file, bytes, report);
  }
}

void addToSnapshot(Snapshot& snapshot, const DumpFile& dump, OutputSink& err) {
  if (const std::optional<std::string> first = snapshot.add(dump)) {
    err.write("edid-report: " + dump.computer + ": two dumps, " + *first + " and " + dump.name +
              "; only the first counts\n");
  }
}

// A file of the first pass, to be read again for the view; standard input, which cannot be read
// twice, is kept whole.
struct FirstReading {
  std::optional<DumpFile> kept;
  std::uint64_t digest = 0;
  std::size_t size = 0;
};

// The dump of `header`'s file for the view: read again, or as the first pass kept it. A file that
// changed in between (a collection still writing into the folder) is shown as it is now, with a
// message, since the shared serials and the changes were judged on its first reading.
DumpFile readAgain(const DumpHeader& header, FirstReading& first, std::string& bytes,
                   OutputSink& err, bool& allRead) {
  if (first.kept) return std::move(*first.kept);
  if (header.status == DumpStatus::Unreadable) return unreadableDump(header.file, header.error);
  std::string error;
  const ReadResult result = readWholeFile(header.file, bytes, error);
  if (result == ReadResult::Read && bytes.size() == first.size && digestOf(bytes) == first.digest) {
    return readDump(header.file, bytes);
  }
  err.write("edid-report: " + header.file +
            ": changed while it was being read; its shared serials and changes are from the "
            "first reading\n");
  if (result == ReadResult::Read) return readDump(header.file, bytes);
  allRead = false;
  return unreadableDump(header.file,
                        result == ReadResult::Folder ? std::string("a folder, not a file") : error);
}

}  // namespace

int runReport(const std::vector<std::string>& arguments, OutputSink& out, OutputSink& err) {
  Options options;
  CLI::App app(kDescription, "edid-report");
  app.set_version_flag("--version", std::string("edid-report ") + EDID_REPORT_VERSION);
  CLI::Option* csv =
      app.add_flag("--csv", options.csv, "CSV for spreadsheets: one row per monitor");
  CLI::Option* json = app.add_flag("--json", options.json, "one JSON document (schema: README)");
  CLI::Option* bin = app.add_option("--bin", options.binFolder,
                                    "write each EDID as a .bin file into DIR (made if missing)")
                         ->type_name("DIR");
  app.add_flag("--force", options.force, "with --bin: replace .bin files already there")
      ->needs(bin);
  CLI::Option* since =
      app.add_option("--since", options.since,
                     "compare with the earlier dumps OLD (a file, a folder or a pattern): what "
                     "moved, appeared, went or had its EDID changed")
          ->type_name("OLD")
          ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  csv->excludes(json)->excludes(bin);
  json->excludes(bin);
  since->excludes(bin);
  app.add_option("files", options.files, "dump files, folders of them, or - for standard input")
      ->required()
      ->type_name("FILE");

  // CLI11 wants argv: the program's name, then the arguments.
  std::vector<std::string> words{"edid-report"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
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

  std::unique_ptr<ReportView> view;
  if (options.csv && since->count() > 0) {
    view = std::make_unique<ChangeCsvView>(out);
  } else if (options.csv) {
    view = std::make_unique<CsvView>(out);
  } else if (options.json) {
    view = std::make_unique<JsonView>(out);
  } else if (!options.binFolder.empty() || bin->count() > 0) {
    if (options.binFolder.empty()) {
      err.write("edid-report: --bin needs a folder\n");
      return kExitBadCommandLine;
    }
    view = std::make_unique<BinView>(options.binFolder, options.force, out, err);
  } else {
    view = std::make_unique<TableView>(out);
  }

  bool allRead = true;
  auto noteFault = [&](const DumpFile& dump) {
    if (dump.status == DumpStatus::Malformed || dump.status == DumpStatus::Unreadable) {
      err.write("edid-report: " + dump.name + ": " + dump.error + "\n");
      allRead = false;
    }
  };
  std::string bytes;
  if (bin->count() > 0) {
    // .bin files need no serial judged: one pass.
    forEachDump(options.files, bytes, [&](const DumpFile& dump) {
      noteFault(dump);
      view->add(dump);
    });
    view->finish();
    return allRead && view->succeeded() ? kExitAllRead : kExitSomeFailed;
  }

  std::optional<Snapshot> before;
  if (since->count() > 0) {
    before.emplace();
    forEachDump({options.since}, bytes, [&](const DumpFile& dump) {
      noteFault(dump);
      addToSnapshot(*before, dump, err);
    });
  }
  // A row's shared-serial flag needs every key of the collection before the first row is written.
  // A first pass reads the keys (memory bounded by them, not by the documents); the second reads
  // the files again for the view.
  Snapshot now;
  std::vector<FirstReading> firstReadings;
  forEachDump(options.files, bytes, [&](const DumpFile& dump) {
    noteFault(dump);
    addToSnapshot(now, dump, err);
    FirstReading first;
    if (dump.name == "-") {
      first.kept = dump;
    } else {
      first.digest = digestOf(bytes);
      first.size = bytes.size();
    }
    firstReadings.push_back(std::move(first));
  });
  for (std::size_t i = 0; view->showsDumps() && i < firstReadings.size(); ++i) {
    const DumpHeader& header = now.dumps()[i];
    DumpFile dump = readAgain(header, firstReadings[i], bytes, err, allRead);
    dump.ignored = header.ignored;
    for (DumpRecord& record : dump.monitors) record.serialShared = now.serialShared(record);
    view->add(dump);
  }
  std::optional<SnapshotComparison> comparison;
  if (before) {
    comparison = compareSnapshots(*before, now);
    view->addComparison(*comparison);
  }
  view->finish();
  return allRead && view->succeeded() ? kExitAllRead : kExitSomeFailed;
}

}  // namespace TAV
