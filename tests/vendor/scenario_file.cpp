#include "tests/vendor/scenario_file.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace standin::vendor {

namespace {

using Fields = std::map<std::string, std::string>;

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Numbers in decimal, or hexadecimal with 0x; negative ones with a minus sign.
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

class Parser {
 public:
  Parser(std::string folder, Scenario& scenario) : folder_(std::move(folder)), s_(scenario) {}

  // Applies one line; false with `error` set when it is malformed.
  bool line(const std::string& kind, const Fields& fields, std::string& error) {
    error_ = &error;
    fields_ = &fields;
    if (kind == "adl.adapter") {
      AdlAdapter adapter;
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
      if (s_.adl.adapters.empty()) return fail("adl.display before any adl.adapter");
      AdlDisplay display;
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
      long long id = 0, output = 0, outputOnly = 0;
      if (!required("id", id) || !optionalNumber("output", output) ||
          !optionalNumber("outputOnly", outputOnly) || !edid(display.edid)) {
        return false;
      }
      display.displayId = static_cast<std::uint32_t>(id);
      display.outputId = static_cast<std::uint32_t>(output);
      display.edidByDisplayIdFails = outputOnly != 0;
      if (auto it = fields.find("name"); it != fields.end()) {
        display.name = it->second;
      } else {
        display.nameFails = true;
      }
      s_.nv.gpus.back().displays.push_back(display);
      return true;
    }
    if (kind == "fail") {
      long long call = 0, status = -1;
      auto entry = fields.find("entry");
      if (entry == fields.end()) return fail("fail needs entry=");
      if (!optionalNumber("call", call) || !optionalNumber("status", status)) return false;
      s_.failures[entry->second][static_cast<int>(call)] = static_cast<std::int32_t>(status);
      return true;
    }
    return fail("unknown line kind '" + kind + "'");
  }

 private:
  bool fail(const std::string& what) {
    *error_ = what;
    return false;
  }
  bool required(const std::string& key, long long& out) {
    auto it = fields_->find(key);
    if (it == fields_->end()) return fail(key + "= is missing");
    if (!number(it->second, out)) return fail(key + "= is not a number");
    return true;
  }
  bool integer(const std::string& key, std::int32_t& out) {
    long long value = 0;
    if (!required(key, value)) return false;
    out = static_cast<std::int32_t>(value);
    return true;
  }
  bool optionalNumber(const std::string& key, long long& out) {
    if (fields_->count(key) == 0) return true;
    return required(key, out);
  }
  bool text(const std::string& key, std::string& out) {
    if (auto it = fields_->find(key); it != fields_->end()) out = it->second;
    return true;
  }
  // edid=FILE (relative to the scenario's folder) or hex=PAIRS; neither leaves the EDID empty.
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

}  // namespace standin::vendor
