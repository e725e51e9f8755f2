/*
 * Builds the fleet page's sections. Each is a PageSection that is fed every dump through add and,
 * with --since, the comparison through addComparison, then emits its HTML through write. Each
 * section keeps its own state: counts and sets for the summary, a map of models for the drawings,
 * and already rendered rows for the tables, so write only assembles what add gathered. The
 * monitors table reuses the flat field table of monitor_fields, and its manufacturerName field
 * also names the makers in the summary and the models. fleetPageSections hands out a fresh set of
 * sections in a fixed order.
 */
#include "report/page_sections.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "report/bin_view.h"
#include "report/change_fields.h"
#include "report/html_text.h"
#include "report/identity_text.h"
#include "report/monitor_fields.h"

namespace TAV {

namespace {

// What tells one model from another.
struct ModelKey {
  std::string manufacturer;
  std::uint16_t productCode = 0;
  std::optional<std::string> name;
  std::optional<std::pair<int, int>> imageSizeCm;

  // Compared as a tuple, so records with the same manufacturer, product code, name and image size
  // count as one model; std::optional sorts an absent name or size before any present one.
  auto tied() const { return std::tie(manufacturer, productCode, name, imageSizeCm); }
  bool operator<(const ModelKey& other) const { return tied() < other.tied(); }
};

ModelKey modelKeyOf(const EdidIdentity& identity) {
  return {identity.manufacturer, identity.productCode, identity.name, identity.imageSizeCm};
}

// Lowers only ASCII A to Z by adding 32, so "PC-01" and "pc-01" become one computer; other bytes,
// such as those of UTF-8 letters, pass unchanged.
std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// Count, a space, then the word: plural(1, ...) gives "1 monitor", while 0 and 3 give "0 monitors"
// and "3 monitors".
std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The maker as people name it, when the field table has a name for it; else its code.
std::string makerOf(const DumpFile& dump, const DumpRecord& record) {
  // Found on the first call by searching the field table for manufacturerName; static
  // initialisation runs it once. If no field has that name the maker falls back to the code.
  static const MonitorField* const kName = [] {
    for (const MonitorField& field : monitorFields()) {
      if (field.name == "manufacturerName") return &field;
    }
    return static_cast<const MonitorField*>(nullptr);
  }();
  if (kName != nullptr) {
    std::string scratch;
    // The field may write this local scratch, so the view is copied into the returned string
    // before scratch goes out of scope.
    const std::string_view name = kName->text(MonitorRow{dump, &record}, scratch);
    if (!name.empty()) return std::string(name);
  }
  // Dereferences the identity: both callers skip records without one before calling.
  return record.identity->manufacturer;
}

class SummarySection final : public PageSection {
 public:
  void add(const DumpFile& dump) override {
    computers_.insert(lowerAscii(dump.computer));  // Windows names ignore case
    // Every dump counts toward computers, even one that is unreadable or lists no monitor;
    // problems counts each dump whose status is not Ok.
    if (dump.status != DumpStatus::Ok) ++problems_;
    // Counts every record, with or without an identity, whereas models and makers below count only
    // records that carry one.
    monitors_ += dump.monitors.size();
    for (const DumpRecord& record : dump.monitors) {
      if (!record.identity) continue;
      models_.insert(modelKeyOf(*record.identity));
      makers_.insert(makerOf(dump, record));  // by name: two codes of one maker are one
    }
  }

  void write(std::string& out) const override {
    out += "<section id=\"summary\">\n<h2>Summary</h2>\n<dl>\n";
    // Each count goes in a dd whose data-count holds the fixed key, kept apart from the visible
    // label.
    const auto item = [&](std::string_view key, std::string_view label, std::size_t count) {
      out += "<div><dt>";
      out += label;
      out += "</dt><dd data-count=\"";
      out += key;
      out += "\">" + std::to_string(count) + "</dd></div>\n";
    };
    item("computers", "Computers", computers_.size());
    item("monitors", "Monitors", monitors_);
    item("models", "Distinct models", models_.size());
    item("makers", "Makers", makers_.size());
    item("problems", "Dumps with problems", problems_);
    out += "</dl>\n</section>\n";
  }

 private:
  // Lowered names, so its size counts computers whose names differ only in ASCII case as one.
  std::set<std::string> computers_;
  std::size_t monitors_ = 0;
  std::set<ModelKey> models_;
  std::set<std::string> makers_;  // names, else codes
  std::size_t problems_ = 0;
};

class ModelsSection final : public PageSection {
 public:
  void add(const DumpFile& dump) override {
    for (const DumpRecord& record : dump.monitors) {
      if (!record.identity) continue;
      // try_emplace default-constructs a Model only for an unseen key; added is false for later
      // monitors of the same model, which only raise its count.
      auto [model, added] = models_.try_emplace(modelKeyOf(*record.identity));
      if (added) {
        // The first monitor of a model speaks for it: they share one EDID but for the serial.
        model->second.maker = makerOf(dump, record);
        model->second.pnpId = pnpId(*record.identity);
        model->second.nativeMode = preferredText(*record.identity);
        const std::optional<double> inches = diagonalInches(*record.identity);
        // A model whose diagonalInches gives no value keeps an empty diagonal.
        if (inches) model->second.diagonal = fixedPoint(*inches, 1) + "\"";
      }
      ++model->second.count;
    }
  }

  void write(std::string& out) const override {
    // One scale for the page: the widest screen drawn at most kWidestPx wide, and never more than
    // kMostPxPerCm. It has two decimals, so that every size it gives is exact in the page.
    constexpr double kWidestPx = 240;
    constexpr double kMostPxPerCm = 4;
    int widestCm = 0;
    int tallestCm = 0;
    for (const auto& [key, model] : models_) {
      if (!key.imageSizeCm) continue;
      widestCm = std::max(widestCm, key.imageSizeCm->first);
      tallestCm = std::max(tallestCm, key.imageSizeCm->second);
    }
    // With the widest screen 70 cm: 240 / 70 = 3.428..., times 100 and floored is 342, so 3.42 px
    // per cm and 70 cm draws 239.40 px. With 53 cm the quotient 4.52 is capped at 4. With no image
    // size at all widestCm stays 0, which also keeps the division from running, and the scale is
    // 4.
    const double scale = widestCm == 0
                             ? kMostPxPerCm
                             : std::min(kMostPxPerCm, std::floor(kWidestPx / widestCm * 100) / 100);
    // Every length on the page goes through px, with two decimals.
    const auto px = [&](int cm) { return fixedPoint(cm * scale, 2); };

    std::vector<std::pair<const ModelKey*, const Model*>> order;
    for (const auto& [key, model] : models_) order.emplace_back(&key, &model);
    // Most monitors first; stable_sort keeps models with equal counts in the map's ModelKey order,
    // so the same input gives the same order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a.second->count > b.second->count;
    });

    out += "<section id=\"models\" data-px-per-cm=\"" + fixedPoint(scale, 2) +
           "\">\n<h2>Models, drawn to scale</h2>\n";
    out += models_.empty() ? "<p>No monitor holds an EDID.</p>\n"
                           : "<p>Each screen's image size, all at one scale.</p>\n";
    out += "<div class=\"models\">\n";
    for (const auto& [key, model] : order) {
      out += "<figure class=\"model\" data-count=\"" + std::to_string(model->count) +
             "\" data-pnp-id=\"" + html(model->pnpId) + "\"";
      if (key->imageSizeCm) {
        const auto [widthCm, heightCm] = *key->imageSizeCm;
        out += " data-width-cm=\"" + std::to_string(widthCm) + "\" data-height-cm=\"" +
               std::to_string(heightCm) + "\">\n";
        // Every picture is as tall as the tallest screen, with the screen on its floor, so that
        // sizes compare side by side.
        out += "<svg viewBox=\"0 0 " + px(widthCm) + " " + px(tallestCm) + "\" width=\"" +
               px(widthCm) + "\" height=\"" + px(tallestCm) + "\" role=\"img\" aria-label=\"" +
               std::to_string(widthCm) + " x " + std::to_string(heightCm) + " cm\">";
        // y is the gap above the screen: with the tallest 40 cm, this one 30 cm and scale 4, the
        // rect starts at 40.00 px and is 120.00 px high in a 160.00 px box.
        out += "<rect class=\"screen\" x=\"0\" y=\"" + px(tallestCm - heightCm) + "\" width=\"" +
               px(widthCm) + "\" height=\"" + px(heightCm) + "\"/></svg>\n";
      } else {
        // No screen to draw; an empty box of the same height keeps the captions in line.
        out += ">\n<svg viewBox=\"0 0 1 " + px(tallestCm) + "\" width=\"1\" height=\"" +
               px(tallestCm) + "\" aria-hidden=\"true\"></svg>\n";
      }
      // Without a name from the EDID the caption shows the PNP ID instead.
      out += "<figcaption><b class=\"maker\">" + html(model->maker) + "</b> <span class=\"name\">" +
             html(key->name ? *key->name : model->pnpId) + "</span><br>";
      // A model without an image size says so instead of giving a diagonal.
      out += key->imageSizeCm ? html(model->diagonal) : std::string("no image size");
      if (!model->nativeMode.empty()) out += " \xC2\xB7 " + model->nativeMode;
      out += "<br><span class=\"count\">" + plural(model->count, "monitor", "monitors") +
             "</span></figcaption>\n</figure>\n";
    }
    out += "</div>\n</section>\n";
  }

 private:
  // Text taken from the first monitor of a model, plus how many monitors share its key.
  struct Model {
    std::string maker;
    std::string pnpId;
    std::string diagonal;
    std::string nativeMode;
    std::size_t count = 0;
  };
  // Ordered by ModelKey, which is the tie order of the drawings.
  std::map<ModelKey, Model> models_;
};

// Text and any value outside the enum end after the switch with "text".
const char* typeName(FieldType type) {
  switch (type) {
    case FieldType::Number:
      return "number";
    case FieldType::Boolean:
      return "boolean";
    case FieldType::Text:
      break;
  }
  return "text";
}

// A column heading that sorts its table when clicked (the script sorts by data-type).
void appendSortableHeading(std::string& out, std::string_view field, FieldType type) {
  // The field name is written twice, as data-field and as the button's label, so the heading reads
  // like the CSV header.
  out += "<th scope=\"col\" data-field=\"";
  out += field;
  out += "\" data-type=\"";
  out += typeName(type);
  out += "\"><button type=\"button\">";
  out += field;
  out += "</button></th>";
}

class MonitorsSection final : public PageSection {
 public:
  void add(const DumpFile& dump) override {
    forEachMonitorRow(dump, [&](const MonitorRow& row) {
      // Counts every row, including the single row of a dump without monitors; the count fills the
      // filter's output.
      ++rows_;
      // A serial shared by several records identifies nothing: the row says so.
      body_ += row.record != nullptr && row.record->serialShared ? "<tr class=\"shared-serial\">"
                                                                 : "<tr>";
      // No </td> or </tr>: HTML ends a cell at the next one, and the page saves a tenth.
      for (const MonitorField& field : monitorFields()) {
        body_ += "<td data-field=\"";
        body_ += field.name;
        body_ += "\">";
        // All fields share scratch_, so each view is appended to body_ before the next field may
        // overwrite it.
        appendHtml(body_, field.text(row, scratch_));
      }
      if (row.record != nullptr && !row.record->edid.empty()) {
        body_ += "<td class=\"edid\"><button type=\"button\" class=\"show-edid\">hex</button>";
        // Both branches push one entry, so edids_ holds exactly one per row and the script finds a
        // row's EDID by its position; binNames_ is asked only for rows with EDID bytes, in row
        // order.
        edids_.push_back(
            {binNames_.next(dump.name, row.record->instanceId), hexString(row.record->edid)});
      } else {
        body_ += "<td class=\"edid\">";
        edids_.push_back(nullptr);
      }
      body_ += "\n";
    });
  }

  void write(std::string& out) const override {
    out += "<section id=\"every-monitor\">\n<h2>Every monitor</h2>\n";
    out +=
        "<p class=\"tools\"><input type=\"search\" id=\"filter\" placeholder=\"Filter\" "
        "aria-label=\"Show only rows containing\" autocomplete=\"off\"> <output id=\"shown\" "
        "for=\"filter\">" +
        plural(rows_, "row", "rows") + "</output></p>\n";
    out +=
        "<div class=\"scroll\" id=\"monitors-box\">\n<table id=\"monitors\" data-sortable>\n"
        "<thead><tr>";
    // Headings come from the same field table, in the order add wrote the cells, so columns and
    // cells line up.
    for (const MonitorField& field : monitorFields()) {
      appendSortableHeading(out, field.name, field.type);
    }
    out += "<th scope=\"col\" class=\"edid\">EDID</th></tr></thead>\n<tbody>\n";
    out += body_;
    out += "</tbody>\n</table>\n</div>\n";
    // The rows' EDIDs in row order, for the script: [".bin name", "hex"], or null.
    out += "<script type=\"application/json\" id=\"edid-data\">" + scriptData(edids_) +
           "</script>\n</section>\n";
  }

 private:
  std::string body_;
  // Reused by every field of every row; a view into it is only good until the next field is asked
  // for.
  std::string scratch_;
  std::size_t rows_ = 0;
  // A JSON array built alongside body_, one element per row.
  nlohmann::json edids_ = nlohmann::json::array();
  BinNames binNames_;
};

class ProblemsSection final : public PageSection {
 public:
  void add(const DumpFile& dump) override {
    // Dumps with status Ok leave the section untouched.
    if (dump.status == DumpStatus::Ok) return;
    ++count_;
    rows_ += "<tr><td data-field=\"file\">" + html(dump.name) + "</td><td data-field=\"status\">" +
             statusName(dump.status) + "</td><td data-field=\"error\">" + html(dump.error) +
             "</td></tr>\n";
  }

  void write(std::string& out) const override {
    out += "<section id=\"problems\">\n<h2>Problems</h2>\n";
    // With no problem dump the section is one sentence and no table.
    if (count_ == 0) {
      out += "<p>None: every dump was read and lists its monitors.</p>\n</section>\n";
      return;
    }
    out += "<p>" + plural(count_, "dump is", "dumps are") + " not ok.</p>\n";
    out += "<div class=\"scroll\">\n<table data-sortable>\n<thead><tr>";
    for (const std::string_view field : {"file", "status", "error"}) {
      appendSortableHeading(out, field, FieldType::Text);
    }
    out += "</tr></thead>\n<tbody>\n";
    out += rows_;
    out += "</tbody>\n</table>\n</div>\n</section>\n";
  }

 private:
  std::size_t count_ = 0;
  std::string rows_;
};

// With --since only: each change as a row of the fields JSON gives it, then the computers with a
// dump on one side only and the count of monitors unchanged.
class ChangesSection final : public PageSection {
 public:
  // Dumps are ignored: everything this section shows comes from the comparison.
  void add(const DumpFile&) override {}

  void addComparison(const SnapshotComparison& comparison) override {
    // Only this makes write emit the section; when no comparison arrives the page has no changes
    // section.
    shown_ = true;
    count_ = comparison.changes.size();
    unchanged_ = comparison.unchanged;
    std::string scratch;
    for (const MonitorChange& change : comparison.changes) {
      rows_ += "<tr>";
      // Cells follow changeFields in order, the same order write uses for the headings.
      for (const ChangeField& field : changeFields()) {
        rows_ += "<td data-field=\"";
        rows_ += field.name;
        rows_ += "\">";
        appendHtml(rows_, field.text(change, scratch));
      }
      rows_ += "</tr>\n";  // else the line break would be the last cell's text
    }
    only_ += computerList("computers-only-before", "Computers with a dump only before",
                          comparison.computersOnlyBefore);
    only_ += computerList("computers-only-now", "Computers with a dump only now",
                          comparison.computersOnlyNow);
  }

  void write(std::string& out) const override {
    if (!shown_) return;
    out += "<section id=\"since\">\n<h2>Changes since the earlier dumps</h2>\n";
    out += "<p>" + plural(count_, "change", "changes") + "; <span data-count=\"unchanged\">" +
           plural(unchanged_, "monitor", "monitors") + "</span> unchanged.</p>\n";
    out += "<div class=\"scroll\">\n<table id=\"changes\" data-sortable>\n<thead><tr>";
    for (const ChangeField& field : changeFields()) {
      appendSortableHeading(out, field.name, field.type);
    }
    out += "</tr></thead>\n<tbody>\n";
    out += rows_;
    out += "</tbody>\n</table>\n</div>\n";
    out += only_;
    out += "</section>\n";
  }

 private:
  static std::string computerList(std::string_view id, std::string_view heading,
                                  const std::vector<std::string>& computers) {
    // An empty list yields neither a heading nor a list.
    if (computers.empty()) return {};
    std::string out = "<h3>";
    out += heading;
    out += "</h3>\n<ul id=\"";
    out += id;
    out += "\">";
    for (const std::string& computer : computers) out += "<li>" + html(computer) + "</li>";
    out += "</ul>\n";
    return out;
  }

  bool shown_ = false;
  std::size_t count_ = 0;
  std::size_t unchanged_ = 0;
  std::string rows_;
  std::string only_;
};

// With --since only: the keys held by several records in either snapshot, as JSON's sharedSerials.
class SharedSerialsSection final : public PageSection {
 public:
  void add(const DumpFile&) override {}

  void addComparison(const SnapshotComparison& comparison) override {
    // Set even when no serial is shared, so after a comparison the section always appears, saying
    // none.
    shown_ = true;
    count_ = comparison.sharedSerials.size();
    std::string scratch;
    for (const SharedSerial& shared : comparison.sharedSerials) {
      rows_ += "<tr>";
      for (const SharedSerialField& field : sharedSerialFields()) {
        rows_ += "<td data-field=\"";
        rows_ += field.name;
        rows_ += "\">";
        appendHtml(rows_, field.text(shared, scratch));
      }
      rows_ += "</tr>\n";
    }
  }

  void write(std::string& out) const override {
    if (!shown_) return;
    out += "<section id=\"shared-serials\">\n<h2>Shared serials</h2>\n";
    if (count_ == 0) {
      out += "<p>None: no serial is held by more than one monitor.</p>\n</section>\n";
      return;
    }
    out += "<p>" + plural(count_, "serial is", "serials are") +
           " held by several monitors and identify none of them.</p>\n";
    out += "<div class=\"scroll\">\n<table data-sortable>\n<thead><tr>";
    for (const SharedSerialField& field : sharedSerialFields()) {
      appendSortableHeading(out, field.name, field.type);
    }
    out += "</tr></thead>\n<tbody>\n";
    out += rows_;
    out += "</tbody>\n</table>\n</div>\n</section>\n";
  }

 private:
  bool shown_ = false;
  std::size_t count_ = 0;
  std::string rows_;
};

}  // namespace

// Each call makes new, empty sections, since each one accumulates what add gives it; the vector
// holds them in this order.
std::vector<std::unique_ptr<PageSection>> fleetPageSections() {
  std::vector<std::unique_ptr<PageSection>> sections;
  sections.push_back(std::make_unique<SummarySection>());
  sections.push_back(std::make_unique<ModelsSection>());
  sections.push_back(std::make_unique<MonitorsSection>());
  sections.push_back(std::make_unique<ChangesSection>());
  sections.push_back(std::make_unique<SharedSerialsSection>());
  sections.push_back(std::make_unique<ProblemsSection>());
  return sections;
}

}  // namespace TAV
