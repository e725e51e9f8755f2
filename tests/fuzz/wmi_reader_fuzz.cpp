// loadWmiEdids on a stand-in WMI whose monitors, names, paths and "BlockContent" VARIANTs come from
// the input: any VARIANT type, element type, element size, dimension count and bounds, but always
// a SAFEARRAY whose data holds what its header says (as any real one does), and optionally one
// failing COM call. Checked: nothing read past what was handed out (AddressSanitizer), every COM
// resource released once and nothing misused, a message box exactly when the read fails, and no
// entry longer than what its first 256 blocks served. Without an injected failure each entry must
// be exactly what the reader's rules give: the instance name cut at its last underscore and
// upper-cased, and for each block served the first min(count, size of data) bytes of a
// one-dimension-or-more VT_ARRAY | VT_UI1 array, where count is its first dimension's element count
// taken as a signed 32-bit number; nothing for any other VARIANT.
//
// Input: u8 monitor count % 5; per monitor: u8 length % 48 and that many bytes of "InstanceName"
// (each byte one unit, zeros kept); u8 name kind % 8 (0..4: the string, 5: a null BSTR, 6: a
// scalar of u16 type, 7: VT_EMPTY); u8 path kind % 8 (0..4: its own path, 5: the path of monitor
// u8 % count, 6: a null BSTR, 7: a VT_I4); u8 group count % 6, per group its copies (u8 below 250:
// that % 8, else 250 + a further u8) and a block (at most kMostBlocks blocks for
// one monitor, kMostBlocksInAll for all); last, u8 failure choice (200 and above: the call
// kFailing[choice % 8] numbered u8 % 4, 0 meaning every call, fails with kCodes[u8 % 4]).
// A block: u8 kind % 8: 0..3: a byte array, u16 length % 1025 and its bytes; 4, 5: u8 type choice
// (even: VT_ARRAY | VT_UI1, odd: VT_ARRAY and the bits of a u16 that follows), u8 (bit 0: a null
// SAFEARRAY*), u16 element type, u8 element size % 17, u8
// dimension count % 4, per dimension u32 element count and i32 lower bound (all counts taken % 5
// when the array would hold more than 4,096 bytes), then its data; 6: a VT_BSTR of u8 length % 16
// units; 7: a scalar of u16 type (VT_ARRAY taken out) and u32 value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/standin/machine.h"
#include "platform/win32.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "text/text.h"
#include "wmi/wmi_edid_reader.h"

namespace TAV::fuzz {
namespace {

using standin::WmiArray;
using standin::WmiMonitor;
using standin::WmiValue;

constexpr const char* kFailing[] = {"IWbemServices::ExecMethod",
                                    "IEnumWbemClassObject::Next",
                                    "IWbemClassObject::Get(BlockContent)",
                                    "IWbemClassObject::Get(InstanceName)",
                                    "IWbemClassObject::Get(__Path)",
                                    "IWbemClassObject::Put(BlockId)",
                                    "SafeArrayGetLBound",
                                    "SafeArrayGetUBound"};
constexpr std::int64_t kCodes[] = {static_cast<std::int32_t>(0x80004005),  // E_FAIL
                                   static_cast<std::int32_t>(0x80041002),  // WBEM_E_NOT_FOUND
                                   static_cast<std::int32_t>(0x8002000B),  // DISP_E_BADINDEX
                                   1};                                     // S_FALSE
// Past 256 blocks for one monitor, to see the reader stop there; the stand-in logs every call, so
// more would only slow the search.
constexpr std::size_t kMostBlocks = 300;
constexpr std::size_t kMostBlocksInAll = 600;
constexpr std::uint64_t kMostArrayBytes = 4096;

std::u16string pathOf(std::size_t monitor) {
  return u"\\\\STANDIN\\ROOT\\WMI:WmiMonitorDescriptorMethods.InstanceName=\"M" +
         std::u16string(1, static_cast<char16_t>(u'0' + monitor)) + u"\"";
}

std::uint64_t arrayBytes(const WmiArray& array) {
  std::uint64_t total = array.elementSize;
  for (const WmiArray::Dimension& dimension : array.dimensions) {
    if (total == 0) return 0;
    if (dimension.elements > (UINT64_MAX / total)) return UINT64_MAX;
    total *= dimension.elements;
  }
  return total;
}

WmiValue readBlock(FuzzInput& in) {
  const std::uint8_t kind = in.u8() % 8;
  if (kind < 4) return WmiValue::bytes(in.bytes(in.u16() % 1025));
  if (kind < 6) {
    const std::uint8_t type = in.u8();
    const auto vt = static_cast<VARTYPE>(VT_ARRAY | (type % 2 == 0 ? VT_UI1 : in.u16()));
    const bool nullArray = (in.u8() & 1) != 0;
    WmiArray array;
    array.elementType = static_cast<VARTYPE>(in.u16());
    array.elementSize = in.u8() % 17;
    array.dimensions.resize(in.u8() % 4);
    for (WmiArray::Dimension& dimension : array.dimensions) {
      dimension.elements = in.u32();
      dimension.lowerBound = in.i32();
    }
    if (arrayBytes(array) > kMostArrayBytes) {
      for (WmiArray::Dimension& dimension : array.dimensions) dimension.elements %= 5;
    }
    // The data holds exactly what the header says, as in any array a real runtime hands out.
    array.data = in.bytes(arrayBytes(array));
    array.data.resize(arrayBytes(array), 0);
    return WmiValue::arrayOf(vt, nullArray ? std::nullopt : std::optional<WmiArray>(array));
  }
  if (kind == 6) {
    std::u16string text;
    for (int units = in.u8() % 16; units > 0; --units) text += static_cast<char16_t>(in.u8());
    return WmiValue::string(text);
  }
  const auto vt = static_cast<VARTYPE>(in.u16() & ~VT_ARRAY);
  return WmiValue::scalar(vt, in.u32());
}

// What one served block appends.
Bytes appended(const WmiValue& block) {
  if (block.vt != (VT_ARRAY | VT_UI1) || !block.array || block.array->dimensions.empty()) return {};
  const auto count = static_cast<std::int32_t>(block.array->dimensions[0].elements);
  if (count <= 0) return {};
  const Bytes& data = block.array->data;
  return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                static_cast<std::uint32_t>(count), data.size())));
}

NamedEdid expectedEntry(const std::vector<WmiMonitor>& monitors, const WmiMonitor& monitor) {
  std::u16string name;
  const WmiValue& nameValue = *monitor.instanceNameValue;
  if (nameValue.vt == VT_BSTR && !nameValue.nullString)
    name = nameValue.text.substr(0, nameValue.text.find(u'\0'));
  if (const std::size_t underscore = name.rfind(u'_'); underscore != std::u16string::npos)
    name.resize(underscore);
  std::u32string units;
  for (const char16_t unit : name)
    units += unit >= u'a' && unit <= u'z' ? static_cast<char32_t>(unit - 0x20) : unit;

  Bytes edid;
  const WmiValue& pathValue =
      monitor.pathValue ? *monitor.pathValue : WmiValue::string(monitor.path);
  if (pathValue.vt == VT_BSTR && !pathValue.nullString) {
    for (const WmiMonitor& served : monitors) {
      if (served.path != pathValue.text) continue;
      for (std::size_t n = 0; n < served.blocks.size() && n < 256; ++n) {
        const Bytes more = appended(served.blocks[n]);
        edid.insert(edid.end(), more.begin(), more.end());
      }
      break;
    }
  }
  return NamedEdid{Text(units), edid};
}

std::vector<Input> seeds(const Bytes& edid) {
  const std::string name = "DISPLAY\\ABC1234\\5&1a2b3c4d&0&UID4352_0";
  auto monitor = [&](FuzzSeed& seed) {
    seed.u8(static_cast<std::uint8_t>(name.size())).bytes(Bytes(name.begin(), name.end()));
    const std::size_t blocks = (edid.size() + 127) / 128;
    seed.u8(0).u8(0).u8(static_cast<std::uint8_t>(blocks));
    for (std::size_t at = 0; at < edid.size(); at += 128) {
      const std::size_t length = std::min<std::size_t>(edid.size() - at, 128);
      seed.u8(1).u8(0).u16(static_cast<std::uint16_t>(length));
      seed.bytes(Bytes(edid.begin() + static_cast<std::ptrdiff_t>(at),
                       edid.begin() + static_cast<std::ptrdiff_t>(at + length)));
    }
  };
  FuzzSeed one;
  one.u8(1);
  monitor(one);
  FuzzSeed two;
  two.u8(2);
  monitor(two);
  monitor(two);
  return {one.u8(0).data(), two.u8(0).data()};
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
  standin::Wmi& wmi = standin::machine().wmi;
  const std::size_t count = in.u8() % 5;
  std::size_t blocksInAll = 0;
  for (std::size_t i = 0; i < count; ++i) {
    WmiMonitor monitor;
    for (int units = in.u8() % 48; units > 0; --units)
      monitor.instanceName += static_cast<char16_t>(in.u8());
    monitor.path = pathOf(i);
    switch (in.u8() % 8) {
      case 5:
        monitor.instanceNameValue = WmiValue::nullBstr();
        break;
      case 6:
        monitor.instanceNameValue = WmiValue::scalar(static_cast<VARTYPE>(in.u16() & ~VT_ARRAY), 7);
        break;
      case 7:
        monitor.instanceNameValue = WmiValue::empty();
        break;
      default:
        monitor.instanceNameValue = WmiValue::string(monitor.instanceName);
        break;
    }
    switch (in.u8() % 8) {
      case 5:
        monitor.pathValue = WmiValue::string(pathOf(in.u8() % count));
        break;
      case 6:
        monitor.pathValue = WmiValue::nullBstr();
        break;
      case 7:
        monitor.pathValue = WmiValue::scalar(VT_I4, 1);
        break;
      default:
        break;
    }
    for (int groups = in.u8() % 6; groups > 0; --groups) {
      // Mostly a few copies, so that runs stay quick; now and then past the 256 the reader reads.
      const std::uint8_t copies = in.u8();
      const int repeat = copies < 250 ? copies % 8 : 250 + in.u8();
      const WmiValue block = readBlock(in);
      for (int r = 0;
           r < repeat && monitor.blocks.size() < kMostBlocks && blocksInAll < kMostBlocksInAll;
           ++r, ++blocksInAll)
        monitor.blocks.push_back(block);
    }
    wmi.monitors.push_back(std::move(monitor));
  }
  bool injected = false;
  if (const std::uint8_t choice = in.u8(); choice >= 200) {
    const int nth = in.u8() % 4;
    standin::machine().failures.failCall(kFailing[choice % std::size(kFailing)], nth,
                                         kCodes[in.u8() % std::size(kCodes)]);
    injected = true;
  }

  std::vector<NamedEdid> list;
  const bool read = loadWmiEdids(list);

  check(standin::machine().ledger.problems().empty(),
        "a COM resource leaked or was released twice");
  check(wmi.misuse.empty(), "a COM object, string or VARIANT was misused");
  check(wmi.messageBoxes.size() == (read ? 0u : 1u), "not one message box per failed read");
  check(list.size() <= wmi.monitors.size(), "more entries than monitors");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const NamedEdid want = expectedEntry(wmi.monitors, wmi.monitors[i]);
    check(list[i].edid.size() <= want.edid.size(), "an entry holds more than its blocks served");
    if (injected) continue;
    check(list[i].name == want.name, "an entry's name is not its instance name's");
    checkEqual(list[i].edid, want.edid, "an entry differs from what its blocks served");
  }
  if (!injected)
    check(read && list.size() == wmi.monitors.size(), "the read did not run to its end");
  return 0;
}
