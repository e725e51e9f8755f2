/*
 * Builds the --html page from a list of PageSection objects. Each add() and addComparison() is
 * passed on to every section in list order. finish() writes to the OutputSink, in order, the page
 * head with its policy and inline style, then each section's HTML, then the inline script. Only
 * one section's HTML is held as text at a time.
 */
#include "report/html_view.h"

#include "report/html_page_assets.h"  // generated: the page's style and script with their hashes
#include "report/page_sections.h"

#ifndef EDID_REPORT_VERSION
#error "the build defines EDID_REPORT_VERSION"
#endif

namespace TAV {

// base-uri and form-action are not covered by default-src, so they are set to 'none' on their own:
// no <base> can redirect relative URLs and no form can submit.
std::string pageContentSecurityPolicy() {
  // default-src 'none' covers every fetch (images, fonts, frames, connections); the two hashes let
  // only the page's own style and script run.
  return std::string("default-src 'none'; style-src '") + std::string(kPageStyleHash) +
         "'; script-src '" + std::string(kPageScriptHash) +
         "'; base-uri 'none'; form-action 'none'";
}

HtmlView::HtmlView(OutputSink& out) : HtmlView(out, fleetPageSections()) {}

HtmlView::HtmlView(OutputSink& out, std::vector<std::unique_ptr<PageSection>> sections)
    : out_(out), sections_(std::move(sections)) {}

void HtmlView::add(const DumpFile& dump) {
  ++dumps_;
  for (const auto& section : sections_) section->add(dump);
}

void HtmlView::addComparison(const SnapshotComparison& comparison) {
  for (const auto& section : sections_) section->addComparison(comparison);
}

void HtmlView::finish() {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
      pageContentSecurityPolicy() +
      "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"generator\" content=\"edid-report " EDID_REPORT_VERSION
      "\">\n"
      "<title>Monitors of the fleet</title>\n<style>";
  page += kPageStyle;
  // dumps_ counts add() calls: 1 gives "1 dump read by edid-report ...", while 0 or 3 give "0
  // dumps" or "3 dumps".
  page += "</style>\n</head>\n<body>\n<header><h1>Monitors of the fleet</h1><p>" +
          std::to_string(dumps_) + (dumps_ == 1 ? " dump" : " dumps") +
          " read by edid-report " EDID_REPORT_VERSION "</p></header>\n<main>\n";
  out_.write(page);
  for (const auto& section : sections_) {
    // The one string is cleared and reused for each section, so each section reaches out_ as its
    // own write.
    page.clear();
    section->write(page);
    out_.write(page);
  }
  page = "</main>\n<script>";
  page += kPageScript;
  page += "</script>\n</body>\n</html>\n";
  out_.write(page);
}

}  // namespace TAV
