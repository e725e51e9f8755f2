#include "tests/wmi_provider/provider_scenario.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace wmiprov {

namespace {

using Fields = std::map<std::string, std::string>;

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Decimal, or hexadecimal with 0x (HRESULTs such as 0x80041001 wrap to their negative value).
bool number(const std::string& text, long long& out) {
  if (text.empty()) return false;
  std::size_t used = 0;
  try {
    out = std::stoll(text, &used, 0);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

bool hexBytes(const std::string& text, Bytes& out) {
  if (text.size() % 2 != 0) return false;
  Bytes bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    long long value = 0;
    if (!number("0x" + text.substr(i, 2), value)) return false;
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  out = std::move(bytes);
  return true;
}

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
    return fail("unknown line kind '" + kind + "'");
  }

 private:
  bool fail(const std::string& what) {
    *error_ = what;
    return false;
  }
  bool optionalWide(const std::string& key, long long& out) {
    auto it = fields_->find(key);
    if (it == fields_->end()) return true;
    return number(it->second, out) || fail(key + "= is not a number");
  }
  bool optional(const std::string& key, int& out) {
    long long value = out;
    if (!optionalWide(key, value)) return false;
    out = static_cast<int>(value);
    return true;
  }
  // edid=FILE (relative to the scenario's folder) or hex=PAIRS; neither: an instance whose
  // block 0 already fails.
  bool edid(Bytes& out) {
    if (auto it = fields_->find("hex"); it != fields_->end()) {
      return hexBytes(it->second, out) || fail("hex= is not an even number of hex digits");
    }
    auto it = fields_->find("edid");
    if (it == fields_->end()) return true;
    std::string path = it->second;
    const bool absolute =
        !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
    if (!absolute && !folder_.empty()) path = folder_ + "/" + path;
    std::string data;
    if (!readFile(path, data)) return fail("cannot read EDID file " + path);
    out.assign(data.begin(), data.end());
    return true;
  }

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
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind) || kind[0] == '#') continue;
    Fields fields;
    std::string word;
    while (words >> word) {
      const std::size_t equals = word.find('=');
      if (equals == std::string::npos) {
        error = "line " + std::to_string(number) + ": '" + word + "' is not key=value";
        return false;
      }
      fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    std::string what;
    if (!parser.line(kind, fields, what)) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    }
  }
  out = std::move(scenario);
  return true;
}

bool loadScenarioFile(const std::string& path, Scenario& out, std::string& error) {
  std::string text;
  if (!readFile(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  const std::size_t slash = path.find_last_of("/\\");
  return parseScenario(text, slash == std::string::npos ? std::string() : path.substr(0, slash),
                       out, error);
}

}  // namespace wmiprov
