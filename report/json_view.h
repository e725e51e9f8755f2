// The JSON output: one document {"dumps": [...]}, one dump object per line, written as each file
// is read and, within a dump, monitor by monitor, so that a dump of any size needs no more than
// one monitor's text at a time; with --since, the comparison's lists after it, one object per
// line. The field names are the README's schema; tools rely on them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "report/output_sink.h"
#include "report/report_view.h"

namespace TAV {

// One dump as the document holds it, in the schema's field order: the same JSON as the view
// writes for it, as a value (the view's text is jsonText() of this, byte for byte; the tests and
// the fuzz target hold the view to it).
nlohmann::ordered_json dumpToJson(const DumpFile& dump);

// A JSON value as text. Bytes that are not UTF-8 (a file name on a system whose names are bytes)
// become U+FFFD, so the text always parses back.
std::string jsonText(const nlohmann::ordered_json& value);

class JsonView final : public ReportView {
 public:
  explicit JsonView(OutputSink& out) : out_(out) {}
  void add(const DumpFile& dump) override;
  void addComparison(const SnapshotComparison& comparison) override { comparison_ = &comparison; }
  void finish() override;

 private:
  OutputSink& out_;
  bool first_ = true;
  std::string text_;  // the piece being written, kept for its capacity
  const SnapshotComparison* comparison_ = nullptr;
};

}  // namespace TAV
