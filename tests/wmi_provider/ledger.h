// What the stand-in WMI provider saw: every call counted by step, the objects it handed out and
// their references, the order in which they came and went, and every breach of the contract its
// callers must keep. Written to the file that EDID_DUMP_WMI_REPORT names when the DLL unloads.
//
// Objects are never deleted, only marked released at their last Release, so that a call on a
// released object is seen and reported instead of reaching freed memory.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/wmi_provider/provider_scenario.h"

namespace wmiprov {

class Tracked;

class Ledger {
 public:
  static Ledger& get();

  // The scenario, read on first use; a scenario file that cannot be read is a breach and leaves
  // a provider with no instance.
  const Scenario& scenario();

  // Counts a call of `step` and returns the status of the failure planned for it, if any.
  // `instance` (1-based) and `block` say which instance and block the call is about (0 / -1:
  // none).
  std::optional<HRESULT> enter(const std::string& step, int instance = 0, int block = -1);

  void breach(const std::string& text);
  void note(const std::string& text);
  // An ordered event, also written at once to standard error as "wmiprov: TEXT" so that it lands
  // in order among Wine's debug lines.
  void event(const std::string& text);

  void track(Tracked* object) { objects_.push_back(object); }
  bool anyObjectHeld() const;
  LONG& locks() { return locks_; }

  // Appends the report (calls, notes, events, breaches), once. Objects still referenced by then
  // are breaches.
  void writeReport();

 private:
  Scenario scenario_;
  bool loaded_ = false;
  std::map<std::string, int> calls_;
  std::vector<std::string> notes_;
  std::vector<std::string> events_;
  std::vector<std::string> breaches_;
  std::vector<Tracked*> objects_;
  LONG locks_ = 0;
  bool written_ = false;
};

// The reference count and identity ("kind#n") of one provider object.
class Tracked {
 public:
  // `marked`: the object's coming and going are events (the objects a caller holds); the class
  // factory, which only the COM runtime holds, is not.
  Tracked(const char* kind, bool marked = true);
  virtual ~Tracked() = default;

  ULONG addRef();
  ULONG release();
  // False, with a breach, when the object was already released: the caller must not go on.
  bool usable(const char* method) const;
  LONG references() const { return references_; }
  const std::string& id() const { return id_; }

 private:
  std::string id_;
  LONG references_ = 1;
  bool marked_;
};

// UTF-16 to UTF-8, for names in logs and comparisons; a null pointer gives "(null)".
std::string narrow(const wchar_t* text);
std::wstring widen(const std::string& text);
// Whether `a` and `b` are equal, ignoring the case of a..z.
bool sameName(const std::string& a, const std::string& b);

}  // namespace wmiprov
