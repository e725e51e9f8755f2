#include "tests/app/sweep/rich_machine.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/standin/machine.h"
#include "tests/support/test_data.h"
#include "tests/vendor/standin_libraries.h"
#include "tests/vendor/vendor_scenario.h"

namespace TAV::test::sweep {

namespace {

namespace vendor = standin::vendor;

constexpr char16_t kMonitorClassKey[] = u"{4d36e96e-e325-11ce-bfc1-08002be10318}\\";

enum class Library { None, Amd, Nvidia };

struct RegistryValue {
  std::u16string name;
  Bytes data;
};

// One monitor device and everything the machine says of it, and the override the program should
// gather from its values.
struct Device {
  std::u16string instanceId;
  bool present = true;
  bool hasInterface = true;
  bool keyOpens = true;
  std::u16string driverKey;  // the tail after the class key; empty: no property
  bool driverKeyZero = true;
  std::optional<Bytes> registryEdid;
  std::vector<RegistryValue> overrideValues;
  std::vector<Bytes> overrideBlocks;  // as gathered
  bool numberedOverride = false;
  std::optional<Bytes> wmiEdid;  // cut into 128-byte blocks, a shorter last one
  std::u16string output;         // the adapter output that drives it; empty: none
  Library library = Library::None;
  Bytes libraryEdid;
  bool libraryByOutputId = false;  // NVAPI reads it by output id only
};

std::vector<Bytes> blocksOf(const Bytes& bytes, std::size_t size) {
  std::vector<Bytes> blocks;
  for (std::size_t at = 0; at < bytes.size(); at += size)
    blocks.push_back(slice(bytes, at, std::min(size, bytes.size() - at)));
  return blocks;
}

// Hand-made override blocks: sequential gathering needs a block 0 whose first byte is not 0,
// which no real EDID has.
Bytes madeBlock(std::uint8_t fill) {
  Bytes block(128, fill);
  block[126] = 0;
  return block;
}

const std::vector<Device>& devices() {
  static const std::vector<Device> table = [] {
    const Bytes e384 = realEdid("0384-8a327ba0ac64");
    const Bytes e512 = realEdid("0512-c77f23609b98");
    const Bytes numbered = realEdid("0256-d7ea591742d8");
    const Bytes e256 = realEdid("0256-a1dd6637ff89");
    const Bytes odd = concat(realEdid("0128-25a65a325132"), Bytes(100, 0x3C));
    std::vector<Device> d(11);

    // Registry 128 bytes, WMI 256, the AMD library all 384.
    d[0].instanceId = u"DISPLAY\\DEL40A3\\5&1a2b3c4d&0&UID256";
    d[0].driverKey = u"0000";
    d[0].registryEdid = slice(e384, 0, 128);
    d[0].wmiEdid = slice(e384, 0, 256);
    d[0].output = u"\\\\.\\DISPLAY1";
    d[0].library = Library::Amd;
    d[0].libraryEdid = e384;

    // Registry and WMI 256 bytes, the NVIDIA library all 512; a driver key without its zero.
    d[1].instanceId = u"DISPLAY\\AUS27A6\\5&1a2b3c4d&0&UID257";
    d[1].driverKey = u"0001";
    d[1].driverKeyZero = false;
    d[1].registryEdid = slice(e512, 0, 256);
    d[1].wmiEdid = d[1].registryEdid;
    d[1].output = u"\\\\.\\DISPLAY2";
    d[1].library = Library::Nvidia;
    d[1].libraryEdid = e512;

    // Not present, no override: dropped.
    d[2].instanceId = u"DISPLAY\\ACR0321\\1&2b3c4d5e&0&UID1";
    d[2].present = false;
    d[2].registryEdid = realEdid("0128-178794cfc9d5");

    // Not present, with a sequential override: blocks 0 to 2; 4 after the gap is never read.
    d[3].instanceId = u"DISPLAY\\SEQ0001\\1&2b3c4d5e&0&UID2";
    d[3].present = false;
    d[3].registryEdid = realEdid("0128-2de75687f2a4");
    d[3].overrideBlocks = {madeBlock(0x5A), madeBlock(0x5B), madeBlock(0x5C)};
    d[3].overrideValues = {{u"0", d[3].overrideBlocks[0]},
                           {u"1", d[3].overrideBlocks[1]},
                           {u"01", madeBlock(0x01)},
                           {u"2", d[3].overrideBlocks[2]},
                           {u"4", madeBlock(0x5E)}};
    d[3].wmiEdid = realEdid("0128-31213c037a21");  // not attached: the device is not present

    // A numbered override of blocks 0 and 2 among stray names and a short block 3; a registry
    // EDID of an odd size; WMI and the AMD library read the monitor's own 256 bytes.
    d[4].instanceId = u"DISPLAY\\GSM5B7F\\4&3c4d5e6f&0&UID3";
    d[4].driverKey = u"0002";
    d[4].registryEdid = Bytes(130, 0x11);
    d[4].numberedOverride = true;
    d[4].overrideBlocks = {slice(numbered, 0, 128), Bytes(128, 0), slice(numbered, 128, 128)};
    d[4].overrideValues = {{u"0", d[4].overrideBlocks[0]}, {u"01", madeBlock(0x02)},
                           {u"+1", madeBlock(0x03)},       {u"2", d[4].overrideBlocks[2]},
                           {u"256", madeBlock(0x04)},      {u"3", Bytes(100, 0x05)},
                           {u"x", madeBlock(0x06)}};
    d[4].wmiEdid = numbered;
    d[4].output = u"\\\\.\\DISPLAY3";
    d[4].library = Library::Amd;
    d[4].libraryEdid = numbered;

    // A registry EDID of an odd size, and WMI blocks of 128 and 100 bytes; no driver key.
    d[5].instanceId = u"DISPLAY\\ODD0228\\4&3c4d5e6f&0&UID4";
    d[5].registryEdid = Bytes(200, 0x22);
    d[5].wmiEdid = odd;

    // Dropped: no monitor interface; a hardware key that does not open.
    d[6].instanceId = u"DISPLAY\\NOI0001\\1&4d5e6f70&0&UID5";
    d[6].hasInterface = false;
    d[6].registryEdid = realEdid("0128-72b635bf9f83");
    d[7].instanceId = u"DISPLAY\\KEY0001\\1&4d5e6f70&0&UID6";
    d[7].keyOpens = false;

    // Present with nothing at all.
    d[8].instanceId = u"DISPLAY\\BAR0001\\1&4d5e6f70&0&UID7";

    // Registry 128 bytes; NVIDIA reads the rest only by the output id.
    d[9].instanceId = u"DISPLAY\\NVO0001\\1&5e6f7081&0&UID8";
    d[9].driverKey = u"0003";
    d[9].registryEdid = slice(e256, 0, 128);
    d[9].output = u"\\\\.\\DISPLAY4";
    d[9].library = Library::Nvidia;
    d[9].libraryEdid = e256;
    d[9].libraryByOutputId = true;

    // A whole registry EDID that WMI reports again, and a sequential override cut short by a
    // block 1 of 100 bytes.
    d[10].instanceId = u"DISPLAY\\HWP3287\\1&5e6f7081&0&UID9";
    d[10].driverKey = u"0004";
    d[10].registryEdid = realEdid("0384-a10e57e5380b");
    d[10].overrideBlocks = {madeBlock(0x7A)};
    d[10].overrideValues = {
        {u"0", d[10].overrideBlocks[0]}, {u"1", Bytes(100, 0x7B)}, {u"2", madeBlock(0x7C)}};
    d[10].wmiEdid = d[10].registryEdid;
    d[10].output = u"\\\\.\\DISPLAY6";
    return d;
  }();
  return table;
}

standin::RawBytes raw(const Bytes& bytes) { return standin::RawBytes(bytes.begin(), bytes.end()); }

std::string dumpedName(const std::u16string& instanceId) {
  std::string name;
  for (char16_t unit : instanceId) {
    const char c = static_cast<char>(unit);
    name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return name;
}

void addDevices(standin::Machine& machine) {
  for (const Device& device : devices()) {
    standin::Monitor& monitor = machine.devices.addMonitor(device.instanceId);
    monitor.present = device.present;
    monitor.hasInterface = device.hasInterface;
    monitor.hardwareKeyOpens = device.keyOpens;
    if (!device.driverKey.empty())
      monitor.setDriverKey(kMonitorClassKey + device.driverKey, device.driverKeyZero);
    if (device.registryEdid) monitor.setEdid(raw(*device.registryEdid));
    for (const RegistryValue& value : device.overrideValues)
      monitor.edidOverride().setValue(value.name, raw(value.data));
  }
}

void addWmi(standin::Machine& machine) {
  const std::vector<Device>& d = devices();
  auto add = [&](const Device& device) {
    machine.wmi.addMonitor(device.instanceId + u"_0",
                           std::vector<BYTE>(device.wmiEdid->begin(), device.wmiEdid->end()));
  };
  add(d[0]);
  add(d[1]);
  add(d[3]);
  add(d[4]);
  // An instance of no device between them.
  machine.wmi.addMonitor(u"DISPLAY\\UNK0000\\9&70819203&0&UID9_0", std::vector<BYTE>(128, 0x44));
  add(d[5]);
  add(d[10]);
}

void addDisplayDevices(standin::Machine& machine) {
  for (const Device& device : devices()) {
    if (device.output.empty()) continue;
    standin::Adapter& adapter = machine.devices.addAdapter(device.output);
    adapter.addMonitor(device.output + u"\\Monitor0", u"MONITOR\\" +
                                                          device.instanceId.substr(8, 7) + u"\\" +
                                                          kMonitorClassKey + device.driverKey);
    // A monitor of no device; an adapter with no monitor.
    if (&device == &devices()[9]) {
      adapter.addMonitor(device.output + u"\\Monitor1",
                         std::u16string(u"MONITOR\\XYZ0000\\") + kMonitorClassKey + u"0099");
    }
  }
  machine.devices.addAdapter(u"\\\\.\\DISPLAY5");
}

vendor::Scenario vendorScenario() {
  const std::vector<Device>& d = devices();
  // Displays of no device.
  static const Bytes inactive = realEdid("0128-81de6294a9a9");
  static const Bytes unnamedEdid = realEdid("0128-a6f914336e87");
  auto amd = [](std::int32_t logicalIndex, std::int32_t logicalAdapter, const Bytes& edid) {
    vendor::AdlDisplay display;
    display.logicalIndex = logicalIndex;
    display.logicalAdapterIndex = logicalAdapter;
    display.edid = edid;
    return display;
  };
  auto adapter = [](std::int32_t index, const char* name, const char* path) {
    vendor::AdlAdapter a;
    a.index = index;
    a.displayName = name;
    a.driverPathExt = path;
    return a;
  };
  vendor::Scenario scenario;
  // One card with two outputs, whose displays are listed once; its second display belongs to the
  // second output. A second card, not active, with a display of no device.
  vendor::AdlAdapter card0 = adapter(0, "\\\\.\\DISPLAY1", "PCI\\VEN_1002&DEV_67DF\\card0");
  card0.displays = {amd(0, -1, d[0].libraryEdid), amd(1, 1, d[4].libraryEdid)};
  vendor::AdlAdapter card1 = adapter(2, "\\\\.\\DISPLAY9", "PCI\\VEN_1002&DEV_6939\\card1");
  card1.active = false;
  card1.displays = {amd(0, 2, inactive)};
  scenario.adl.adapters = {card0, adapter(1, "\\\\.\\DISPLAY3", "PCI\\VEN_1002&DEV_67DF\\card0"),
                           card1};

  auto nv = [](std::uint32_t id, const char* name, const Bytes& edid) {
    vendor::NvDisplay display;
    display.displayId = id;
    display.name = name;
    display.edid = edid;
    display.outputId = id & 0xFF;
    return display;
  };
  vendor::NvDisplay byOutput = nv(0x1002, "\\\\.\\DISPLAY4", d[9].libraryEdid);
  byOutput.edidByDisplayIdFails = true;
  vendor::NvDisplay unnamed = nv(0x1003, "\\\\.\\DISPLAY8", unnamedEdid);
  unnamed.nameFails = true;
  vendor::NvGpu gpu;
  gpu.displays = {nv(0x1001, "\\\\.\\DISPLAY2", d[1].libraryEdid), byOutput, unnamed};
  scenario.nv.gpus = {gpu};
  return scenario;
}

// Each library under both of its file names, so that the second serves when the first fails.
const std::u16string kAdlFiles[] = {u"atiadlxx.dll", u"atiadlxy.dll"};
const std::u16string kNvapiFiles[] = {u"nvapi.dll", u"nvapi64.dll"};

}  // namespace

void buildRichMachine() {
  standin::Machine& machine = standin::machine();
  addDevices(machine);
  addWmi(machine);
  addDisplayDevices(machine);
  vendor::reset(vendorScenario());
  for (const std::u16string& file : kAdlFiles) vendor::installAdl(file);
  for (const std::u16string& file : kNvapiFiles) vendor::installNvapi(file);
}

namespace {

// The records a clean run dumps with the library `without` contributing nothing (None: both do).
std::vector<ExpectedRecord> answerRecords(Library without) {
  std::vector<ExpectedRecord> records;
  for (Device device : devices()) {
    if (device.library == without) {
      device.library = Library::None;
      device.libraryEdid.clear();
    }
    const bool kept = device.hasInterface && device.keyOpens &&
                      (device.present || !device.overrideBlocks.empty());
    if (!kept) continue;
    ExpectedRecord record{dumpedName(device.instanceId), {}, {}};
    std::vector<EdidSource>& own = record.sources;
    Bytes overrideEdid;
    for (const Bytes& block : device.overrideBlocks) overrideEdid = concat(overrideEdid, block);
    if (!device.overrideBlocks.empty())
      own.push_back(
          {EdidSource::Kind::Override, device.overrideBlocks, false, device.numberedOverride});
    // A device that is not present shows its override or is dropped.
    Bytes ownEdid;
    if (device.present) {
      if (device.registryEdid && !device.registryEdid->empty() &&
          device.registryEdid->size() % 128 == 0) {
        own.push_back({EdidSource::Kind::Registry, {*device.registryEdid}, false, false});
        ownEdid = *device.registryEdid;
      }
      if (device.wmiEdid) {
        own.push_back({EdidSource::Kind::Wmi, blocksOf(*device.wmiEdid, 128), true, false});
        // A WMI reading of nothing leaves the registry's in place.
        if (!device.wmiEdid->empty()) ownEdid = *device.wmiEdid;
      }
      if (device.library == Library::Amd) {
        // The first call reads up to 256 bytes, each later one a block.
        std::vector<Bytes> pieces = {slice(device.libraryEdid, 0, 256)};
        for (const Bytes& block :
             blocksOf(slice(device.libraryEdid, 256, device.libraryEdid.size() - 256), 128))
          pieces.push_back(block);
        own.push_back({EdidSource::Kind::Library, pieces, false, false});
      } else if (device.library == Library::Nvidia) {
        own.push_back({EdidSource::Kind::Library, blocksOf(device.libraryEdid, 256), false, false});
      }
      if (device.libraryEdid.size() > ownEdid.size()) ownEdid = device.libraryEdid;
    }
    record.edid = overrideEdid.empty() ? ownEdid : overrideEdid;
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

MachineAnswers richMachineAnswers() {
  MachineAnswers answers;
  for (const Device& device : devices()) answers.devices.push_back(dumpedName(device.instanceId));
  answers.records = answerRecords(Library::None);
  answers.withoutLibrary["AMD"] = answerRecords(Library::Amd);
  answers.withoutLibrary["NVIDIA"] = answerRecords(Library::Nvidia);
  return answers;
}

}  // namespace TAV::test::sweep
