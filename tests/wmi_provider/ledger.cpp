/*
 * Keeps the one process-wide record that the provider's objects and entry points write into, and
 * runs the report at unload. Ledger::get hands out a function-local static. Each Tracked object
 * adds its own pointer to the ledger when it is built, so anyObjectHeld and writeReport can later
 * read every object's reference count. enter counts each step's calls and checks them against the
 * scenario's planned failures. The scenario is loaded on first use. Small UTF-8/UTF-16 and
 * case-insensitive name helpers sit alongside.
 */
#include "tests/wmi_provider/ledger.h"

#include <cstdio>
#include <cstdlib>

namespace wmiprov {

Ledger& Ledger::get() {
  static Ledger instance;
  return instance;
}

const Scenario& Ledger::scenario() {
  // loaded_ is set before the file is read, so an absent or unreadable scenario is tried only
  // once. A bad file leaves scenario_ empty, and then enter never fails anything.
  if (!loaded_) {
    loaded_ = true;
    if (const char* path = std::getenv("EDID_DUMP_WMI_SCENARIO")) {
      std::string error;
      if (!loadScenarioFile(path, scenario_, error)) breach("scenario file: " + error);
    }
  }
  return scenario_;
}

std::optional<HRESULT> Ledger::enter(const std::string& step, int instance, int block) {
  // The count goes up before matching, so calls are 1-based. A failure with call=3 fires only on
  // the third call of its step, and call=0 matches every call. The first matching failure in
  // scenario order wins.
  const int call = ++calls_[step];
  for (const Failure& failure : scenario().failures) {
    if (failure.step != step) continue;
    if (failure.call != 0 && failure.call != call) continue;
    // Instance 0 in a failure matches any instance. Also, failure instance=2 never matches
    // enter("CreateInstance"), which passes the default instance 0.
    if (failure.instance != 0 && failure.instance != instance) continue;
    if (failure.block >= 0 && failure.block != block) continue;
    note("planned failure of " + step + " call " + std::to_string(call));
    return static_cast<HRESULT>(failure.status);
  }
  return std::nullopt;
}

void Ledger::breach(const std::string& text) {
  breaches_.push_back(text);
  event("breach " + text);
}

void Ledger::note(const std::string& text) { notes_.push_back(text); }

void Ledger::event(const std::string& text) {
  events_.push_back(text);
  // Straight to the handle, unbuffered, so that the line is in place before the caller's next
  // call is logged.
  const std::string line = "wmiprov: " + text + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

bool Ledger::anyObjectHeld() const {
  for (const Tracked* object : objects_) {
    // Released objects stay in objects_ with a count of 0, so only objects still referenced count
    // as held.
    if (object->references() > 0) return true;
  }
  return false;
}

void Ledger::writeReport() {
  // The file is opened in append mode, so without this guard a second call would write a second
  // copy.
  if (written_) return;
  written_ = true;
  for (const Tracked* object : objects_) {
    // These breaches are recorded before the file is written, so they appear both as events and as
    // breaches.
    if (object->references() > 0) {
      breach(object->id() + " still referenced at unload (" + std::to_string(object->references()) +
             ")");
    }
  }
  const char* path = std::getenv("EDID_DUMP_WMI_REPORT");
  if (path == nullptr) return;
  std::FILE* out = std::fopen(path, "ab");
  if (out == nullptr) return;
  // calls_ is a std::map, so steps print in sorted name order; only events keep the order of
  // arrival.
  for (const auto& [step, count] : calls_) std::fprintf(out, "call %s %d\n", step.c_str(), count);
  for (const auto& text : notes_) std::fprintf(out, "note %s\n", text.c_str());
  for (const auto& text : events_) std::fprintf(out, "event %s\n", text.c_str());
  for (const auto& text : breaches_) std::fprintf(out, "breach %s\n", text.c_str());
  std::fclose(out);
}

Tracked::Tracked(const char* kind, bool marked) : marked_(marked) {
  static std::map<std::string, int> serials;
  // Serials are counted per kind across the process: the first factory is factory#1 and the second
  // is factory#2.
  id_ = std::string(kind) + "#" + std::to_string(++serials[kind]);
  Ledger::get().track(this);
  if (marked_) Ledger::get().event("hold " + id_);
}

ULONG Tracked::addRef() {
  // AddRef on a released object is a breach, and the object is not revived.
  if (!usable("AddRef")) return 0;
  return static_cast<ULONG>(++references_);
}

ULONG Tracked::release() {
  // An extra Release is recorded and leaves the count at 0 rather than going negative.
  if (references_ <= 0) {
    Ledger::get().breach("Release of " + id_ + " beyond its last reference");
    return 0;
  }
  if (--references_ == 0 && marked_) Ledger::get().event("drop " + id_);
  return static_cast<ULONG>(references_);
}

bool Tracked::usable(const char* method) const {
  if (references_ > 0) return true;
  Ledger::get().breach(std::string(method) + " on released " + id_);
  return false;
}

std::string narrow(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size counts the terminating NUL, so 1 means an empty string, and 0 is a conversion
  // failure. For L"ab", size is 3, and pop_back drops the NUL to leave "ab".
  if (size <= 1) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();
  return out;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The length is passed explicitly, so no terminator is counted and none needs removing.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded; every other byte must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace wmiprov
