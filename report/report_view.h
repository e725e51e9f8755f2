// One output of edid-report (table, CSV, JSON, .bin files): it takes the dumps one by one as they
// are read, then is finished once. Each is a view of the same DumpFile value, which is decoded
// once when the file is read; no view decodes anything.
#pragma once

#include "report/dump_file.h"
#include "report/snapshot_compare.h"

namespace TAV {

class ReportView {
 public:
  virtual ~ReportView() = default;
  virtual void add(const DumpFile& dump) = 0;
  // With --since: called once after the last add() and before finish(). `comparison` lives until
  // finish() returns. A view that cannot show it ignores it.
  virtual void addComparison(const SnapshotComparison& comparison) { (void)comparison; }
  virtual void finish() = 0;
  // False for a view that shows the comparison only, which then gets no add() at all.
  virtual bool showsDumps() const { return true; }
  // False when something the view was to write could not be written (a .bin file).
  virtual bool succeeded() const { return true; }
};

}  // namespace TAV
