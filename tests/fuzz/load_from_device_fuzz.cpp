// WindowsDisplay::loadFromDevice on a stand-in monitor device built from the input: any "EDID"
// value, an "EDID_OVERRIDE" subkey with any value names and data, any driver-key property bytes,
// and optionally one failing platform call. Checked: nothing read past what the platform handed
// out (AddressSanitizer), every handle released once, a failed load leaves the record untouched,
// and a successful one holds a baseEdid and an overrideEdid of whole blocks (the override at most
// 65,536 bytes). Without an injected failure the record must be exactly what the registry rules
// give, computed here from the stand-in's registry.
//
// Input: u8 flags (bit 0: no monitor interface, bit 1: not present, bit 2: the hardware key does
// not open, bit 3: a driver-key property, bit 4: an "EDID" value, bit 5: an "EDID_OVERRIDE"
// subkey); u8 length % 24 and that many bytes of the instance ID after "DISPLAY\" (each byte one
// unit, 0 read as 'x'); the driver key: u8 length and its bytes; the "EDID" value: u16 length
// % 4097 and its bytes; the override: u8 value count % 64, per value u8 kind (0: a decimal name,
// u16 % 600; 1: a name of u8 length % 8 units, each a byte, zeros kept; 2: a run of u8 count
// values named from u16 % 600 on; 3: the name "0") and, per value, its data: u8 choice (0: 128
// bytes that follow, 1..199: 128 bytes counting up from that value, 200..255: u8 length and its
// bytes); last, u8 failure choice (200 and above: the call of kFailing[choice % 7] numbered u8 % 4,
// 0 meaning every call, fails with kCodes[u8 % 6]). The override stops at kMostValues values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inventory/windows_display.h"
#include "platform/standin/machine.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace TAV::fuzz {
namespace {

using standin::RegistryData;

constexpr const char* kFailing[] = {"SetupDiGetClassDevsW", "SetupDiEnumDeviceInfo",
                                    "SetupDiOpenDevRegKey", "SetupDiGetDevicePropertyW",
                                    "RegOpenKeyExW",        "RegQueryValueExW",
                                    "RegEnumValueW"};
constexpr std::int64_t kCodes[] = {2, 5, 87, 122, 234, 259};

std::u16string decimal(unsigned n) {
  std::u16string out;
  for (const char c : std::to_string(n)) out += static_cast<char16_t>(c);
  return out;
}

Bytes valueData(FuzzInput& in) {
  const std::uint8_t choice = in.u8();
  if (choice == 0) {
    Bytes block = in.bytes(128);
    block.resize(128, 0);
    return block;
  }
  if (choice < 200) {
    Bytes block(128);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(choice + i);
    return block;
  }
  return in.bytes(in.u8());
}

// Enough values to reach the 512 blocks of sequential gathering. Numbered gathering lists every
// value with a name buffer of 32,767 units, so each value costs; more would only slow the search.
constexpr std::size_t kMostValues = 560;

void readOverride(FuzzInput& in, RegistryData& key) {
  for (int count = in.u8() % 64; count > 0 && key.values.size() < kMostValues; --count) {
    switch (in.u8() % 4) {
      case 0:
        key.setValue(decimal(in.u16() % 600), valueData(in));
        break;
      case 1: {
        std::u16string name;
        for (int units = in.u8() % 8; units > 0; --units) name += static_cast<char16_t>(in.u8());
        key.setValue(name, valueData(in));
        break;
      }
      case 2: {
        const unsigned from = in.u16() % 600;
        const unsigned run = in.u8();
        for (unsigned n = from; n < from + run && key.values.size() < kMostValues; ++n)
          key.setValue(decimal(n), valueData(in));
        break;
      }
      default:
        key.setValue(u"0", valueData(in));
        break;
    }
  }
}

// --- What the registry rules give for the key as built ------------------------------------------

Text driverKeyOf(const std::vector<std::uint8_t>& property) {
  std::u32string units;
  for (std::size_t i = 0; i + 1 < property.size(); i += 2)
    units += static_cast<char32_t>(property[i] | property[i + 1] << 8);
  if (!units.empty() && units.back() == 0) units.pop_back();
  return Text(units);
}

// The plain decimal numerals 1 to 255.
std::optional<unsigned> blockNumber(const std::u16string& name) {
  if (name.empty() || name.size() > 3 || name[0] == u'0') return std::nullopt;
  unsigned n = 0;
  for (const char16_t unit : name) {
    if (unit < u'0' || unit > u'9') return std::nullopt;
    n = n * 10 + (unit - u'0');
  }
  if (n < 1 || n > 255) return std::nullopt;
  return n;
}

Bytes overrideOf(RegistryData& device) {
  RegistryData* key = device.findSubkey(u"EDID_OVERRIDE");
  if (key == nullptr) return {};
  const RegistryData::Value* zero = key->findValue(u"0");
  if (zero == nullptr || zero->data.size() != 128) return {};
  Bytes result = zero->data;
  if (result[0] != 0) {
    for (unsigned n = 1; n <= 511; ++n) {
      const RegistryData::Value* block = key->findValue(decimal(n));
      if (block == nullptr || block->data.size() != 128) break;
      result.insert(result.end(), block->data.begin(), block->data.end());
    }
    return result;
  }
  for (const RegistryData::Value& value : key->values) {
    // The listing hands out the name; the value is then read by it, up to its first zero.
    const std::u16string name = value.name.substr(0, value.name.find(u'\0'));
    const std::optional<unsigned> n = blockNumber(name);
    if (!n) continue;
    const RegistryData::Value* block = key->findValue(name);
    if (block == nullptr || block->data.size() != 128) continue;
    if (result.size() < (*n + 1) * 128) result.resize((*n + 1) * 128, 0);
    std::copy(block->data.begin(), block->data.end(), result.begin() + *n * 128);
  }
  return result;
}

WindowsDisplay sentinel() {
  WindowsDisplay record;
  record.instanceId = Text("SENTINEL");
  record.driverKey = Text("KEEP");
  record.edid = {1};
  record.baseEdid = {2};
  record.overrideEdid = {3};
  record.wmiEdid = NamedEdid{Text("WMI"), {4}};
  record.displayDevice.driverKey = Text("DEVICE");
  record.present = true;
  return record;
}

bool untouched(const WindowsDisplay& record) {
  const WindowsDisplay was = sentinel();
  return record.instanceId == was.instanceId && record.driverKey == was.driverKey &&
         record.edid == was.edid && record.baseEdid == was.baseEdid &&
         record.overrideEdid == was.overrideEdid && record.wmiEdid == was.wmiEdid &&
         record.displayDevice == was.displayDevice && record.present == was.present;
}

// A present device with a driver key and `edid` as its "EDID" value; the override follows.
FuzzSeed device(std::uint8_t flags, const Bytes& edid) {
  const Bytes id = {'A', 'B', 'C', '1', '2', '3', '4', '\\', '5', '&', 'x'};
  FuzzSeed seed;
  seed.u8(flags).u8(static_cast<std::uint8_t>(id.size())).bytes(id);
  seed.u8(4).u8('{').u8(0).u8('}').u8(0);
  seed.u16(static_cast<std::uint16_t>(edid.size())).bytes(edid);
  return seed;
}

std::vector<Input> seeds(const Bytes& edid) {
  // The EDID as the registry value alone; then as the override's numbered blocks as well.
  FuzzSeed both = device(0x38, edid);
  const std::size_t blocks = edid.size() / 128;
  both.u8(static_cast<std::uint8_t>(blocks));
  for (std::size_t n = 0; n < blocks; ++n) {
    both.u8(0).u16(static_cast<std::uint16_t>(n)).u8(0);
    both.bytes(Bytes(edid.begin() + static_cast<std::ptrdiff_t>(n * 128),
                     edid.begin() + static_cast<std::ptrdiff_t>(n * 128 + 128)));
  }
  return {device(0x18, edid).u8(0).data(), both.u8(0).data()};
}

}  // namespace
}  // namespace TAV::fuzz

using namespace TAV;
using namespace TAV::fuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  writeSeedsIfAsked(*argc, *argv, &seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  standin::resetMachine();
  const std::uint8_t flags = in.u8();
  std::u16string instanceId = u"DISPLAY\\";
  for (int units = in.u8() % 24; units > 0; --units) {
    const std::uint8_t unit = in.u8();
    instanceId += unit == 0 ? u'x' : static_cast<char16_t>(unit);
  }
  standin::Monitor& monitor = standin::machine().devices.addMonitor(instanceId);
  monitor.hasInterface = (flags & 1) == 0;
  monitor.present = (flags & 2) == 0;
  monitor.hardwareKeyOpens = (flags & 4) == 0;
  const Bytes property = in.bytes(in.u8());
  if (flags & 8) monitor.driverKey = property;
  const Bytes edidValue = in.bytes(in.u16() % 4097);
  if (flags & 16) monitor.setEdid(edidValue);
  if (flags & 32) readOverride(in, monitor.edidOverride());

  bool injected = false;
  if (const std::uint8_t choice = in.u8(); choice >= 200) {
    const int nth = in.u8() % 4;
    standin::machine().failures.failCall(kFailing[choice % std::size(kFailing)], nth,
                                         kCodes[in.u8() % std::size(kCodes)]);
    injected = true;
  }

  WindowsDisplay record = sentinel();
  const bool loaded =
      record.loadFromDevice(Text(reinterpret_cast<const WCHAR*>(instanceId.c_str())));

  check(standin::machine().ledger.problems().empty(), "a handle leaked or was released twice");
  if (!loaded) {
    check(untouched(record), "a failed load changed the record");
  } else {
    check(record.baseEdid.size() % 128 == 0, "baseEdid is no whole number of blocks");
    check(record.overrideEdid.size() % 128 == 0, "overrideEdid is no whole number of blocks");
    check(record.overrideEdid.size() <= 65536, "overrideEdid above 65,536 bytes");
    check(record.edid.empty() && record.wmiEdid == NamedEdid{} &&
              record.displayDevice == DisplayDeviceEntry{} && record.gpuDisplay.empty(),
          "a load left a field of another source filled");
    check(
        record.instanceId == toUpperAscii(Text(reinterpret_cast<const WCHAR*>(instanceId.c_str()))),
        "instanceId is not the upper-cased device instance ID");
  }
  if (injected) return 0;

  check(loaded == (monitor.hasInterface && monitor.hardwareKeyOpens),
        "the load's result differs from the device's");
  if (!loaded) return 0;
  const Bytes expectedBase = (flags & 16) && edidValue.size() % 128 == 0 ? edidValue : Bytes();
  checkEqual(record.baseEdid, expectedBase, "baseEdid is not the registry's EDID value");
  checkEqual(record.overrideEdid, overrideOf(monitor.hardwareKey),
             "overrideEdid differs from its rule");
  const bool keyReadable = (flags & 8) && !property.empty();
  check(record.driverKey == (keyReadable ? driverKeyOf(property) : Text("KEEP")),
        "driverKey differs from the property");
  check(record.present == monitor.present, "present differs from the device's");
  return 0;
}
