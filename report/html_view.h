// The --html output: the fleet on one self-contained page. It loads nothing (style and script are
// inline, pictures are inline SVG), and its Content-Security-Policy allows nothing else, so it
// works opened from a file with no network and a hostile dump can run nothing in it.
//
// The page is a list of sections (report/page_sections.h). Each sees every dump as it is read and
// keeps what it will show; at the end the page writes its head, then each section in order, then
// its script. A new section is a PageSection and a line in the list: the script sorts any table
// marked data-sortable, so a section's table needs no script of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/output_sink.h"
#include "report/report_view.h"

namespace TAV {

class PageSection {
 public:
  virtual ~PageSection() = default;
  virtual void add(const DumpFile& dump) = 0;
  // With --since, once after the last add(); a section that does not show the comparison ignores
  // it.
  virtual void addComparison(const SnapshotComparison& comparison) { (void)comparison; }
  // Appends the section's HTML (a <section id="..."> with its heading) to `html`.
  virtual void write(std::string& html) const = 0;
};

class HtmlView final : public ReportView {
 public:
  // The page with the standard sections (fleetPageSections()).
  explicit HtmlView(OutputSink& out);
  HtmlView(OutputSink& out, std::vector<std::unique_ptr<PageSection>> sections);
  void add(const DumpFile& dump) override;
  void addComparison(const SnapshotComparison& comparison) override;
  void finish() override;

 private:
  OutputSink& out_;
  std::vector<std::unique_ptr<PageSection>> sections_;
  int dumps_ = 0;
};

// The page's Content-Security-Policy: nothing from anywhere, only the page's own style and script
// by their hashes.
std::string pageContentSecurityPolicy();

}  // namespace TAV
