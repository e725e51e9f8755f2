// Two collections of a fleet's dumps compared: which monitors moved, appeared, left or had their
// EDID changed, and which serials are shared by several records and so identify nothing. Pure:
// dumps in, values out, no I/O. Memory is bounded by the monitors' keys and instance IDs: a
// snapshot keeps no EDID and no document, only a digest of each EDID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/dump_file.h"

namespace TAV {

// A 64-bit digest of an EDID or a file, for telling two readings apart without keeping the first.
// Not for adversaries: a digest that collides only hides a change of bytes.
std::uint64_t digestOf(std::string_view bytes);

// A computer's name as the comparison tells computers apart: ASCII letters folded to lower case,
// as Windows compares computer names (the names collect.cmd gives are NetBIOS names, ASCII).
std::string foldedComputerName(std::string_view computer);

// The identity fields that a change shows and a key is made of, as the EDID gives them.
struct MonitorIdentityFields {
  std::string manufacturer;
  std::uint16_t productCode = 0;
  std::optional<std::uint32_t> serialNumber;
  std::optional<std::string> serialText;
  std::optional<std::string> name;
};

// A monitor's key: its identity with at least one serial. An empty serial text counts as absent,
// so it is held here as absent.
struct MonitorKey {
  std::string manufacturer;
  std::uint16_t productCode = 0;
  std::optional<std::uint32_t> serialNumber;
  std::optional<std::string> serialText;
  bool operator==(const MonitorKey&) const = default;
};

struct MonitorKeyHash {
  std::size_t operator()(const MonitorKey& key) const noexcept;
};

// The key of a record, or none when it has no identity or neither serial.
std::optional<MonitorKey> monitorKey(const DumpRecord& record);

// A dump as the comparison's lists show it: without its monitors.
struct DumpHeader {
  std::string file;
  std::string computer;
  DumpStatus status = DumpStatus::Ok;
  std::string error;
  bool ignored = false;  // a second dump of a computer: only the first counts
};

// A key held by two or more records of one snapshot.
struct SharedSerial {
  const char* snapshot = "now";  // "now" or "before"
  MonitorKey key;
  std::vector<std::string> computers;  // each once, as its first dump names it, in folded order
  std::size_t records = 0;
};

// One snapshot: the dumps of one collection, added in reading order. A dump counts when it was
// read whole and holds a list of monitors ("ok" or "no displays found"); a malformed or unreadable
// dump, or one that failed to load displays, is no dump of its computer. Of two counting dumps of
// one computer only the first counts.
class Snapshot {
 public:
  // Adds `dump`. Returns the file of the computer's first dump when `dump` is a later one, which
  // is then ignored (its header says so); otherwise nothing.
  std::optional<std::string> add(const DumpFile& dump);

  // Every dump added, in order, with its `ignored` mark.
  const std::vector<DumpHeader>& dumps() const noexcept { return dumps_; }

  // Whether the record's key is held by two or more counting records of this snapshot. False for a
  // record without a key.
  bool serialShared(const DumpRecord& record) const;

  // The shared keys, ordered by manufacturer, product code, serial number, serial text.
  std::vector<SharedSerial> sharedSerials(const char* snapshotName) const;

 private:
  friend struct SnapshotMatcher;

  struct Monitor {
    std::uint32_t computer = 0;  // index into computers_
    std::string instanceId;
    std::optional<MonitorIdentityFields> identity;
    std::optional<MonitorKey> key;
    std::uint64_t edidDigest = 0;
    std::size_t edidSize = 0;
  };
  struct Computer {
    std::string name;  // as its counting dump names it
    std::string folded;
    std::size_t dump = 0;  // index into dumps_
  };
  struct KeyUse {
    std::size_t records = 0;
    std::size_t firstMonitor = 0;  // index into monitors_
  };

  std::vector<DumpHeader> dumps_;
  std::vector<Computer> computers_;
  std::unordered_map<std::string, std::uint32_t> computerIndex_;  // folded name -> computers_
  std::vector<Monitor> monitors_;
  std::unordered_map<MonitorKey, KeyUse, MonitorKeyHash> keys_;
};

enum class ChangeKind { Moved, Appeared, Gone, EdidChanged };

// "moved", "appeared", "gone", "edidChanged": as every output spells the kind.
const char* changeName(ChangeKind kind);

struct MonitorChange {
  ChangeKind kind = ChangeKind::Appeared;
  std::string computer;            // where it is now; for a gone monitor, where it was
  std::string previousComputer;    // moved only
  std::string instanceId;          // as `computer` shows it
  std::string previousInstanceId;  // moved and edidChanged
  std::optional<MonitorIdentityFields> identity;  // now's; before's for a gone monitor
};

struct SnapshotComparison {
  std::vector<DumpHeader> sinceDumps;  // the earlier snapshot's dumps
  // Ordered by kind (moved, appeared, gone, edidChanged), then computer (folded, then as
  // written), then instance ID.
  std::vector<MonitorChange> changes;
  std::vector<std::string> computersOnlyBefore;  // in folded order
  std::vector<std::string> computersOnlyNow;
  std::size_t unchanged = 0;
  std::vector<SharedSerial> sharedSerials;  // now's, then before's
};

// Matches the monitors of `before` and `now`: by key first (a key shared in either snapshot
// matches nothing), then those left over by (computer, instance ID). A matched pair on other
// computers has moved; on one computer with other EDID bytes its EDID changed; otherwise it is
// unchanged. Left over now: appeared; left over before: gone when its computer has a dump now,
// unknown (not listed) otherwise. Hash maps throughout: time linear in the monitors.
SnapshotComparison compareSnapshots(const Snapshot& before, const Snapshot& now);

}  // namespace TAV
