// Failures: the stand-in's call counter and failure injection. Every stand-in function counts its
// calls by name and asks here whether this call is to fail, and with which code (a Win32 error, an
// HRESULT or a vendor status, as the function reports failures). Calls about one monitor device
// also note what they concerned, so that a test can tell which device a failed call could reach.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace standin {

// What one call concerned, as the stand-in saw it at the call: a monitor device's instance ID, or
// the path of the registry key it opened or read (which begins with its device's instance ID),
// followed for a value's read by a backslash and the value's name; empty for a call about no
// single device.
struct CallSubject {
  std::u16string path;
  // The device was reached as a member of a set of the whole monitor class (enumerated by index)
  // rather than of a set made for that one device.
  bool wholeClass = false;
};

class Failures {
 public:
  // Makes call number `nth` (1-based) of `function` fail with `code`; nth 0 makes every call fail.
  void failCall(const std::string& function, int nth, std::int64_t code);

  // Counts a call of `function`, notes what it concerned, and returns the code it must fail
  // with, if any.
  std::optional<std::int64_t> enter(const std::string& function, CallSubject subject = {});

  // What call number `nth` (1-based) of `function` concerned; empty when it concerned no device.
  CallSubject subjectOf(const std::string& function, int nth) const;
  // What the most recent call concerned: GetLastError reads what that call left.
  const CallSubject& latestSubject() const noexcept { return latest_; }

  int calls(const std::string& function) const;
  // Every function called so far with its number of calls, by name.
  const std::map<std::string, int>& counts() const noexcept { return calls_; }

 private:
  std::map<std::string, int> calls_;
  std::map<std::string, std::map<int, std::int64_t>> planned_;
  std::map<std::string, std::map<int, CallSubject>> subjects_;  // only calls with a subject
  CallSubject latest_;
};

}  // namespace standin
