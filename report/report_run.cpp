#include "report/report_run.h"

#include <CLI/CLI.hpp>
#include <memory>

#include "platform/files.h"
#include "report/bin_view.h"
#include "report/csv_view.h"
#include "report/dump_file.h"
#include "report/html_view.h"
#include "report/json_view.h"
#include "report/table_view.h"

#ifndef EDID_REPORT_VERSION
#error "the build defines EDID_REPORT_VERSION"
#endif

namespace TAV {

namespace {

struct Options {
  bool csv = false;
  bool json = false;
  bool html = false;
  std::string binFolder;
  bool force = false;
  std::vector<std::string> files;
};

constexpr const char* kDescription =
    "Reads edid-dump.txt files (- is standard input; a folder stands for every .txt file in it)\n"
    "and tells which monitor each record is: maker, model, serial number, date, size and native\n"
    "mode. Writes a table by default.\n"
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

}  // namespace

int runReport(const std::vector<std::string>& arguments, OutputSink& out, OutputSink& err) {
  Options options;
  CLI::App app(kDescription, "edid-report");
  app.set_version_flag("--version", std::string("edid-report ") + EDID_REPORT_VERSION);
  CLI::Option* csv =
      app.add_flag("--csv", options.csv, "CSV for spreadsheets: one row per monitor");
  CLI::Option* json = app.add_flag("--json", options.json, "one JSON document (schema: README)");
  CLI::Option* html = app.add_flag(
      "--html", options.html, "one self-contained page: summary, models to scale, every monitor");
  CLI::Option* bin = app.add_option("--bin", options.binFolder,
                                    "write each EDID as a .bin file into DIR (made if missing)")
                         ->type_name("DIR");
  app.add_flag("--force", options.force, "with --bin: replace .bin files already there")
      ->needs(bin);
  csv->excludes(json)->excludes(bin)->excludes(html);
  json->excludes(bin)->excludes(html);
  html->excludes(bin);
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
  if (options.csv) {
    view = std::make_unique<CsvView>(out);
  } else if (options.json) {
    view = std::make_unique<JsonView>(out);
  } else if (options.html) {
    view = std::make_unique<HtmlView>(out);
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
  auto report = [&](const DumpFile& dump) {
    if (dump.status == DumpStatus::Malformed || dump.status == DumpStatus::Unreadable) {
      err.write("edid-report: " + dump.name + ": " + dump.error + "\n");
      allRead = false;
    }
    view->add(dump);
  };
  std::string bytes;
  for (const std::string& argument : options.files) {
    if (!isFilePattern(argument)) {
      readArgument(argument, bytes, report);
      continue;
    }
    const FileList list = expandFilePattern(argument);
    if (!list.error.empty()) report(unreadableDump(argument, list.error));
    for (const std::string& file : list.files) readArgument(file, bytes, report);
  }
  view->finish();
  return allRead && view->succeeded() ? kExitAllRead : kExitSomeFailed;
}

}  // namespace TAV
