/*
 * Turns scenario text into a Scenario made of instance, fail and content lines, each a set of
 * key=value fields. forEachLine hands each line to Parser::line. The parser fills a local
 * Scenario, which is moved into the caller's only once every line is accepted. So a failed parse
 * leaves the caller's scenario as it was. loadScenarioFile passes the file's folder so that edid=
 * paths resolve relative to the scenario.
 */
#include "tests/wmi_provider/provider_scenario.h"

#include <map>
#include <string>

#include "tests/support/scenario_lines.h"

namespace wmiprov {

namespace {

namespace lines = standin::lines;
using lines::Fields;
using lines::number;

// The kind= values are matched exactly, so "I4" is unknown.
const std::map<std::string, ContentKind> kContentKinds = {
    {"short", ContentKind::Short}, {"long", ContentKind::Long},
    {"empty", ContentKind::Empty}, {"lbound1", ContentKind::LowerBound1},
    {"i4", ContentKind::Int32},    {"null", ContentKind::Null},
    {"bstr", ContentKind::String},
};

class Parser {
 public:
  Parser(std::string folder, Scenario& scenario) : folder_(std::move(folder)), s_(scenario) {}

  bool line(const std::string& kind, const Fields& fields, std::string& error) {
    // The helpers reach the current line and its error through these pointers, which are valid
    // only during this call.
    error_ = &error;
    fields_ = &fields;
    if (kind == "instance") {
      Instance instance;
      auto name = fields.find("name");
      if (name == fields.end()) return fail("instance needs name=");
      instance.name = name->second;
      if (!edid(instance.edid)) return false;
      s_.instances.push_back(std::move(instance));
      return true;
    }
    if (kind == "fail") {
      Failure failure;
      auto step = fields.find("step");
      if (step == fields.end()) return fail("fail needs step=");
      failure.step = step->second;
      long long status = 0x80041001;  // WBEM_E_FAILED
      if (!optional("instance", failure.instance) || !optional("block", failure.block) ||
          !optional("call", failure.call) || !optionalWide("status", status)) {
        return false;
      }
      // The status is read as a long long so that values above INT32_MAX, like the default, fit.
      // It is then cut to 32 bits, where a set top bit makes it negative. status=0 or 1 stays
      // non-negative and is refused.
      failure.status = static_cast<std::int32_t>(status);
      if (failure.status >= 0) return fail("status= must be a failure (negative) HRESULT");
      s_.failures.push_back(failure);
      return true;
    }
    if (kind == "content") {
      Content content;
      auto which = fields.find("kind");
      if (which == fields.end()) return fail("content needs kind=");
      auto known = kContentKinds.find(which->second);
      if (known == kContentKinds.end()) return fail("unknown content kind '" + which->second + "'");
      content.kind = known->second;
      if (!optional("instance", content.instance) || !optional("block", content.block) ||
          !optional("size", content.size)) {
        return false;
      }
      if (content.size < 0) return fail("size= must not be negative");
      s_.contents.push_back(content);
      return true;
    }
    // A single unknown line kind fails the whole scenario.
    return fail("unknown line kind '" + kind + "'");
  }

 private:
  bool fail(const std::string& what) {
    *error_ = what;
    return false;
  }
  bool optionalWide(const std::string& key, long long& out) {
    auto it = fields_->find(key);
    // An absent key succeeds and leaves out untouched, so the field's default stands.
    if (it == fields_->end()) return true;
    return number(it->second, out) || fail(key + "= is not a number");
  }
  bool optional(const std::string& key, int& out) {
    // Seeding with out keeps the existing default when the key is absent.
    long long value = out;
    if (!optionalWide(key, value)) return false;
    out = static_cast<int>(value);
    return true;
  }
  // edid=FILE (relative to the scenario's folder) or hex=PAIRS; neither: an instance whose
  // block 0 already fails.
  bool edid(Bytes& out) { return lines::edidField(*fields_, folder_, out, *error_); }

  std::string folder_;
  Scenario& s_;
  std::string* error_ = nullptr;
  const Fields* fields_ = nullptr;
};

}  // namespace

bool parseScenario(const std::string& text, const std::string& folder, Scenario& out,
                   std::string& error) {
  Scenario scenario;
  Parser parser(folder, scenario);
  const auto apply = [&parser](const std::string& kind, const Fields& fields, std::string& what) {
    return parser.line(kind, fields, what);
  };
  if (!lines::forEachLine(text, apply, error)) return false;
  out = std::move(scenario);
  return true;
}

bool loadScenarioFile(const std::string& path, Scenario& out, std::string& error) {
  std::string text;
  // The error names the path, because the caller turns it into a breach.
  if (!lines::readFile(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  return parseScenario(text, lines::folderOf(path), out, error);
}

}  // namespace wmiprov
