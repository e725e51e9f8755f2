// The sections of the fleet page (report/html_view.h), in page order:
// - summary (<section id="summary">): computers, monitors, distinct models, makers, dumps with
//   problems;
// - models drawn to scale (<section id="models">): a <figure class="model" data-count="N"> per
//   distinct model (maker, product code, name, image size), its screen a <rect class="screen">
//   whose size is the image size in cm times one scale for the whole page (data-px-per-cm);
// - every monitor (<table id="monitors">): the flat fields of report/monitor_fields.h, one
//   <th data-field> per field and one <tr> per row as the CSV has them, each cell the CSV's text
//   without its spreadsheet guard; the rows' EDIDs and .bin names as data for the script;
// - problems (<section id="problems">): each dump that is not ok, with its file and error.
#pragma once

#include <memory>
#include <vector>

#include "report/html_view.h"

namespace TAV {

std::vector<std::unique_ptr<PageSection>> fleetPageSections();

}  // namespace TAV
