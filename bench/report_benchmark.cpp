// edid-report over a fleet of 10,000 dumps (one per machine, as collect.cmd gathers them): the
// whole run to CSV, JSON, the table and the workbook, against only reading the same files. The
// README gives the ratio; the goal is a run at most twice as long as the plain read.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "report/bin_view.h"
#include "report/dump_file.h"
#include "report/report_run.h"
#include "report/snapshot_compare.h"

namespace {

constexpr int kMachines = 10000;

class NullSink final : public TAV::OutputSink {
 public:
  void write(std::string_view text) override { bytes_ += text.size(); }
  std::size_t bytes_ = 0;
};

// A new folder under the temporary folder, removed at exit with everything in it.
std::filesystem::path scratchFolder(const char* name) {
  static std::vector<std::filesystem::path> made;
  std::string pattern = (std::filesystem::temp_directory_path() / name).string() + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  if (made.empty()) {
    std::atexit([] {
      for (const auto& folder : made) std::filesystem::remove_all(folder);
    });
  }
  made.emplace_back(pattern);
  return made.back();
}

std::string crlf(const std::string& lf) {
  std::string out;
  for (const char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The fleet's files, made once in a temporary folder that is removed at exit: each machine's dump
// holds a real monitor (the test EDIDs in turn) and Wine's or a laptop's second one with no EDID,
// CR LF as edid-dump writes them.
const std::vector<std::string>& fleet() {
  static const std::vector<std::string> files = [] {
    const std::filesystem::path data = std::filesystem::path(EDID_TEST_DATA_DIR) / "hex";
    std::vector<std::string> hexes;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
      std::ifstream in(entry.path(), std::ios::binary);
      hexes.push_back(crlf(std::string(std::istreambuf_iterator<char>(in), {})));
    }
    const std::filesystem::path folder = scratchFolder("edid-report-fleet");
    std::vector<std::string> names;
    for (int i = 0; i < kMachines; ++i) {
      const std::string name = (folder / ("PC" + std::to_string(10000 + i) + ".txt")).string();
      std::ofstream(name, std::ios::binary)
          << "DISPLAY\\MON" << i % 97 << "\\5&2a0e5f1&0&UID" << i << ":\r\n"
          << hexes[static_cast<std::size_t>(i) % hexes.size()]
          << "DISPLAY\\DEFAULT_MONITOR\\0000&0000:\r\n\r\n";
      names.push_back(name);
    }
    return names;
  }();
  return files;
}

void BM_ReadFleetOnly(benchmark::State& state) {
  const std::vector<std::string>& files = fleet();
  std::string bytes;
  std::string error;
  for (auto _ : state) {
    std::size_t total = 0;
    for (const std::string& file : files) {
      if (TAV::readWholeFile(file, bytes, error) != TAV::ReadResult::Read)
        state.SkipWithError("a file could not be read");
      total += bytes.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kMachines);
}
BENCHMARK(BM_ReadFleetOnly)->Unit(benchmark::kMillisecond);

// The whole run as `edid-report OPTION PC*.txt`, output to a sink that only counts.
void BM_ReportFleet(benchmark::State& state, const char* option) {
  std::vector<std::string> arguments;
  if (*option != 0) arguments.emplace_back(option);
  arguments.insert(arguments.end(), fleet().begin(), fleet().end());
  for (auto _ : state) {
    NullSink out;
    NullSink err;
    if (TAV::runReport(arguments, out, err) != 0) state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(out.bytes_);
  }
  state.SetItemsProcessed(state.iterations() * kMachines);
}
BENCHMARK_CAPTURE(BM_ReportFleet, csv, "--csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReportFleet, json, "--json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReportFleet, table, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReportFleet, html, "--html")->Unit(benchmark::kMillisecond);

// The workbook (--xlsx -o FILE), written into the fleet's folder and replaced at each run.
void BM_ReportFleetWorkbook(benchmark::State& state) {
  const std::string workbook =
      (std::filesystem::path(fleet().front()).parent_path() / "fleet.xlsx").string();
  std::vector<std::string> arguments{"--xlsx", "-o", workbook};
  arguments.insert(arguments.end(), fleet().begin(), fleet().end());
  for (auto _ : state) {
    NullSink out;
    NullSink err;
    if (TAV::runReport(arguments, out, err) != 0) state.SkipWithError("the run failed");
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(workbook));
  state.SetItemsProcessed(state.iterations() * kMachines);
}
BENCHMARK(BM_ReportFleetWorkbook)->Unit(benchmark::kMillisecond);

// --bin over one dump whose records all come to the same name: they are numbered ~2, ~3, ... in
// reading order. The time per record must stay flat as their number grows (it grew with it).
void BM_BinFilesOfOneName(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  TAV::DumpFile dump;
  dump.name = "pc.txt";
  dump.monitors.resize(records);
  for (TAV::DumpRecord& record : dump.monitors) {
    record.instanceId = "DISPLAY\\DEL41F4\\1";
    record.edid.assign(128, 0);
  }
  const std::string folder = scratchFolder("edid-report-bins").string();
  for (auto _ : state) {
    NullSink out;
    NullSink err;
    TAV::BinView view(folder, true, out, err);  // replacing the files of the iteration before
    view.add(dump);
    view.finish();
    if (!view.succeeded()) state.SkipWithError("a file was not written");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
}
BENCHMARK(BM_BinFilesOfOneName)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

// --since over two collections of the same 10,000 machines. Each machine's monitor is a test EDID
// given a serial number of its own, so that every key names one monitor as in a real fleet (the
// fleet above repeats 33 EDIDs, whose keys would all be shared). Per 50 machines of the later
// collection, two swapped monitors (moved), one EDID with another week byte (edidChanged) and one
// new monitor (appeared, and the old one gone); the rest unchanged, with the same second monitor
// without EDID as above.
struct FleetPair {
  std::string before;
  std::string now;
};

std::string hexDump(const std::vector<std::uint8_t>& edid) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 0; i < edid.size(); ++i) {
    hex += kDigits[edid[i] >> 4];
    hex += kDigits[edid[i] & 15];
    hex += (i % 16 == 15 || i + 1 == edid.size()) ? "\r\n" : " ";
  }
  return hex;
}

// `edid` with serial number `serial` and week `week`, its base block's checksum made good again.
std::vector<std::uint8_t> withSerial(std::vector<std::uint8_t> edid, std::uint32_t serial,
                                     std::uint8_t week) {
  for (int i = 0; i < 4; ++i) edid[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
  edid[16] = week;
  unsigned sum = 0;
  for (int i = 0; i < 127; ++i) sum += edid[i];
  edid[127] = static_cast<std::uint8_t>(256 - sum % 256);
  return edid;
}

const FleetPair& fleetPair() {
  static const FleetPair pair = [] {
    const std::filesystem::path data = std::filesystem::path(EDID_TEST_DATA_DIR) / "edids";
    std::vector<std::vector<std::uint8_t>> edids;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
      if (entry.path().extension() != ".bin") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      edids.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::filesystem::path folder = scratchFolder("edid-report-pair");
    FleetPair made{(folder / "before").string(), (folder / "now").string()};
    std::filesystem::create_directories(made.before);
    std::filesystem::create_directories(made.now);
    const auto write = [&](const std::string& into, int machine, int monitor, std::uint32_t serial,
                           std::uint8_t week) {
      const std::vector<std::uint8_t>& edid =
          edids[static_cast<std::size_t>(monitor) % edids.size()];
      std::ofstream(into + "/PC" + std::to_string(10000 + machine) + ".txt", std::ios::binary)
          << "DISPLAY\\MON" << monitor % 97 << "\\5&2a0e5f1&0&UID" << monitor << ":\r\n"
          << hexDump(withSerial(edid, serial, week))
          << "DISPLAY\\DEFAULT_MONITOR\\0000&0000:\r\n\r\n";
    };
    for (int i = 0; i < kMachines; ++i) {
      write(made.before, i, i, 1000000u + static_cast<std::uint32_t>(i), 10);
      switch (i % 50) {
        case 0:
          write(made.now, i, i + 1, 1000001u + static_cast<std::uint32_t>(i), 10);
          break;
        case 1:
          write(made.now, i, i - 1, 999999u + static_cast<std::uint32_t>(i), 10);
          break;
        case 2:
          write(made.now, i, i, 1000000u + static_cast<std::uint32_t>(i), 11);
          break;
        case 3:  // another monitor, on another port
          write(made.now, i, kMachines + i, 2000000u + static_cast<std::uint32_t>(i), 10);
          break;
        default:
          write(made.now, i, i, 1000000u + static_cast<std::uint32_t>(i), 10);
      }
    }
    return made;
  }();
  return pair;
}

// Reading both collections' files and nothing else: what "about the time of reading both
// snapshots" is measured against.
void BM_ReadFleetPairOnly(benchmark::State& state) {
  fleetPair();
  std::string bytes;
  std::string error;
  for (auto _ : state) {
    std::size_t total = 0;
    for (const std::string& folder : {fleetPair().before, fleetPair().now}) {
      for (const std::string& file : TAV::listTxtFiles(folder).files) {
        if (TAV::readWholeFile(file, bytes, error) != TAV::ReadResult::Read)
          state.SkipWithError("a file could not be read");
        total += bytes.size();
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 2 * kMachines);
}
BENCHMARK(BM_ReadFleetPairOnly)->Unit(benchmark::kMillisecond);

// The comparison alone, on snapshots already read.
void BM_CompareSnapshots(benchmark::State& state) {
  const auto snapshotOf = [](const std::string& folder) {
    TAV::Snapshot snapshot;
    std::string bytes;
    std::string error;
    for (const std::string& file : TAV::listTxtFiles(folder).files) {
      if (TAV::readWholeFile(file, bytes, error) != TAV::ReadResult::Read) std::abort();
      snapshot.add(TAV::readDump(file, bytes));
    }
    return snapshot;
  };
  const TAV::Snapshot before = snapshotOf(fleetPair().before);
  const TAV::Snapshot now = snapshotOf(fleetPair().now);
  for (auto _ : state) {
    const TAV::SnapshotComparison comparison = TAV::compareSnapshots(before, now);
    if (comparison.changes.size() != 4u * kMachines / 50 + kMachines / 50)
      state.SkipWithError("not the changes the fleet was made with");
    benchmark::DoNotOptimize(comparison.unchanged);
  }
  state.SetItemsProcessed(state.iterations() * 2 * kMachines);
}
BENCHMARK(BM_CompareSnapshots)->Unit(benchmark::kMillisecond);

// The whole run, `edid-report OPTION --since before now`.
void BM_ReportSince(benchmark::State& state, const char* option) {
  fleetPair();
  const std::vector<std::string> arguments = {option, "--since", fleetPair().before,
                                              fleetPair().now};
  for (auto _ : state) {
    NullSink out;
    NullSink err;
    if (TAV::runReport(arguments, out, err) != 0) state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(out.bytes_);
  }
  state.SetItemsProcessed(state.iterations() * 2 * kMachines);
}
BENCHMARK_CAPTURE(BM_ReportSince, csv, "--csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReportSince, json, "--json")->Unit(benchmark::kMillisecond);

}  // namespace
