// The JSON output: one document {"dumps": [...]}, one dump object per line, written as each file
// is read; with --since, the comparison's lists after it, one object per line. The field names are
// the README's schema; tools rely on them.
#pragma once

#include <nlohmann/json.hpp>

#include "report/output_sink.h"
#include "report/report_view.h"

namespace TAV {

// One dump as the document holds it, in the schema's field order.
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
  const SnapshotComparison* comparison_ = nullptr;
};

}  // namespace TAV
