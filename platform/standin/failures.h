// Failures: the stand-in's call counter and failure injection. Every stand-in function counts its
// calls by name and asks here whether this call is to fail, and with which code (a Win32 error, an
// HRESULT or a vendor status, as the function reports failures).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace standin {

class Failures {
 public:
  // Makes call number `nth` (1-based) of `function` fail with `code`; nth 0 makes every call fail.
  void failCall(const std::string& function, int nth, std::int64_t code);

  // Counts a call of `function` and returns the code it must fail with, if any.
  std::optional<std::int64_t> enter(const std::string& function);

  int calls(const std::string& function) const;
  // Every function called so far with its number of calls, by name.
  const std::map<std::string, int>& counts() const noexcept { return calls_; }

 private:
  std::map<std::string, int> calls_;
  std::map<std::string, std::map<int, std::int64_t>> planned_;
};

}  // namespace standin
