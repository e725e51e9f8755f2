// Two collections compared (--since) and shared serials: the fleets of tests/report/fleets.txt
// each with the outcome it must give, then the outputs' shapes (JSON schema and order, CSV, the
// table) and the command line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "report/report_run.h"
#include "tests/report/fleets.h"
#include "tests/report/report_outcome.h"
#include "tests/report/scratch_folder.h"
#include "tests/support/test_data.h"

namespace TAV {
namespace {

using test::Outcome;
using test::run;

// Ends each line, the last one included, with "\n", so a failed comparison shows whole lines.
std::string lines(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& line : list) text += line + "\n";
  return text;
}

// The fleet written into `scratch`, and its arguments as paths there.
std::vector<std::string> placed(const test::Fleet& fleet, const test::ScratchFolder& scratch) {
  // The fleet's files are written under the scratch root, and its arguments are rewritten to point
  // there.
  test::writeFleet(fleet, scratch.path());
  std::vector<std::string> arguments;
  for (const std::string& argument : fleet.arguments) {
    // Words that start with "--" stay as options. Every other word, including the value of an
    // option such as --since, becomes a path inside the scratch folder.
    arguments.push_back(argument.rfind("--", 0) == 0 ? argument : scratch.path(argument));
  }
  return arguments;
}

const test::Fleet& fleetNamed(const std::string& name) {
  // Read once for the whole test program. The reference returned below points into this static
  // vector, so it stays valid.
  static const std::vector<test::Fleet> fleets = test::readFleets();
  for (const test::Fleet& fleet : fleets) {
    if (fleet.name == name) return fleet;
  }
  // An unknown name fails the test through the exception instead of returning a reference to
  // nothing.
  throw std::runtime_error("no fleet " + name);
}

TEST(SnapshotCompare, EveryFleetGivesItsChanges) {
  const std::vector<test::Fleet> fleets = test::readFleets();
  ASSERT_FALSE(fleets.empty());
  for (const test::Fleet& fleet : fleets) {
    // Each fleet gets its own folder, so files from one fleet never show up in another's folders.
    test::ScratchFolder scratch;
    const Outcome result = run(placed(fleet, scratch));
    // The fleets' arguments must ask for JSON, since the output is parsed here.
    const auto document = nlohmann::json::parse(result.out);
    // outcomeLines turns the document, the scratch path and the exit code into lines that compare
    // directly with the fleet's expected lines.
    EXPECT_EQ(lines(test::outcomeLines(document, scratch.path(""), result.code)),
              lines(fleet.expected))
        << fleet.name << "\n"
        << result.err;
  }
}

TEST(SnapshotCompare, JsonHasTheSchemasFieldsInOrder) {
  test::ScratchFolder scratch;
  const Outcome moved = run(placed(fleetNamed("computer missing"), scratch));
  // ordered_json keeps the document's order, which the schema fixes.
  const auto document = nlohmann::ordered_json::parse(moved.out);
  std::vector<std::string> keys;
  for (const auto& item : document.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"dumps", "since", "changes", "computersOnlyBefore",
                                            "computersOnlyNow", "unchanged", "sharedSerials"}));
  // The OLD side's dumps are listed under "since", each with file, computer and status.
  const auto& since = document["since"]["dumps"];
  ASSERT_EQ(since.size(), 2u);
  // The computer comes from the file name without folder and extension: before/PC1.txt gives
  // "PC1".
  EXPECT_EQ(since[0].dump(), "{\"file\":" + nlohmann::json(scratch.path("before/PC1.txt")).dump() +
                                 ",\"computer\":\"PC1\",\"status\":\"ok\"}");
  const auto& change = document["changes"][0];
  keys.clear();
  for (const auto& item : change.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"change", "computer", "previousComputer", "instanceId",
                                      "previousInstanceId", "manufacturer", "manufacturerName",
                                      "productCode", "serialNumber", "serialText", "name"}));
  // Numbers are written as JSON numbers, and a missing serial text is null rather than absent.
  EXPECT_EQ(change["productCode"], 9322);
  EXPECT_EQ(change["serialNumber"], 816);
  EXPECT_TRUE(change["serialText"].is_null());
  EXPECT_EQ(change["name"], "2460G5");
  const auto& appeared = document["changes"][2];
  // A monitor that appeared has no previous computer or instance, so those keys are left out
  // entirely.
  EXPECT_FALSE(appeared.contains("previousComputer"));
  EXPECT_FALSE(appeared.contains("previousInstanceId"));

  test::ScratchFolder other;
  const auto changed =
      nlohmann::ordered_json::parse(run(placed(fleetNamed("edid changed"), other)).out);
  const auto& unknown = changed["changes"][2];  // the AOC whose EDID is gone
  // Here the previous instance ID is kept, while the identity fields stay present as nulls because
  // the EDID is unknown.
  EXPECT_FALSE(unknown.contains("previousComputer"));
  EXPECT_EQ(unknown["previousInstanceId"], "DISPLAY\\AOC2770\\1");
  for (const char* key :
       {"manufacturer", "manufacturerName", "productCode", "serialNumber", "serialText", "name"}) {
    EXPECT_TRUE(unknown[key].is_null()) << key;
  }

  test::ScratchFolder third;
  const auto shared =
      nlohmann::ordered_json::parse(run(placed(fleetNamed("shared serials"), third)).out);
  // Each shared serial names its snapshot, the sorted computers that report it, and the number of
  // records (3 here).
  EXPECT_EQ(shared["sharedSerials"][0].dump(),
            "{\"snapshot\":\"now\",\"manufacturer\":\"MSI\",\"productCode\":5218,"
            "\"serialNumber\":1,\"serialText\":\"0000000000001\","
            "\"computers\":[\"PC1\",\"PC3\",\"PC4\"],\"records\":3}");
}

TEST(SnapshotCompare, MalformedDumpsOfEitherSideAreReportedAsToday) {
  test::ScratchFolder scratch;
  const Outcome result = run(placed(fleetNamed("malformed on either side"), scratch));
  EXPECT_EQ(result.code, 1);
  // Both sides' faults reach standard error: the OLD side's PC2 and the current side's PC1, each
  // with its line.
  EXPECT_NE(result.err.find(scratch.path("before/PC2.txt") + ": line 1: "), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(scratch.path("now/PC1.txt") + ": line "), std::string::npos);
  const auto document = nlohmann::json::parse(result.out);
  EXPECT_EQ(document["since"]["dumps"][1]["status"], "malformed");
  EXPECT_TRUE(document["since"]["dumps"][1].contains("error"));
  EXPECT_EQ(document["dumps"][0]["status"], "malformed");
  // A malformed dump still lists the records read before the fault.
  EXPECT_EQ(document["dumps"][0]["monitors"].size(), 1u) << "the record read whole is still shown";
}

TEST(SnapshotCompare, ASecondDumpOfAComputerIsNamedAndMarked) {
  test::ScratchFolder scratch;
  const Outcome result = run(placed(fleetNamed("two dumps of one computer"), scratch));
  // The message uses the computer name in lower case ("pc1") even though the first file is named
  // PC1.txt, so names are matched without regard to case.
  EXPECT_EQ(result.err, "edid-report: pc1: two dumps, " + scratch.path("now/PC1.txt") + " and " +
                            scratch.path("later/pc1.txt") + "; only the first counts\n");
  const auto document = nlohmann::json::parse(result.out);
  EXPECT_FALSE(document["dumps"][0].contains("ignored"));
  // In file order, dumps[2] is later/pc1.txt, the second dump of PC1.
  EXPECT_EQ(document["dumps"][2]["ignored"], true);
  // Its monitors are still listed; its P2719H does not make PC2's serial shared.
  EXPECT_EQ(document["dumps"][2]["monitors"].size(), 2u);
  // PC2's P2719H would share its serial only with the ignored dump, so it stays false.
  EXPECT_EQ(document["dumps"][1]["monitors"][0]["identity"]["serialShared"], false);

  // One file named twice is the same dump read again: marked, without a message.
  const std::string file = scratch.path("now/PC2.txt");
  // Naming the same path twice gives no message, but the second reading is still marked as ignored
  // and shares nothing with the first.
  const Outcome twice = run({"--json", file, file});
  EXPECT_EQ(twice.err, "");
  const auto again = nlohmann::json::parse(twice.out);
  EXPECT_EQ(again["dumps"][1]["ignored"], true);
  EXPECT_EQ(again["dumps"][1]["monitors"][0]["identity"]["serialShared"], false);
}

TEST(SnapshotCompare, CsvHasOneRowPerChangeAndTheTableAllTheLists) {
  test::ScratchFolder scratch;
  std::vector<std::string> arguments = placed(fleetNamed("shared serials"), scratch);
  // The fleet's first argument is its output option; switching it to --csv keeps --since and the
  // files.
  arguments[0] = "--csv";
  const Outcome csv = run(arguments);
  // The output starts with a UTF-8 byte order mark and uses CRLF line ends. In this fleet, rows
  // that appeared come before those that are gone, with empty fields where the previous values are
  // absent.
  EXPECT_EQ(csv.out,
            "\xEF\xBB\xBF"
            "change,computer,previousComputer,instanceId,previousInstanceId,manufacturer,"
            "manufacturerName,productCode,serialNumber,serialText,name\r\n"
            "appeared,PC4,,DISPLAY\\MSI1462\\7,,MSI,MSI,5218,1,0000000000001,Optix G24C\r\n"
            "appeared,PC7,,DISPLAY\\HWP2934\\1,,HWP,Hewlett Packard,10548,16843009,CNC116Q23T,HP 2011\r\n"
            "gone,PC2,,DISPLAY\\MSI1462\\1,,MSI,MSI,5218,1,0000000000001,Optix G24C\r\n"
            "gone,PC5,,DISPLAY\\HWP2934\\1,,HWP,Hewlett Packard,10548,16843009,CNC116Q23T,HP 2011\r\n");

  // With the option removed, the output is the table.
  arguments.erase(arguments.begin());
  const std::string table = run(arguments).out;
  // The positions found below must come in this order: the mark, its legend, the changes heading,
  // a change row, the lists of computers and the count of unchanged monitors, then the
  // shared-serials section.
  const std::size_t marked = table.find("0000000000001 *");
  const std::size_t legend = table.find("*: a serial that other monitors report too");
  const std::size_t changes = table.find("\nCHANGE ");
  const std::size_t gone = table.find("\ngone      PC2 ");
  const std::size_t only = table.find(
      "\nComputers only before: PC6\nComputers only now: PC4, PC7\n"
      "Unchanged monitors: 4\n");
  const std::size_t shared =
      table.find("\nbefore    MSI1462  0000000000001  3        PC1, PC2, PC3\n");
  for (const std::size_t at : {marked, legend, changes, gone, only, shared}) {
    EXPECT_NE(at, std::string::npos) << table;
  }
  EXPECT_LT(marked, legend);
  EXPECT_LT(legend, changes);
  EXPECT_LT(changes, gone);
  EXPECT_LT(gone, only);
  EXPECT_LT(only, shared);
  // The TVs have no serial: no mark.
  EXPECT_EQ(table.find("SMART TV       *"), std::string::npos);
}

// Without --since, every output flags a serial shared in the collection; two identical monitors
// without serials share nothing.
TEST(SnapshotCompare, SharedSerialsAreFlaggedWithoutSince) {
  test::ScratchFolder scratch;
  // The TVs are two instances built from the same data; they carry no serial, so they must not
  // count as sharing one.
  const std::string msi = "DISPLAY\\MSI1462\\1:\n" + test::independentHex("0512-3e61bbc9526a");
  const std::string dell = "DISPLAY\\DEL41F4\\1:\n" + test::independentHex("0256-a1dd6637ff89");
  const std::string tvs = "DISPLAY\\SAM7129\\2:\n" + test::independentHex("0512-f306b0f1b7aa") +
                          "DISPLAY\\SAM7129\\3:\n" + test::independentHex("0512-f306b0f1b7aa");
  // PC1 lists the MSI and the Dell, and PC2 lists the MSI and the two TVs, so the only serial
  // reported twice is the MSI's.
  scratch.write("PC1.txt", msi + dell);
  scratch.write("PC2.txt", msi + tvs);
  const std::vector<std::string> files = {scratch.path("PC1.txt"), scratch.path("PC2.txt")};

  std::vector<std::string> arguments = {"--json"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const auto document = nlohmann::ordered_json::parse(run(arguments).out);
  // Without --since the document has no changes section.
  EXPECT_FALSE(document.contains("changes"));
  const auto& pc1 = document["dumps"][0]["monitors"];
  const auto& pc2 = document["dumps"][1]["monitors"];
  std::vector<std::string> keys;
  for (const auto& item : pc1[0]["identity"].items()) keys.push_back(item.key());
  const auto text = std::find(keys.begin(), keys.end(), "serialText");
  ASSERT_NE(text, keys.end());
  ASSERT_NE(text + 1, keys.end());
  // In the identity object, "serialShared" comes right after "serialText".
  EXPECT_EQ(text[1], "serialShared");
  EXPECT_EQ(pc1[0]["identity"]["serialShared"], true);
  EXPECT_EQ(pc2[0]["identity"]["serialShared"], true);
  EXPECT_EQ(pc1[1]["identity"]["serialShared"], false);
  EXPECT_EQ(pc2[1]["identity"]["serialShared"], false) << "a monitor without serials";
  EXPECT_EQ(pc2[2]["identity"]["serialShared"], false);

  // The CSV has a serialShared column between serialText and name; the TVs have empty serial
  // fields and false.
  arguments[0] = "--csv";
  const std::string csv = run(arguments).out;
  EXPECT_NE(csv.find(",serialNumber,serialText,serialShared,name,"), std::string::npos);
  EXPECT_NE(csv.find(",5218,MSI1462,1,0000000000001,true,Optix G24C,"), std::string::npos);
  EXPECT_NE(csv.find(",1093814082,40R24P3,false,DELL S2421HS,"), std::string::npos);
  EXPECT_NE(csv.find(",SAM7129,,,false,SMART TV,"), std::string::npos);

  // With no option, the files alone give the table, where a shared serial carries " *" followed by
  // the legend.
  const std::string table = run(files).out;
  EXPECT_NE(table.find("  0000000000001 *  "), std::string::npos) << table;
  EXPECT_NE(table.find("  40R24P3        "), std::string::npos) << table;
  EXPECT_NE(table.find("\n*: a serial that other monitors report too"), std::string::npos);
}

TEST(SnapshotCompare, SinceTwiceOrWithBinIsABadCommandLine) {
  test::ScratchFolder scratch;
  const std::string file = scratch.write("PC1.txt", "No displays found.\n");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--since", file, "--since", file, file},
        std::vector<std::string>{"--since", file, "--bin", scratch.path("bins"), file},
        std::vector<std::string>{"--since", file}}) {
    const Outcome result = run(arguments);
    // arguments[2] tells the three cases apart in a failure message: two --since, --bin with
    // --since, and OLD with no FILE.
    EXPECT_EQ(result.code, kExitBadCommandLine) << arguments[2];
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("edid-report: ", 0), 0u) << result.err;
  }
  // One OLD and one FILE make a valid command line.
  EXPECT_EQ(run({"--since", file, file}).code, kExitAllRead);
  // OLD read like any FILE: a missing one is unreadable, reported, and counts as no dump.
  const Outcome missing = run({"--json", "--since", scratch.path("old"), file});
  EXPECT_EQ(missing.code, kExitSomeFailed);
  EXPECT_NE(missing.err.find(scratch.path("old") + ": "), std::string::npos);
  // An OLD file that cannot be read contributes no computers, so PC1 counts as only now.
  EXPECT_EQ(nlohmann::json::parse(missing.out)["computersOnlyNow"], nlohmann::json::array({"PC1"}));
}

// Standard error that rewrites a file when a message names `trigger`: a collection still copying
// into the folder, between the first pass and the second.
class RewritingSink final : public OutputSink {
 public:
  // The rewrite runs the first time a message contains `trigger`; every message is also kept in
  // text_.
  RewritingSink(std::string trigger, std::function<void()> rewrite)
      : trigger_(std::move(trigger)), rewrite_(std::move(rewrite)) {}
  void write(std::string_view text) override {
    text_ += text;
    // std::exchange empties rewrite_ before calling it, so the rewrite runs at most once even if
    // later messages also contain the trigger.
    if (rewrite_ && text.find(trigger_) != std::string_view::npos) std::exchange(rewrite_, {})();
  }
  const std::string& text() const { return text_; }

 private:
  std::string trigger_;
  std::function<void()> rewrite_;
  std::string text_;
};

// Every fleet in every output that flags shared serials, with the first pass keeping every dump,
// some, or none: the same bytes out and the same messages.
TEST(SnapshotCompare, KeptDumpsGiveTheSameOutputAsReadingAgain) {
  const std::vector<test::Fleet> fleets = test::readFleets();
  ASSERT_FALSE(fleets.empty());
  for (const test::Fleet& fleet : fleets) {
    test::ScratchFolder scratch;
    const std::vector<std::string> compared = placed(fleet, scratch);
    // The FILEs alone, without --json --since OLD.
    const std::vector<std::string> files(compared.begin() + 3, compared.end());
    for (const char* option : {"--json", "--csv", ""}) {
      for (const bool compare : {false, true}) {
        std::vector<std::string> arguments;
        // An empty option leaves the default table.
        if (*option != 0) arguments.emplace_back(option);
        // Elements 1 and 2 of the fleet's arguments are "--since" and OLD.
        if (compare) arguments.insert(arguments.end(), compared.begin() + 1, compared.begin() + 3);
        arguments.insert(arguments.end(), files.begin(), files.end());
        StringSink readAgainOut;
        StringSink readAgainErr;
        // A budget of 0 keeps no dump from the first pass, so this is the reference where every
        // file is read again.
        const int readAgainCode = runReport(arguments, readAgainOut, readAgainErr, 0);
        // About one small dump's worth: the first files kept, the later ones read again.
        for (const std::size_t budget : {std::size_t{3000}, kKeptDumpsBudget}) {
          StringSink out;
          StringSink err;
          EXPECT_EQ(runReport(arguments, out, err, budget), readAgainCode);
          const std::string what = fleet.name + " " + option + (compare ? " --since" : "") +
                                   " budget " + std::to_string(budget);
          EXPECT_EQ(out.text(), readAgainOut.text()) << what;
          EXPECT_EQ(err.text(), readAgainErr.text()) << what;
        }
      }
    }
  }
}

// A file that changes between the passes, `first` and the arguments that read it; its rewrite
// happens when the message about PC2's two dumps is written, after the first pass read PC1.txt.
struct RewrittenBetweenPasses {
  // Members are built in the order they are declared: scratch must exist before `first` writes
  // into it, and before err's lambda, which reaches scratch through `this`.
  test::ScratchFolder scratch;
  std::string first;
  RewritingSink err;
  StringSink out;
  std::vector<std::string> arguments;
  RewrittenBetweenPasses()
      : first(scratch.write("PC1.txt", msi())),
        err("two dumps", [this] { scratch.write("PC1.txt", "No displays found.\n"); }) {
    std::filesystem::create_directory(scratch.path("a"));
    std::filesystem::create_directory(scratch.path("b"));
    scratch.write("a/PC2.txt", msi());
    scratch.write("b/PC2.txt", "No displays found.\n");
    arguments = {"--json", first, scratch.path("a/PC2.txt"), scratch.path("b/PC2.txt")};
  }
  static std::string msi() {
    return "DISPLAY\\MSI1462\\1:\n" + test::independentHex("0512-3e61bbc9526a");
  }
};

TEST(SnapshotCompare, AFileKeptFromTheFirstPassIsShownAsFirstRead) {
  RewrittenBetweenPasses run;
  // The three-argument runReport keeps PC1.txt from the first pass, so the rewrite is never read
  // and no message is given.
  EXPECT_EQ(runReport(run.arguments, run.out, run.err), kExitAllRead);
  EXPECT_EQ(run.err.text().find("changed while it was being read"), std::string::npos)
      << run.err.text();
  const auto document = nlohmann::json::parse(run.out.text());
  EXPECT_EQ(document["dumps"][0]["status"], "ok") << "kept as the first pass read it";
  // PC1 and a/PC2.txt report the same MSI serial.
  EXPECT_EQ(document["dumps"][0]["monitors"][0]["identity"]["serialShared"], true);
}

TEST(SnapshotCompare, AFileThatChangesBetweenThePassesIsShownAsReadAgainAndSaidSo) {
  test::ScratchFolder scratch;
  const std::string msi = "DISPLAY\\MSI1462\\1:\n" + test::independentHex("0512-3e61bbc9526a");
  const std::string first = scratch.write("PC1.txt", msi);
  std::filesystem::create_directory(scratch.path("a"));
  std::filesystem::create_directory(scratch.path("b"));
  scratch.write("a/PC2.txt", msi);
  scratch.write("b/PC2.txt", "No displays found.\n");
  // The second dump of PC2 is met in the first pass, after PC1.txt was read.
  RewritingSink err("two dumps", [&] { scratch.write("PC1.txt", "No displays found.\n"); });
  StringSink out;
  // No dump kept: every file is read again.
  const int code = runReport({"--json", first, scratch.path("a/PC2.txt"), scratch.path("b/PC2.txt")},
                             out, err, 0);
  EXPECT_EQ(code, kExitAllRead);
  EXPECT_NE(err.text().find("edid-report: " + first +
                            ": changed while it was being read; its shared serials and changes are "
                            "from the first reading\n"),
            std::string::npos)
      << err.text();
  const auto document = nlohmann::json::parse(out.text());
  // The dump shows the second reading, while PC2's shared serial was decided on the first reading,
  // when PC1 still listed the MSI.
  EXPECT_EQ(document["dumps"][0]["status"], "no displays found") << "as read the second time";
  EXPECT_EQ(document["dumps"][1]["monitors"][0]["identity"]["serialShared"], true)
      << "as judged on the first reading";
}

}  // namespace
}  // namespace TAV
