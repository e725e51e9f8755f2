#include "tests/vendor/scenario_file.h"

#include <string>

#include "tests/support/scenario_lines.h"

namespace standin::vendor {

namespace {

using lines::Fields;
using lines::number;

// Holds the scenario under construction and, for the line in hand, pointers to its fields and to
// the error text, so the helper methods need nothing but a key.
class Parser {
 public:
  // `s_` refers to the caller's Scenario, so the parser must not outlive it.
  Parser(std::string folder, Scenario& scenario) : folder_(std::move(folder)), s_(scenario) {}

  // Applies one line; false with `error` set when it is malformed.
  bool line(const std::string& kind, const Fields& fields, std::string& error) {
    // The helpers read through these pointers, so they are set before any helper runs; they point
    // at the caller's objects and hold only for this call.
    error_ = &error;
    fields_ = &fields;
    if (kind == "adl.adapter") {
      AdlAdapter adapter;
      // An adapter line without active= counts as active.
      long long active = 1;
      if (!integer("index", adapter.index) || !text("name", adapter.displayName) ||
          !text("path", adapter.driverPathExt) || !optionalNumber("active", active)) {
        return false;
      }
      adapter.active = active != 0;
      s_.adl.adapters.push_back(adapter);
      return true;
    }
    if (kind == "adl.display") {
      // A display belongs to the last adapter added, so at least one must come first.
      if (s_.adl.adapters.empty()) return fail("adl.display before any adl.adapter");
      AdlDisplay display;
      // Without logicalAdapter= the display's logical adapter index stays -1.
      long long logicalAdapter = -1;
      if (!integer("logical", display.logicalIndex) ||
          !optionalNumber("logicalAdapter", logicalAdapter) || !edid(display.edid)) {
        return false;
      }
      display.logicalAdapterIndex = static_cast<std::int32_t>(logicalAdapter);
      s_.adl.adapters.back().displays.push_back(display);
      return true;
    }
    if (kind == "nv.gpu") {
      s_.nv.gpus.emplace_back();
      return true;
    }
    if (kind == "nv.display") {
      if (s_.nv.gpus.empty()) return fail("nv.display before any nv.gpu");
      NvDisplay display;
      // id= is required; output= and outputOnly= default to 0, and a non-zero outputOnly makes
      // EDID requests by display id fail for this display.
      long long id = 0, output = 0, outputOnly = 0;
      if (!required("id", id) || !optionalNumber("output", output) ||
          !optionalNumber("outputOnly", outputOnly) || !edid(display.edid)) {
        return false;
      }
      display.displayId = static_cast<std::uint32_t>(id);
      display.outputId = static_cast<std::uint32_t>(output);
      display.edidByDisplayIdFails = outputOnly != 0;
      // A display without name= is marked so that its name lookups fail, rather than answering
      // with an empty name.
      if (auto it = fields.find("name"); it != fields.end()) {
        display.name = it->second;
      } else {
        display.nameFails = true;
      }
      s_.nv.gpus.back().displays.push_back(display);
      return true;
    }
    if (kind == "fail") {
      // A call of 0, the default, is stored under key 0, which the library applies to every call
      // of the entry; the status defaults to -1.
      long long call = 0, status = -1;
      auto entry = fields.find("entry");
      if (entry == fields.end()) return fail("fail needs entry=");
      if (!optionalNumber("call", call) || !optionalNumber("status", status)) return false;
      // A later line for the same entry and call replaces the earlier plan.
      s_.failures[entry->second][static_cast<int>(call)] = static_cast<std::int32_t>(status);
      return true;
    }
    // Four kinds share one shape: an entry, an optional call number and an optional delay in
    // milliseconds, which only a late plan uses.
    if (kind == "fault" || kind == "hang" || kind == "late" || kind == "handled") {
      long long call = 0, milliseconds = 0;
      auto entry = fields.find("entry");
      if (entry == fields.end()) return fail(kind + " needs entry=");
      if (!optionalNumber("call", call) || !optionalNumber("ms", milliseconds)) return false;
      Misbehaviour misbehaviour;
      misbehaviour.kind = kind == "fault"  ? Misbehaviour::Kind::Fault
                          : kind == "hang" ? Misbehaviour::Kind::Hang
                          : kind == "late" ? Misbehaviour::Kind::Late
                                           : Misbehaviour::Kind::Handled;
      misbehaviour.milliseconds = static_cast<std::uint32_t>(milliseconds);
      s_.misbehaviours[entry->second][static_cast<int>(call)] = misbehaviour;
      return true;
    }
    return fail("unknown line kind '" + kind + "'");
  }

 private:
  // Always returns false, so a check can end with `return fail(...)`.
  bool fail(const std::string& what) {
    *error_ = what;
    return false;
  }
  bool required(const std::string& key, long long& out) {
    auto it = fields_->find(key);
    if (it == fields_->end()) return fail(key + "= is missing");
    // A key that is present must hold a number; its message names the key, e.g. "id= is not a
    // number".
    if (!number(it->second, out)) return fail(key + "= is not a number");
    return true;
  }
  bool integer(const std::string& key, std::int32_t& out) {
    long long value = 0;
    if (!required(key, value)) return false;
    // The 64-bit value is narrowed to 32 bits as it stands.
    out = static_cast<std::int32_t>(value);
    return true;
  }
  // An absent key leaves `out` at the caller's default and succeeds; a present one must be a
  // number.
  bool optionalNumber(const std::string& key, long long& out) {
    if (fields_->count(key) == 0) return true;
    return required(key, out);
  }
  // Never fails: an absent key keeps the default text.
  bool text(const std::string& key, std::string& out) {
    if (auto it = fields_->find(key); it != fields_->end()) out = it->second;
    return true;
  }
  // edid=FILE (relative to the scenario's folder) or hex=PAIRS; neither leaves the EDID empty.
  bool edid(Bytes& out) { return lines::edidField(*fields_, folder_, out, *error_); }

  std::string folder_;
  Scenario& s_;
  std::string* error_ = nullptr;
  const Fields* fields_ = nullptr;
};

}  // namespace

// `error` may be set by a failing line, but `out` is assigned only once the whole text has parsed.
bool parseScenario(const std::string& text, const std::string& folder, Scenario& out,
                   std::string& error) {
  Scenario scenario;
  Parser parser(folder, scenario);
  const auto apply = [&parser](const std::string& kind, const Fields& fields, std::string& what) {
    return parser.line(kind, fields, what);
  };
  // forEachLine stops at the first line whose handler returns false and reports through `error`.
  if (!lines::forEachLine(text, apply, error)) return false;
  out = std::move(scenario);
  return true;
}

bool loadScenarioFile(const std::string& path, Scenario& out, std::string& error) {
  std::string text;
  if (!lines::readFile(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  // Relative EDID file names in the scenario are resolved from the scenario file's own folder.
  return parseScenario(text, lines::folderOf(path), out, error);
}

}  // namespace standin::vendor
