/*
 * Counts calls per function name and consults planned failures. enter raises the count, files a
 * non-empty subject under the new call number, always replaces the latest subject, then checks the
 * plan.
 */
#include "platform/standin/failures.h"

#include <utility>

namespace standin {

void Failures::failCall(const std::string& function, int nth, std::int64_t code) {
  planned_[function][nth] = code;
}

std::optional<std::int64_t> Failures::enter(const std::string& function, CallSubject subject) {
  const int call = ++calls_[function];
  // latest_ is replaced even by an empty subject, so a call about no device clears what
  // GetLastError will report.
  if (!subject.path.empty()) subjects_[function][call] = subject;
  latest_ = std::move(subject);
  auto plan = planned_.find(function);
  if (plan == planned_.end()) return std::nullopt;
  // A plan under 0 wins over any numbered one. For example, plans {0: 5, 2: 7} make call 2 fail
  // with 5.
  if (auto every = plan->second.find(0); every != plan->second.end()) return every->second;
  if (auto one = plan->second.find(call); one != plan->second.end()) return one->second;
  return std::nullopt;
}

CallSubject Failures::subjectOf(const std::string& function, int nth) const {
  auto calls = subjects_.find(function);
  if (calls == subjects_.end()) return {};
  auto one = calls->second.find(nth);
  return one != calls->second.end() ? one->second : CallSubject{};
}

int Failures::calls(const std::string& function) const {
  auto it = calls_.find(function);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace standin
