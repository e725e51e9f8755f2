/*
 * Builds snapshots from dumps as they arrive and compares two of them. Snapshot::add records a
 * Computer for each computer's first counting dump and one Monitor per record, holding its
 * identity, key and an EDID digest. It also counts in keys_ how many records hold each key and
 * which monitor held it first. compareSnapshots runs SnapshotMatcher's steps in a fixed order:
 * matchByKey, then matchByPlace over what is left, then judge, which reads partnerOfNow and
 * beforeMatched to classify each monitor. Shared serials and key matches read the keys_ counts, so
 * every dump must be added before either is asked for.
 */
#include "report/snapshot_compare.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <tuple>

namespace TAV {

namespace {

// Only these two statuses mean the dump holds a full list of monitors; any other dump keeps a
// header but adds no computer or monitor.
bool counts(DumpStatus status) {
  return status == DumpStatus::Ok || status == DumpStatus::NoDisplaysFound;
}

// Case-blind first, so that "pc2" sorts beside "PC1"; then as written, so the order is total.
bool computerBefore(const std::string& a, const std::string& b) {
  const std::string fa = foldedComputerName(a);
  const std::string fb = foldedComputerName(b);
  // When both names fold alike, as "PC1" and "pc1" do, byte order decides, and "PC1" comes first
  // because upper-case letters have the lower codes.
  return fa != fb ? fa < fb : a < b;
}

bool keyBefore(const MonitorKey& a, const MonitorKey& b) {
  // std::optional compares an absent value before any present one, so a key without a serial
  // number sorts ahead of one with a serial number.
  return std::tie(a.manufacturer, a.productCode, a.serialNumber, a.serialText) <
         std::tie(b.manufacturer, b.productCode, b.serialNumber, b.serialText);
}

}  // namespace

std::uint64_t digestOf(std::string_view bytes) {
  // Eight bytes a step, then a final mix (MurmurHash3's): byte by byte it was a tenth of a run.
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  // The length enters the seed, so inputs of different lengths start from different states.
  std::uint64_t hash = 0xCBF29CE484222325ull ^ bytes.size();
  std::size_t at = 0;
  // `at + 8 <= size` keeps every memcpy inside the input: 13 bytes take one word step over bytes 0
  // to 7, then five single-byte steps. The word's value follows the machine's byte order.
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    hash = std::rotl(hash ^ (word * kMultiplier), 29) * 0xBF58476D1CE4E5B9ull;
  }
  for (; at < bytes.size(); ++at) {
    hash = (hash ^ static_cast<std::uint8_t>(bytes[at])) * 0x100000001B3ull;
  }
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return hash ^ (hash >> 33);
}

std::string foldedComputerName(std::string_view computer) {
  std::string folded(computer);
  // Only ASCII A to Z change; bytes of UTF-8 multibyte sequences fail both tests and stay as they
  // are.
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::size_t MonitorKeyHash::operator()(const MonitorKey& key) const noexcept {
  std::size_t hash = std::hash<std::string>{}(key.manufacturer);
  const auto mix = [&](std::size_t value) {
    hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  };
  mix(key.productCode);
  // An absent serial mixes in 0 or 1, which a present serial can also produce; that only makes
  // keys collide in a bucket, because lookups still compare every field with operator==.
  mix(key.serialNumber ? *key.serialNumber : 0);
  mix(key.serialText ? std::hash<std::string>{}(*key.serialText) : 1);
  return hash;
}

std::optional<MonitorKey> monitorKey(const DumpRecord& record) {
  if (!record.identity) return std::nullopt;
  const EdidIdentity& identity = *record.identity;
  MonitorKey key{identity.manufacturer, identity.productCode, identity.serialNumber,
                 identity.serialText};
  // The empty text is dropped before the check, so a record whose only serial is "" gets no key
  // and can be matched by place only.
  if (key.serialText && key.serialText->empty()) key.serialText.reset();
  if (!key.serialNumber && !key.serialText) return std::nullopt;
  return key;
}

std::optional<std::string> Snapshot::add(const DumpFile& dump) {
  // Every dump gets a header, failed and repeated ones included, so dumps() lists them all.
  dumps_.push_back(DumpHeader{dump.name, dump.computer, dump.status, dump.error, false});
  if (!counts(dump.status)) return std::nullopt;
  std::string folded = foldedComputerName(dump.computer);
  // A computer seen before is not inserted, and `found` then points at its first entry. For
  // example, "PC1" then "pc1": the second is marked ignored, and add returns the first one's file.
  const auto [found, inserted] =
      computerIndex_.try_emplace(folded, static_cast<std::uint32_t>(computers_.size()));
  if (!inserted) {
    dumps_.back().ignored = true;
    return dumps_[computers_[found->second].dump].file;
  }
  // dumps_.size() - 1 is the header pushed above; found->second equals this new computers_ slot,
  // which the monitors below use.
  computers_.push_back(Computer{dump.computer, std::move(folded), dumps_.size() - 1});
  for (const DumpRecord& record : dump.monitors) {
    Monitor monitor;
    monitor.computer = found->second;
    monitor.instanceId = record.instanceId;
    if (record.identity) {
      const EdidIdentity& identity = *record.identity;
      monitor.identity =
          MonitorIdentityFields{identity.manufacturer, identity.productCode, identity.serialNumber,
                                identity.serialText, identity.name};
    }
    monitor.key = monitorKey(record);
    // The digest, not the EDID: enough to tell an override from the EDID it replaces.
    monitor.edidDigest = digestOf(
        std::string_view(reinterpret_cast<const char*>(record.edid.data()), record.edid.size()));
    monitor.edidSize = record.edid.size();
    if (monitor.key) {
      // firstMonitor is set only when the key is first seen; monitors_.size() is the index this
      // monitor is about to take. Later records only raise the count, so when records is 1,
      // firstMonitor is the sole holder, which matchByKey relies on.
      KeyUse& use = keys_.try_emplace(*monitor.key, KeyUse{0, monitors_.size()}).first->second;
      ++use.records;
    }
    monitors_.push_back(std::move(monitor));
  }
  return std::nullopt;
}

bool Snapshot::serialShared(const DumpRecord& record) const {
  const std::optional<MonitorKey> key = monitorKey(record);
  if (!key) return false;
  const auto found = keys_.find(*key);
  return found != keys_.end() && found->second.records >= 2;
}

std::vector<SharedSerial> Snapshot::sharedSerials(const char* snapshotName) const {
  // Maps a key to its slot in `shared`; `computers` runs parallel to `shared` and holds computer
  // indexes.
  std::unordered_map<MonitorKey, std::size_t, MonitorKeyHash> index;  // -> shared
  std::vector<SharedSerial> shared;
  std::vector<std::vector<std::uint32_t>> computers;
  for (const Monitor& monitor : monitors_) {
    // at() finds every key here, because add inserted each keyed monitor's key.
    if (!monitor.key || keys_.at(*monitor.key).records < 2) continue;
    const auto [found, inserted] = index.try_emplace(*monitor.key, shared.size());
    if (inserted) {
      shared.push_back(SharedSerial{snapshotName, *monitor.key, {}, 0});
      computers.emplace_back();
    }
    ++shared[found->second].records;
    std::vector<std::uint32_t>& on = computers[found->second];
    // Two records with one key on the same computer count two records but list the computer once.
    if (std::find(on.begin(), on.end(), monitor.computer) == on.end()) {
      on.push_back(monitor.computer);
    }
  }
  for (std::size_t i = 0; i < shared.size(); ++i) {
    for (const std::uint32_t computer : computers[i]) {
      shared[i].computers.push_back(computers_[computer].name);
    }
    std::sort(shared[i].computers.begin(), shared[i].computers.end(), computerBefore);
  }
  // Keys in `shared` are distinct, so this order is total even though std::sort is not stable.
  std::sort(shared.begin(), shared.end(),
            [](const SharedSerial& a, const SharedSerial& b) { return keyBefore(a.key, b.key); });
  return shared;
}

const char* changeName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Moved:
      return "moved";
    case ChangeKind::Appeared:
      return "appeared";
    case ChangeKind::Gone:
      return "gone";
    case ChangeKind::EdidChanged:
      return "edidChanged";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

// The matching's steps, one small function each, over the two snapshots' private lists.
struct SnapshotMatcher {
  SnapshotMatcher(const Snapshot& before, const Snapshot& now)
      : before(before),
        now(now),
        partnerOfNow(now.monitors_.size(), kNone),
        beforeMatched(before.monitors_.size(), false) {}

  // Marks a now monitor that has no partner yet.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const Snapshot& before;
  const Snapshot& now;
  std::vector<std::size_t> partnerOfNow;  // the before monitor that each now monitor is
  std::vector<bool> beforeMatched;
  SnapshotComparison result;

  // A key that is not shared in either snapshot names one monitor on each side.
  void matchByKey() {
    for (std::size_t i = 0; i < now.monitors_.size(); ++i) {
      const auto& key = now.monitors_[i].key;
      // A key held twice in either snapshot is skipped. For example, two before records and one
      // now record: no key match, but the now monitor can still match by place.
      if (!key || now.keys_.at(*key).records != 1) continue;
      const auto found = before.keys_.find(*key);
      if (found == before.keys_.end() || found->second.records != 1) continue;
      partnerOfNow[i] = found->second.firstMonitor;
      beforeMatched[found->second.firstMonitor] = true;
    }
  }

  static std::string place(const Snapshot& snapshot, const Snapshot::Monitor& monitor) {
    std::string place = snapshot.computers_[monitor.computer].folded;
    place += '\0';  // no computer name holds it, so the pair reads back unambiguously
    place += monitor.instanceId;
    return place;
  }

  // What is left is matched by where it is plugged in, keyed or not, in reading order.
  void matchByPlace() {
    // Filling backwards makes back() of each list the earliest unmatched before monitor there, so
    // the k-th now monitor at a place takes the k-th before one. Before indexes 3 and 7 at place P
    // give the list [7, 3]; the first now monitor at P takes 3, the next takes 7.
    std::unordered_map<std::string, std::vector<std::size_t>> left;
    for (std::size_t j = before.monitors_.size(); j-- > 0;) {
      if (!beforeMatched[j]) left[place(before, before.monitors_[j])].push_back(j);
    }
    for (std::size_t i = 0; i < now.monitors_.size(); ++i) {
      if (partnerOfNow[i] != kNone) continue;
      const auto found = left.find(place(now, now.monitors_[i]));
      // An empty list means every before monitor at that place is already taken.
      if (found == left.end() || found->second.empty()) continue;
      partnerOfNow[i] = found->second.back();
      found->second.pop_back();
      beforeMatched[partnerOfNow[i]] = true;
    }
  }

  MonitorChange change(ChangeKind kind, const Snapshot& snapshot,
                       const Snapshot::Monitor& monitor) const {
    MonitorChange change;
    change.kind = kind;
    change.computer = snapshot.computers_[monitor.computer].name;
    change.instanceId = monitor.instanceId;
    change.identity = monitor.identity;
    return change;
  }

  void judge() {
    for (std::size_t i = 0; i < now.monitors_.size(); ++i) {
      const Snapshot::Monitor& current = now.monitors_[i];
      if (partnerOfNow[i] == kNone) {
        result.changes.push_back(change(ChangeKind::Appeared, now, current));
        continue;
      }
      const Snapshot::Monitor& earlier = before.monitors_[partnerOfNow[i]];
      const Snapshot::Computer& was = before.computers_[earlier.computer];
      // Folded names are compared, so a case-only rename is no move. A moved monitor whose EDID
      // also changed is reported only as moved.
      if (was.folded != now.computers_[current.computer].folded) {
        MonitorChange moved = change(ChangeKind::Moved, now, current);
        moved.previousComputer = was.name;
        moved.previousInstanceId = earlier.instanceId;
        result.changes.push_back(std::move(moved));
      } else if (earlier.edidDigest != current.edidDigest || earlier.edidSize != current.edidSize) {
        MonitorChange changed = change(ChangeKind::EdidChanged, now, current);
        changed.previousInstanceId = earlier.instanceId;
        result.changes.push_back(std::move(changed));
      } else {
        ++result.unchanged;
      }
    }
    for (std::size_t j = 0; j < before.monitors_.size(); ++j) {
      const Snapshot::Monitor& earlier = before.monitors_[j];
      // A computer with no dump now tells nothing of its monitors.
      if (!beforeMatched[j] &&
          now.computerIndex_.contains(before.computers_[earlier.computer].folded)) {
        result.changes.push_back(change(ChangeKind::Gone, before, earlier));
      }
    }
    // Kinds sort in enumerator order; stable_sort keeps insertion order among entries that tie.
    std::stable_sort(result.changes.begin(), result.changes.end(),
                     [](const MonitorChange& a, const MonitorChange& b) {
                       if (a.kind != b.kind) return a.kind < b.kind;
                       if (a.computer != b.computer) return computerBefore(a.computer, b.computer);
                       return a.instanceId < b.instanceId;
                     });
  }

  static std::vector<std::string> onlyIn(const Snapshot& one, const Snapshot& other) {
    std::vector<std::string> names;
    for (const Snapshot::Computer& computer : one.computers_) {
      // If before has PC1 and PC2 and now has only pc1, onlyIn(before, now) yields PC2.
      if (!other.computerIndex_.contains(computer.folded)) names.push_back(computer.name);
    }
    std::sort(names.begin(), names.end(), computerBefore);
    return names;
  }
};

SnapshotComparison compareSnapshots(const Snapshot& before, const Snapshot& now) {
  SnapshotMatcher matcher(before, now);
  matcher.matchByKey();
  matcher.matchByPlace();
  matcher.judge();
  // The result lives in the matcher, so the return needs std::move, or it would be copied.
  SnapshotComparison& result = matcher.result;
  result.sinceDumps = before.dumps();
  result.computersOnlyBefore = SnapshotMatcher::onlyIn(before, now);
  result.computersOnlyNow = SnapshotMatcher::onlyIn(now, before);
  // Each list is sorted on its own; the before entries are appended after the now entries.
  result.sharedSerials = now.sharedSerials("now");
  std::vector<SharedSerial> earlier = before.sharedSerials("before");
  result.sharedSerials.insert(result.sharedSerials.end(), std::make_move_iterator(earlier.begin()),
                              std::make_move_iterator(earlier.end()));
  return std::move(result);
}

}  // namespace TAV
