/*
 * Keeps one entry per pair of kind and address, holding a description and a release count. Bad
 * releases are kept as finished text lines, and refused handles are kept as a list of keys. The
 * counts and the problems are worked out from the entries each time they are asked for. Entries
 * are never erased.
 */
#include "platform/standin/ledger.h"

#include <algorithm>
#include <sstream>

namespace standin {

const char* resourceName(Resource kind) {
  switch (kind) {
    case Resource::DeviceInfoSet:
      return "device information set";
    case Resource::RegistryKey:
      return "registry key";
    case Resource::ComThread:
      return "COM initialisation";
    case Resource::ComInterface:
      return "COM interface reference";
    case Resource::Bstr:
      return "BSTR";
    case Resource::Variant:
      return "VARIANT";
    case Resource::Module:
      return "module";
    case Resource::KernelObject:
      return "kernel object";
  }
  return "resource";
}

namespace {

std::string describe(Resource kind, const void* handle, const std::string& what) {
  std::ostringstream out;
  out << resourceName(kind) << ' ' << handle;
  if (!what.empty()) out << " (" << what << ')';
  return out.str();
}

}  // namespace

void Ledger::acquire(Resource kind, const void* handle, std::string what) {
  // Acquiring a known key again resets its release count and description, so that address counts
  // once in acquired().
  Entry& entry = entries_[{kind, handle}];
  entry.what = std::move(what);
  entry.releases = 0;
}

bool Ledger::release(Resource kind, const void* handle) {
  auto it = entries_.find({kind, handle});
  if (it == entries_.end()) {
    // The unknown handle is not added to the entries, so it never shows up as a leak.
    badReleases_.push_back("release of unknown " + describe(kind, handle, {}));
    return false;
  }
  // The count goes up even when the release is refused, so a third release adds yet another line.
  if (++it->second.releases > 1) {
    badReleases_.push_back("second release of " + describe(kind, handle, it->second.what));
    return false;
  }
  return true;
}

bool Ledger::isOpen(Resource kind, const void* handle) const {
  auto it = entries_.find({kind, handle});
  return it != entries_.end() && it->second.releases == 0;
}

void Ledger::refuse(Resource kind, const void* handle) {
  // Nothing is recorded for a handle that is unknown or already released. A refusal made twice is
  // listed twice.
  if (isOpen(kind, handle)) refused_.emplace_back(kind, handle);
}

int Ledger::outstanding(Resource kind) const {
  int count = 0;
  // Each bool adds 0 or 1.
  for (const auto& [key, entry] : entries_) count += key.first == kind && entry.releases == 0;
  return count;
}

int Ledger::acquired(Resource kind) const {
  int count = 0;
  for (const auto& [key, entry] : entries_) count += key.first == kind;
  return count;
}

int Ledger::released(Resource kind) const {
  int count = 0;
  // This counts handles released at least once, not release calls.
  for (const auto& [key, entry] : entries_) count += key.first == kind && entry.releases > 0;
  return count;
}

std::vector<std::string> Ledger::problems() const {
  std::vector<std::string> found = badReleases_;
  for (const auto& [key, entry] : entries_) {
    if (entry.releases == 0)
      found.push_back("leaked " + describe(key.first, key.second, entry.what));
  }
  return found;
}

std::vector<std::string> Ledger::refusals() const {
  std::vector<std::string> found;
  for (const auto& key : refused_)
    found.push_back(describe(key.first, key.second, entries_.at(key).what));
  return found;
}

std::vector<std::string> Ledger::problemsBesidesRefused() const {
  std::vector<std::string> found = badReleases_;
  for (const auto& [key, entry] : entries_) {
    // A linear search over the refused keys for each entry.
    const bool refused = std::find(refused_.begin(), refused_.end(), key) != refused_.end();
    if (entry.releases == 0 && !refused) {
      found.push_back("leaked " + describe(key.first, key.second, entry.what));
    } else if (entry.releases > 0 && refused) {
      found.push_back("released after its release had failed: " +
                      describe(key.first, key.second, entry.what));
    }
  }
  return found;
}

}  // namespace standin
