/*
 * Ties the sources' reports to display records. Each attach step scans its list in order, copies
 * the first report that fits into the record and erases it from the list, so no report serves two
 * records. GPU matching turns a rule into an adapter demand and two EDID tests, which it applies
 * through matchEdidFull and matchEdidPartial.
 */
#include "inventory/display_matching.h"

#include <algorithm>

#include "inventory/edid_matching.h"

namespace TAV {

namespace {

// None passes anything; Full and Partial stand for matchEdidFull and matchEdidPartial.
enum class EdidTest { None, Full, Partial };

// What one GPU matching pass demands of a display.
struct RuleDemands {
  // When true, the GPU display's name must equal the adapter name of the record's display-device
  // entry.
  bool sameAdapter;
  EdidTest base;
  EdidTest override;
};

RuleDemands demandsOf(GpuMatchRule rule) {
  switch (rule) {
    case GpuMatchRule::AdapterFull:
      return {true, EdidTest::Full, EdidTest::None};
    case GpuMatchRule::AdapterPartialOverrideFull:
      return {true, EdidTest::Partial, EdidTest::Full};
    case GpuMatchRule::AdapterPartialOverridePartial:
      return {true, EdidTest::Partial, EdidTest::Partial};
    case GpuMatchRule::AdapterPartial:
      return {true, EdidTest::Partial, EdidTest::None};
    case GpuMatchRule::AnyFull:
      return {false, EdidTest::Full, EdidTest::None};
    case GpuMatchRule::AnyPartialOverrideFull:
      return {false, EdidTest::Partial, EdidTest::Full};
    case GpuMatchRule::AnyPartialOverridePartial:
      return {false, EdidTest::Partial, EdidTest::Partial};
    case GpuMatchRule::AnyPartial:
      return {false, EdidTest::Partial, EdidTest::None};
  }
  // A value outside the enum gets the most demanding set: same adapter and both EDIDs matched in
  // full.
  return {true, EdidTest::Full, EdidTest::Full};
}

bool passes(EdidTest test, const Bytes& own, const Bytes& reported) {
  switch (test) {
    case EdidTest::None:
      return true;
    case EdidTest::Full:
      return matchEdidFull(own, reported);
    case EdidTest::Partial:
      return matchEdidPartial(own, reported);
  }
  // A test value outside the enum fails.
  return false;
}

}  // namespace

bool attachWmiEdid(WindowsDisplay& display, std::vector<NamedEdid>& reports) {
  if (!display.present || display.instanceId.empty()) return false;
  auto report = std::find_if(reports.begin(), reports.end(), [&](const NamedEdid& entry) {
    return entry.name == display.instanceId;
  });
  if (report == reports.end()) return false;
  display.wmiEdid = *report;
  // An empty reading (WMI refused even block 0: access denied, not supported) is no EDID: the
  // registry's stays, as if WMI had had nothing to say. Any bytes WMI read replace it.
  if (!report->edid.empty()) display.baseEdid = report->edid;
  reports.erase(report);
  return true;
}

// The record's driver key must equal an entry's key exactly, and an empty record key is refused
// first, so an entry whose DeviceID held no "{" never matches.
bool WindowsDisplay::attachDisplayDevice(std::vector<DisplayDeviceEntry>& entries) {
  if (!present || driverKey.empty()) return false;
  auto entry = std::find_if(entries.begin(), entries.end(),
                            [&](const DisplayDeviceEntry& e) { return e.driverKey == driverKey; });
  if (entry == entries.end()) return false;
  displayDevice = *entry;
  entries.erase(entry);
  return true;
}

bool WindowsDisplay::attachGpuDisplay(std::vector<WindowsGpuDisplay>& displays, GpuMatchRule rule) {
  const RuleDemands demands = demandsOf(rule);
  if (!present || !gpuDisplay.empty() || baseEdid.empty() || displays.empty()) return false;
  // Only an attached display-device entry has a non-empty driver key, so without one there is no
  // adapter name to compare.
  if (demands.sameAdapter && displayDevice.driverKey.empty()) return false;
  // Override rules need an installed override; rules whose override test is None never read it.
  if (demands.override != EdidTest::None && overrideEdid.empty()) return false;

  for (std::size_t i = 0; i < displays.size(); ++i) {
    const NamedEdid& reported = displays[i].info();
    if (demands.sameAdapter && displayDevice.adapterName != reported.name) continue;
    if (!passes(demands.base, baseEdid, reported.edid)) continue;
    if (!passes(demands.override, overrideEdid, reported.edid)) continue;
    // The clone gives the record its own object before the list's entry is erased; `reported`
    // refers into that entry and is not used afterwards.
    gpuDisplay = WindowsGpuDisplay(displays[i].clone());
    removeAt(displays, static_cast<std::int32_t>(i));
    return true;
  }
  return false;
}

bool removeAt(std::vector<WindowsGpuDisplay>& displays, std::int32_t index) {
  // A negative or past-the-end index leaves the list unchanged.
  if (index < 0 || static_cast<std::size_t>(index) >= displays.size()) return false;
  displays.erase(displays.begin() + index);
  return true;
}

}  // namespace TAV
