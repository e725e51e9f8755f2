/*
 * Drives loadWmiEdids against machine().wmi and checks what the read returns and how it behaves.
 * Each test adds monitors (real EDIDs from the test data, or built bytes), may plan failures, odd
 * property values or null results, and then checks the NamedEdid list, the message boxes, the call
 * log and the resource ledger. A name is the instance name cut at its last underscore and
 * upper-cased; an EDID is its 128-byte blocks joined in order. TearDown requires every resource to
 * be released in reverse order of hand-out. Looping tests run that check after each case, before
 * the next resetMachine starts a fresh machine.
 */
#include "wmi/wmi_edid_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/standin/machine.h"
#include "platform/win32.h"
#include "tests/support/standin_test.h"
#include "tests/support/test_data.h"
#include "text/text.h"

namespace TAV {
namespace {

using test::concat;
using test::prefix;

using standin::WmiArray;
using standin::WmiValue;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Multi-block monitors from tests/data/edids: 2, 3 and 4 blocks.
const char* const kThreeMonitors[] = {"0256-a1dd6637ff89", "0384-8a327ba0ac64",
                                      "0512-12f774a02387"};

// Units below 0x80 become their character and every other unit becomes '?', so gtest messages stay
// readable. This loses information: "é" and "ß" both become "?".
std::string narrow(const std::u16string& text) {
  std::string result;
  for (const char16_t unit : text) result += unit < 0x80 ? static_cast<char>(unit) : '?';
  return result;
}

std::string narrow(const Text& text) { return std::string(toNarrow(text)); }

// Index 0 gives "DISPLAY\MONA\5&1a2b3c4d&0&UID4352_0". The letter goes past Z from index 26 on;
// callers use 0 to 2.
std::u16string instanceNameFor(std::size_t index) {
  return u"DISPLAY\\MON" + std::u16string(1, static_cast<char16_t>(u'A' + index)) +
         u"\\5&1a2b3c4d&0&UID4352_0";
}

// The name the reader should make from instanceNameFor(index): "_0" dropped and lower-case letters
// raised, so "5&1a2b3c4d" becomes "5&1A2B3C4D".
Text expectedNameFor(std::size_t index) {
  return Text(
      ("DISPLAY\\MON" + std::string(1, static_cast<char>('A' + index)) + "\\5&1A2B3C4D&0&UID4352")
          .c_str());
}

// Block n is bytes 128n up to 128(n+1), or up to the end of edid if that comes first. For 200
// bytes, block 1 is bytes 128 to 199. n must not start past the end.
Bytes block(const Bytes& edid, std::size_t n) {
  return Bytes(edid.begin() + static_cast<std::ptrdiff_t>(128 * n),
               edid.begin() + static_cast<std::ptrdiff_t>(std::min(edid.size(), 128 * (n + 1))));
}

class WmiEdidReaderTest : public test::StandinTest {
 protected:
  // The accounting check runs before the base fixture's own teardown.
  void TearDown() override {
    expectOrderlyAccounting();
    StandinTest::TearDown();
  }

  static standin::Wmi& wmi() { return machine().wmi; }

  static void addThreeMonitors() {
    for (std::size_t i = 0; i < std::size(kThreeMonitors); ++i)
      wmi().addMonitor(instanceNameFor(i), test::realEdid(kThreeMonitors[i]));
  }

  // Nothing misused, and every resource taken back in reverse order of hand-out.
  static void expectOrderlyAccounting() {
    EXPECT_THAT(wmi().misuse, IsEmpty());
    // A stack of acquisitions. Each release must match the handle on top. For example, acquire A,
    // acquire B, then release A fails at that point. The check stops at the first mismatch,
    // because everything after it would be off too.
    std::vector<const standin::ResourceEvent*> open;
    for (const standin::ResourceEvent& event : wmi().events) {
      if (event.acquired) {
        open.push_back(&event);
        continue;
      }
      if (open.empty() || open.back()->handle != event.handle) {
        ADD_FAILURE() << "took back " << event.what << " while the last one open was "
                      << (open.empty() ? std::string("nothing") : open.back()->what);
        return;
      }
      open.pop_back();
    }
    for (const standin::ResourceEvent* event : open)
      ADD_FAILURE() << "never took back " << event->what;
  }

  // Style 0x10 is MB_OK | MB_ICONERROR, as the com test records it. The box has no owner window.
  static void expectOneBox(const std::u16string& text) {
    ASSERT_EQ(wmi().messageBoxes.size(), 1u);
    const standin::MessageBoxShown& box = wmi().messageBoxes.front();
    EXPECT_EQ(narrow(box.text), narrow(text));
    EXPECT_EQ(narrow(box.caption), "Error");
    EXPECT_EQ(box.style, 0x10u);
    EXPECT_EQ(box.owner, nullptr);
  }

  // Recognised by prefix or suffix of the logged call text.
  static bool isRelease(const std::string& call) {
    return call.rfind("SysFreeString(", 0) == 0 || call.rfind("VariantClear(", 0) == 0 ||
           call == "CoUninitialize()" || call.find("->Release()") != std::string::npos;
  }

  // The box shows while the reader still holds what it acquired: the call just before it is the
  // one that failed, not a release, and after it the reader only releases what was open.
  static void expectBoxBeforeAnyRelease() {
    const std::vector<std::string>& calls = wmi().calls;
    const auto box = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.rfind("MessageBoxW(", 0) == 0;
    });
    // A box as the very first call would have no failing call before it, so that is an error too.
    ASSERT_NE(box, calls.end());
    ASSERT_NE(box, calls.begin());
    const std::string& before = *(box - 1);
    EXPECT_FALSE(isRelease(before)) << "released before the box: " << before;
    for (auto after = box + 1; after != calls.end(); ++after)
      EXPECT_TRUE(isRelease(*after)) << "went on after the box: " << *after;
    // Only if COM initialisation succeeded is CoUninitialize owed, and then it must be the last
    // call. Rows where CoInitializeEx fails acquire nothing and end without it.
    const bool heldSomething = machine().ledger.acquired(standin::Resource::ComThread) > 0;
    if (heldSomething) {
      EXPECT_EQ(calls.back(), "CoUninitialize()") << "the COM initialisation ends after the box";
    }
  }

  // Narrowed names are compared first so that a mismatch prints readably. The exact comparison
  // follows, because narrowing maps every non-ASCII unit to '?'.
  static void expectEntries(const std::vector<NamedEdid>& list,
                            const std::vector<NamedEdid>& expected) {
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE("entry " + std::to_string(i));
      EXPECT_EQ(narrow(list[i].name), narrow(expected[i].name));
      EXPECT_EQ(list[i].name, expected[i].name);
      EXPECT_EQ(list[i].edid, expected[i].edid);
    }
  }
};

TEST_F(WmiEdidReaderTest, ReassemblesEveryRealEdidInEnumerationOrder) {
  std::vector<NamedEdid> expected;
  const std::vector<std::string>& names = test::realEdidNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Entry i gets letter 'a' + i % 26 and digit i / 26. For example, i = 27 gives
    // "DISPLAY\REAL\b&1_0", and the reader makes "DISPLAY\REAL\B&1" from it.
    const std::u16string name = u"DISPLAY\\REAL\\" +
                                std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"&" +
                                std::u16string(1, static_cast<char16_t>(u'0' + i / 26)) + u"_0";
    wmi().addMonitor(name, test::realEdid(names[i]));
    const std::string expectedName = "DISPLAY\\REAL\\" +
                                     std::string(1, static_cast<char>('A' + i % 26)) + "&" +
                                     std::string(1, static_cast<char>('0' + i / 26));
    expected.push_back({Text(expectedName.c_str()), test::realEdid(names[i])});
  }
  // Needs more than 10 real EDIDs so that the order is checked across many entries.
  ASSERT_GT(names.size(), 10u);

  std::vector<NamedEdid> list;
  EXPECT_TRUE(loadWmiEdids(list));
  expectEntries(list, expected);
  EXPECT_THAT(wmi().messageBoxes, IsEmpty());
  EXPECT_EQ(machine().failures.calls("CoUninitialize"), 1);
}

// What makes a step fail besides a planned failure: the machine as Windows or Wine may leave it.
void singleThreadedApartment() {  // CoInitializeEx answers RPC_E_CHANGED_MODE
  // Makes CoInitializeEx fail without a planned code, so the row's code is not used.
  standin::machine().wmi.apartment = standin::Apartment::SingleThreaded;
}
void missingClass() { standin::machine().wmi.classExists = false; }  // as under Wine
// A template over a char array with static storage gives each function name its own plain
// function, which fits the Case table's function pointer.
template <const char* kFunction>
void handsOutNoObject() {  // success, but a null object
  standin::machine().wmi.emptyResults.insert(kFunction);
}
// These strings must match the names under which the machine counts calls and records empty
// results.
constexpr char kCoCreateInstance[] = "CoCreateInstance";
constexpr char kConnectServer[] = "IWbemLocator::ConnectServer";
constexpr char kGetObject[] = "IWbemServices::GetObject";
constexpr char kGetMethod[] = "IWbemClassObject::GetMethod";
constexpr char kSpawnInstance[] = "IWbemClassObject::SpawnInstance";
constexpr char kExecMethod[] = "IWbemServices::ExecMethod";

// Each row fails one step once, either through failCall or through its condition, and expects
// exactly one box with its text. The coUninitialize column is 0 only where CoInitializeEx itself
// failed, since there is nothing to balance.
TEST_F(WmiEdidReaderTest, EveryFailingStepShowsItsMessageAndReleasesEverything) {
  // Blocks per monitor: 2, 3, 4. Each instance makes one Put more than it has blocks (the last
  // ExecMethod fails), so the third instance's first Put is call 3 + 4 + 1 and its first
  // BlockContent is Get 2 + 3 + 1. A row with a machine condition fails its step through that
  // instead of a planned failure.
  struct Case {
    const char* name;
    const char* function;
    int nth;
    HRESULT code;
    std::u16string message;
    int coUninitialize;
    void (*condition)() = nullptr;
  } cases[] = {
      {"CoInitializeEx", "CoInitializeEx", 1, E_FAIL, u"CoInitializeEx failed.", 0},
      {"CoInitializeEx in another apartment", "CoInitializeEx", 1, RPC_E_CHANGED_MODE,
       u"CoInitializeEx failed.", 0},
      {"CoInitializeSecurity", "CoInitializeSecurity", 1, RPC_E_TOO_LATE,
       u"CoInitializeSecurity failed.", 1},
      {"CoCreateInstance", "CoCreateInstance", 1, REGDB_E_CLASSNOTREG, u"CoCreateInstance failed.",
       1},
      {"ConnectServer", "IWbemLocator::ConnectServer", 1, WBEM_E_INVALID_NAMESPACE,
       u"IWbemLocator::ConnectServer(\"ROOT\\WMI\") failed.", 1},
      {"CoSetProxyBlanket", "CoSetProxyBlanket", 1, E_FAIL, u"CoSetProxyBlanket failed.", 1},
      {"GetObject", "IWbemServices::GetObject", 1, WBEM_E_NOT_FOUND,
       u"IWbemServices::GetObjectW(\"WmiMonitorDescriptorMethods\") failed.", 1},
      {"GetMethod", "IWbemClassObject::GetMethod", 1, WBEM_E_NOT_FOUND,
       u"WmiMonitorDescriptorMethods::GetMethod(\"WmiGetMonitorRawEEdidV1Block\") failed.", 1},
      {"SpawnInstance", "IWbemClassObject::SpawnInstance", 1, WBEM_E_FAILED,
       u"WmiGetMonitorRawEEdidV1Block::SpawnInstance failed.", 1},
      {"ExecQuery", "IWbemServices::ExecQuery", 1, WBEM_E_INVALID_QUERY,
       u"IWbemServices::ExecQuery(\"SELECT * FROM WmiMonitorDescriptorMethods\") failed.", 1},
      {"Next, first instance", "IEnumWbemClassObject::Next", 1, WBEM_E_FAILED,
       u"IEnumWbemClassObject::Next failed.", 1},
      {"Next, third instance", "IEnumWbemClassObject::Next", 3, WBEM_E_FAILED,
       u"IEnumWbemClassObject::Next failed.", 1},
      {"Get __Path, first instance", "IWbemClassObject::Get(__Path)", 1, WBEM_E_NOT_FOUND,
       u"IWbemClassObject::Get(\"__Path\") failed.", 1},
      {"Get __Path, third instance", "IWbemClassObject::Get(__Path)", 3, WBEM_E_NOT_FOUND,
       u"IWbemClassObject::Get(\"__Path\") failed.", 1},
      {"Get InstanceName, first instance", "IWbemClassObject::Get(InstanceName)", 1,
       WBEM_E_NOT_FOUND, u"IWbemClassObject::Get(\"InstanceName\") failed.", 1},
      {"Get InstanceName, third instance", "IWbemClassObject::Get(InstanceName)", 3,
       WBEM_E_NOT_FOUND, u"IWbemClassObject::Get(\"InstanceName\") failed.", 1},
      {"Put BlockId, first block", "IWbemClassObject::Put(BlockId)", 1, WBEM_E_TYPE_MISMATCH,
       u"WmiGetMonitorRawEEdidV1Block::Put(\"BlockId\") failed.", 1},
      {"Put BlockId, second block", "IWbemClassObject::Put(BlockId)", 2, WBEM_E_TYPE_MISMATCH,
       u"WmiGetMonitorRawEEdidV1Block::Put(\"BlockId\") failed.", 1},
      {"Put BlockId, third instance", "IWbemClassObject::Put(BlockId)", 8, WBEM_E_TYPE_MISMATCH,
       u"WmiGetMonitorRawEEdidV1Block::Put(\"BlockId\") failed.", 1},
      {"Get BlockContent, first block", "IWbemClassObject::Get(BlockContent)", 1, WBEM_E_NOT_FOUND,
       u"WmiGetMonitorRawEEdidV1Block::Get(\"BlockContent\") failed.", 1},
      {"Get BlockContent, second block", "IWbemClassObject::Get(BlockContent)", 2, WBEM_E_NOT_FOUND,
       u"WmiGetMonitorRawEEdidV1Block::Get(\"BlockContent\") failed.", 1},
      {"Get BlockContent, third instance", "IWbemClassObject::Get(BlockContent)", 6,
       WBEM_E_NOT_FOUND, u"WmiGetMonitorRawEEdidV1Block::Get(\"BlockContent\") failed.", 1},
      {"a thread in a single-threaded apartment", "CoInitializeEx", 1, S_OK,
       u"CoInitializeEx failed.", 0, singleThreadedApartment},
      {"no locator", kCoCreateInstance, 1, S_OK, u"CoCreateInstance failed.", 1,
       handsOutNoObject<kCoCreateInstance>},
      {"no services", kConnectServer, 1, S_OK,
       u"IWbemLocator::ConnectServer(\"ROOT\\WMI\") failed.", 1, handsOutNoObject<kConnectServer>},
      {"no class object", kGetObject, 1, S_OK,
       u"IWbemServices::GetObjectW(\"WmiMonitorDescriptorMethods\") failed.", 1,
       handsOutNoObject<kGetObject>},
      {"the class missing, as under Wine", kGetObject, 1, S_OK,
       u"IWbemServices::GetObjectW(\"WmiMonitorDescriptorMethods\") failed.", 1, missingClass},
      {"no in-signature", kGetMethod, 1, S_OK,
       u"WmiMonitorDescriptorMethods::GetMethod(\"WmiGetMonitorRawEEdidV1Block\") failed.", 1,
       handsOutNoObject<kGetMethod>},
      {"no in-parameters", kSpawnInstance, 1, S_OK,
       u"WmiGetMonitorRawEEdidV1Block::SpawnInstance failed.", 1, handsOutNoObject<kSpawnInstance>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    addThreeMonitors();
    // A condition replaces the planned failure, so S_OK in those rows is never used.
    if (c.condition != nullptr) {
      c.condition();
    } else {
      machine().failures.failCall(c.function, c.nth, c.code);
    }

    std::vector<NamedEdid> list;
    EXPECT_FALSE(loadWmiEdids(list));
    expectOneBox(c.message);
    expectBoxBeforeAnyRelease();
    // The failing function was called exactly nth times, so the read stopped at the failure
    // instead of retrying or going on.
    EXPECT_EQ(machine().failures.calls(c.function), c.nth) << "the read went on after the failure";
    EXPECT_EQ(machine().failures.calls("CoUninitialize"), c.coUninitialize);
    EXPECT_THAT(machine().ledger.problems(), IsEmpty());
    expectOrderlyAccounting();
  }
}

// Strings are allocated in the order ROOT\WMI, class name, method name, WQL, query text, as the
// call-order test logs. That is why strings 4 and 5 both fail ExecQuery.
TEST_F(WmiEdidReaderTest, AFailedStringAllocationFailsTheCallThatNeedsIt) {
  // SysAllocString out of memory gives a null BSTR, the empty string, which WMI refuses.
  const struct Case {
    int nth;
    std::u16string message;
  } cases[] = {
      {1, u"IWbemLocator::ConnectServer(\"ROOT\\WMI\") failed."},
      {2, u"IWbemServices::GetObjectW(\"WmiMonitorDescriptorMethods\") failed."},
      {3, u"WmiMonitorDescriptorMethods::GetMethod(\"WmiGetMonitorRawEEdidV1Block\") failed."},
      {4, u"IWbemServices::ExecQuery(\"SELECT * FROM WmiMonitorDescriptorMethods\") failed."},
      {5, u"IWbemServices::ExecQuery(\"SELECT * FROM WmiMonitorDescriptorMethods\") failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("string " + std::to_string(c.nth));
    standin::resetMachine();
    addThreeMonitors();
    machine().failures.failCall("SysAllocString", c.nth, E_OUTOFMEMORY);

    std::vector<NamedEdid> list;
    EXPECT_FALSE(loadWmiEdids(list));
    expectOneBox(c.message);
    EXPECT_THAT(machine().ledger.problems(), IsEmpty());
    expectOrderlyAccounting();
  }
}

TEST_F(WmiEdidReaderTest, ThreadAlreadyInTheMultithreadedApartmentCountsAsSuccess) {
  // CoInitializeEx answers S_FALSE here. The read still succeeds and still calls CoUninitialize
  // once.
  wmi().apartment = standin::Apartment::Multithreaded;  // CoInitializeEx answers S_FALSE
  wmi().addMonitor(instanceNameFor(0), test::realEdid(kThreeMonitors[0]));

  std::vector<NamedEdid> list;
  EXPECT_TRUE(loadWmiEdids(list));
  expectEntries(list, {{expectedNameFor(0), test::realEdid(kThreeMonitors[0])}});
  EXPECT_THAT(wmi().messageBoxes, IsEmpty());
  EXPECT_EQ(machine().failures.calls("CoUninitialize"), 1) << "S_FALSE must be balanced too";
}

TEST_F(WmiEdidReaderTest, NoInstanceGivesTrueAnEmptyListAndNoMessage) {
  // The leftover entry must be gone: the reader empties the list even when it finds no instance.
  std::vector<NamedEdid> list = {{Text("LEFT OVER"), Bytes{1, 2, 3}}};
  EXPECT_TRUE(loadWmiEdids(list));
  EXPECT_TRUE(list.empty());
  EXPECT_THAT(wmi().messageBoxes, IsEmpty());
  // One Next call, answering that nothing is left.
  EXPECT_EQ(machine().failures.calls("IEnumWbemClassObject::Next"), 1);
  EXPECT_EQ(machine().failures.calls("CoUninitialize"), 1);
}

TEST_F(WmiEdidReaderTest, QueryWithoutEnumeratorGivesTrueAndAnEmptyList) {
  addThreeMonitors();
  // ExecQuery succeeds but hands out no enumerator. That counts as no instances: true, an empty
  // list and no Next call.
  wmi().emptyResults.insert("IWbemServices::ExecQuery");

  std::vector<NamedEdid> list = {{Text("LEFT OVER"), Bytes{1}}};
  EXPECT_TRUE(loadWmiEdids(list));
  EXPECT_TRUE(list.empty());
  EXPECT_THAT(wmi().messageBoxes, IsEmpty());
  EXPECT_EQ(machine().failures.calls("IEnumWbemClassObject::Next"), 0);
}

// A failing ExecMethod ends the current monitor's blocks quietly: true, no box, and the other
// monitor is still read. failingCall counts ExecMethod calls over the whole read, and monitor 0 is
// read first, so call k is its block k - 1. For example, 4 keeps blocks 0 to 2.
TEST_F(WmiEdidReaderTest, ExecMethodFailureEndsTheBlocksSilently) {
  const Bytes edid = test::realEdid("0512-12f774a02387");
  const struct Case {
    const char* name;
    int failingCall;  // of ExecMethod; 0: none
    bool noBlocks;
    Bytes expected;
    // Every ExecMethod succeeds without handing out its result, for the second monitor too.
    bool noOutParameters = false;
  } cases[] = {
      {"block 0 fails: an entry with an empty EDID", 1, false, Bytes{}},
      {"no call hands out its out-parameters: entries with empty EDIDs", 0, false, Bytes{}, true},
      {"the monitor has no block at all", 0, true, Bytes{}},
      {"block 1 fails: block 0 only", 2, false, block(edid, 0)},
      {"block 3 fails: blocks 0 to 2", 4, false,
       concat(concat(block(edid, 0), block(edid, 1)), block(edid, 2))},
      {"no failure: every block", 0, false, edid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    // Bytes{} gives a monitor with no blocks at all.
    wmi().addMonitor(instanceNameFor(0), c.noBlocks ? Bytes{} : edid);
    wmi().addMonitor(instanceNameFor(1), test::realEdid(kThreeMonitors[0]));
    if (c.failingCall != 0) machine().failures.failCall(kExecMethod, c.failingCall, WBEM_E_FAILED);
    if (c.noOutParameters) handsOutNoObject<kExecMethod>();

    std::vector<NamedEdid> list;
    EXPECT_TRUE(loadWmiEdids(list));
    expectEntries(list, {{expectedNameFor(0), c.expected},
                         {expectedNameFor(1),
                          c.noOutParameters ? Bytes{} : test::realEdid(kThreeMonitors[0])}});
    EXPECT_THAT(wmi().messageBoxes, IsEmpty());
    EXPECT_THAT(machine().ledger.problems(), IsEmpty());
    expectOrderlyAccounting();
  }
}

TEST_F(WmiEdidReaderTest, ReadsAtMost256Blocks) {
  Bytes edid;
  // 300 blocks of 128 bytes. Byte i of block n is (n × 7 + i) mod 256, so blocks differ and a
  // wrong block order would show.
  for (int n = 0; n < 300; ++n) {
    for (int i = 0; i < 128; ++i) edid.push_back(static_cast<std::uint8_t>(n * 7 + i));
  }
  wmi().addMonitor(u"DISPLAY\\BIG\\1_0", edid);

  std::vector<NamedEdid> list;
  EXPECT_TRUE(loadWmiEdids(list));
  // Only the first 256 blocks, 32768 bytes, come back. The Put count here equals the ExecMethod
  // count, with no extra Put after the last block.
  expectEntries(list, {{Text("DISPLAY\\BIG\\1"), Bytes(edid.begin(), edid.begin() + 256 * 128)}});
  EXPECT_EQ(machine().failures.calls("IWbemServices::ExecMethod"), 256);
  EXPECT_EQ(machine().failures.calls("IWbemClassObject::Put(BlockId)"), 256);
  EXPECT_THAT(wmi().messageBoxes, IsEmpty());
}

// Only the last underscore counts, and only a to z are raised to A to Z. Any other unit, including
// both halves of a surrogate pair, is kept as it is.
TEST_F(WmiEdidReaderTest, InstanceNameIsCutAtItsLastUnderscoreAndUpperCased) {
  const struct Case {
    const char* name;
    std::u16string instanceName;
    std::u16string expected;
  } cases[] = {
      {"an instance name as the monitor driver gives it",
       u"DISPLAY\\ABC1234\\5&1a2b3c4d&0&UID4352_0", u"DISPLAY\\ABC1234\\5&1A2B3C4D&0&UID4352"},
      {"several underscores: the last one only", u"A_B_c", u"A_B"},
      {"no underscore: whole", u"display\\abc\\1&2", u"DISPLAY\\ABC\\1&2"},
      {"underscore first", u"_0", u""},
      {"underscore last", u"abc_", u"ABC"},
      {"empty", u"", u""},
      {"letters outside a to z unchanged", u"\u00e9cran\u00df\u0131_x\u00ff_7",
       u"\u00e9CRAN\u00df\u0131_X\u00ff"},
      {"a surrogate pair stays two units", u"m\U0001F5A5n_0", u"M\U0001F5A5N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    wmi().addMonitor(c.instanceName, test::realEdid(kThreeMonitors[0]));

    std::vector<NamedEdid> list;
    EXPECT_TRUE(loadWmiEdids(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, Text(wide(c.expected.c_str())));
    EXPECT_EQ(list[0].edid, test::realEdid(kThreeMonitors[0]));
    EXPECT_THAT(machine().ledger.problems(), IsEmpty());
  }
}

// Each row replaces at most one of InstanceName, __Path or block 0. A second, normal monitor is
// always read after it, to show that the read goes on. A value of the wrong kind gives an empty
// name, an empty EDID, or nothing from that block. A byte array gives at most the first
// dimension's count of bytes from its start. For example, 4 × 32 gives 4 bytes, and lower bound 5
// still gives all 128 bytes.
TEST_F(WmiEdidReaderTest, HostileValuesAreReadOnlyAsFarAsTheyHoldWhatIsAsked) {
  const Bytes edid = test::realEdid("0256-a1dd6637ff89");
  const Bytes block0 = block(edid, 0);
  const Bytes block1 = block(edid, 1);

  // One dimension of `elements` starting at `lowerBound`, over the bytes in `data`.
  auto array = [](ULONG elements, std::vector<BYTE> data, LONG lowerBound = 0) {
    WmiArray made;
    made.dimensions = {{elements, lowerBound}};
    made.data = std::move(data);
    return made;
  };
  auto twoDimensions = [](ULONG first, ULONG second, std::vector<BYTE> data) {
    WmiArray made;
    made.dimensions = {{first, 0}, {second, 0}};
    made.data = std::move(data);
    return made;
  };
  // Dimensions are removed after building, for an array that claims none.
  WmiArray noDimensions = array(0, block0);
  noDimensions.dimensions.clear();
  WmiArray noElementSize = array(128, block0);
  // An element size of 0 yields no bytes even though the data holds 128.
  noElementSize.elementSize = 0;
  // 32 four-byte elements over the same 128 bytes, to show that element type and size, not byte
  // count, decide.
  WmiArray longs = array(32, block0);
  longs.elementType = VT_I4;
  longs.elementSize = 4;
  WmiArray signedBytes = array(128, block0);
  signedBytes.elementType = VT_I1;

  const struct Case {
    const char* name;
    std::optional<WmiValue> instanceName;
    std::optional<WmiValue> path;
    std::optional<WmiValue> block0;
    std::u16string expectedName;
    Bytes expectedEdid;
  } cases[] = {
      // "InstanceName" that holds no string: the empty name.
      {"InstanceName VT_I4", WmiValue::scalar(VT_I4, 0x41424344), {}, {}, u"", edid},
      {"InstanceName VT_NULL", WmiValue::null(), {}, {}, u"", edid},
      {"InstanceName VT_EMPTY", WmiValue::empty(), {}, {}, u"", edid},
      {"InstanceName null BSTR", WmiValue::nullBstr(), {}, {}, u"", edid},
      {"InstanceName a byte array", WmiValue::bytes({'a', '_', 'b', 0}), {}, {}, u"", edid},
      // "__Path" that holds no string: an empty path, which ExecMethod refuses.
      {"__Path VT_I4", {}, WmiValue::scalar(VT_I4, 7), {}, u"DISPLAY\\X\\1", Bytes{}},
      {"__Path VT_NULL", {}, WmiValue::null(), {}, u"DISPLAY\\X\\1", Bytes{}},
      {"__Path null BSTR", {}, WmiValue::nullBstr(), {}, u"DISPLAY\\X\\1", Bytes{}},
      {"__Path a byte array", {}, WmiValue::bytes({1, 2, 3}), {}, u"DISPLAY\\X\\1", Bytes{}},
      {"__Path of no instance",
       {},
       WmiValue::string(u"\\\\STANDIN\\ROOT\\WMI:Other"),
       {},
       u"DISPLAY\\X\\1",
       Bytes{}},
      // "BlockContent" that holds no array: block 0 adds nothing, block 1 still comes.
      {"BlockContent VT_BSTR", {}, {}, WmiValue::string(u"0123456789"), u"DISPLAY\\X\\1", block1},
      {"BlockContent VT_I4", {}, {}, WmiValue::scalar(VT_I4, 128), u"DISPLAY\\X\\1", block1},
      {"BlockContent VT_NULL", {}, {}, WmiValue::null(), u"DISPLAY\\X\\1", block1},
      {"BlockContent VT_EMPTY", {}, {}, WmiValue::empty(), u"DISPLAY\\X\\1", block1},
      {"BlockContent null array",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, std::nullopt),
       u"DISPLAY\\X\\1",
       block1},
      {"BlockContent by reference",
       {},
       {},
       WmiValue::arrayOf(VT_BYREF | VT_ARRAY | VT_UI1, array(128, block0)),
       u"DISPLAY\\X\\1",
       block1},
      {"BlockContent without dimensions",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, noDimensions),
       u"DISPLAY\\X\\1",
       block1},
      // Counts: negative ones append nothing, none appends more than the array holds.
      {"count 2^31 is negative",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, array(0x80000000u, block0)),
       u"DISPLAY\\X\\1",
       block1},
      {"count 2^32 - 1 is negative",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, array(0xFFFFFFFFu, block0)),
       u"DISPLAY\\X\\1",
       block1},
      {"count 0",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, array(0, {})),
       u"DISPLAY\\X\\1",
       block1},
      {"absurd count over an empty second dimension",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, twoDimensions(0x7FFFFFFF, 0, {})),
       u"DISPLAY\\X\\1",
       block1},
      {"count over an empty second dimension",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, twoDimensions(300, 0, {})),
       u"DISPLAY\\X\\1",
       block1},
      {"count over an empty second dimension, with data",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, twoDimensions(200, 0, block0)),
       u"DISPLAY\\X\\1",
       block1},
      {"elements of no size",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, noElementSize),
       u"DISPLAY\\X\\1",
       block1},
      // Arrays that hold what is asked: the first dimension's count of bytes, from the start.
      {"two dimensions: the first one's count",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, twoDimensions(4, 32, block0)),
       u"DISPLAY\\X\\1",
       concat(Bytes(block0.begin(), block0.begin() + 4), block1)},
      // Only an array of bytes is a block: arrays of other elements, even one byte wide, add
      // nothing.
      {"an array of VT_I4",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_I4, longs),
       u"DISPLAY\\X\\1",
       block1},
      {"an array of VT_I1",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_I1, signedBytes),
       u"DISPLAY\\X\\1",
       block1},
      {"lower bound 5 is not used",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, array(128, block0, 5)),
       u"DISPLAY\\X\\1",
       edid},
      {"negative lower bound is not used",
       {},
       {},
       WmiValue::arrayOf(VT_ARRAY | VT_UI1, array(128, block0, -3)),
       u"DISPLAY\\X\\1",
       edid},
      {"a short block",
       {},
       {},
       WmiValue::bytes({0, 1, 2}),
       u"DISPLAY\\X\\1",
       concat(Bytes{0, 1, 2}, block1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::resetMachine();
    // Lower case and "_0" here become "DISPLAY\X\1", the name expected in most rows.
    standin::WmiMonitor& monitor = wmi().addMonitor(u"display\\x\\1_0", edid);
    monitor.instanceNameValue = c.instanceName;
    monitor.pathValue = c.path;
    // Only block 0 is replaced, so block 1 of the real EDID still comes after it.
    if (c.block0) monitor.blocks[0] = *c.block0;
    wmi().addMonitor(instanceNameFor(1), test::realEdid(kThreeMonitors[1]));

    std::vector<NamedEdid> list;
    EXPECT_TRUE(loadWmiEdids(list));
    expectEntries(list, {{Text(wide(c.expectedName.c_str())), c.expectedEdid},
                         {expectedNameFor(1), test::realEdid(kThreeMonitors[1])}});
    EXPECT_THAT(wmi().messageBoxes, IsEmpty());
    EXPECT_THAT(machine().ledger.problems(), IsEmpty());
    expectOrderlyAccounting();
  }
}

TEST_F(WmiEdidReaderTest, ADimensionWhoseBoundsCannotBeReadLimitsTheArrayToNothing) {
  // 300 elements claimed over a second dimension that holds none, in a buffer of 10 bytes: the
  // second dimension's upper bound (the third upper-bound query) cannot be read.
  WmiArray claimed;
  // 300 × 0 elements over 10 bytes.
  claimed.dimensions = {{300, 0}, {0, 0}};
  claimed.data = std::vector<BYTE>(10, 0xAB);
  standin::WmiMonitor& monitor = wmi().addMonitor(u"DISPLAY\\X\\1_0", Bytes(128, 1));
  monitor.blocks[0] = WmiValue::arrayOf(VT_ARRAY | VT_UI1, claimed);
  // Failing the third upper-bound query makes the array yield nothing, not a box. The monitor's
  // only block is block 0, so its EDID is empty.
  machine().failures.failCall("SafeArrayGetUBound", 3, E_INVALIDARG);

  std::vector<NamedEdid> list;
  EXPECT_TRUE(loadWmiEdids(list));
  expectEntries(list, {{Text("DISPLAY\\X\\1"), Bytes()}});
}

// Every call with its documented arguments, as often as the read of one monitor of two blocks
// needs them. Their order is the reader's own but for the rules that matter, below; releases go
// in reverse order of hand-out, which the fixture's accounting checks after every test.
TEST_F(WmiEdidReaderTest, CallsWithTheDocumentedArgumentsInTheOrderThatMatters) {
  // 256 bytes give two blocks. The path is set to "PATH-1" so that ExecMethod's object path stands
  // out in the log.
  standin::WmiMonitor& monitor =
      wmi().addMonitor(u"DISPLAY\\ABC\\1_0", test::realEdid("0256-a1dd6637ff89"));
  monitor.path = u"PATH-1";

  std::vector<NamedEdid> list;
  EXPECT_TRUE(loadWmiEdids(list));

  const std::string initialise = "CoInitializeEx(null, 0x0)";
  const std::string security = "CoInitializeSecurity(null, -1, null, null, 0, 3, null, 0x0, null)";
  const std::string locator =
      "CoCreateInstance({4590F811-1D3A-11D0-891F-00AA004B2E24}, null, 0x1, "
      "{DC12A687-737F-11CF-884D-00AA004B2E24})";
  const std::string connect =
      "locator->ConnectServer(\"ROOT\\WMI\", null, null, null, 0, null, null)";
  const std::string blanket = "CoSetProxyBlanket(services, 10, 0, null, 3, 3, null, 0x0)";
  const std::string getObject =
      "services->GetObject(\"WmiMonitorDescriptorMethods\", 0, null, object: requested, call "
      "result: null)";
  const std::string execQuery =
      "services->ExecQuery(\"WQL\", \"SELECT * FROM WmiMonitorDescriptorMethods\", 0x20, null)";
  const std::string execMethod =
      "services->ExecMethod(\"PATH-1\", \"WmiGetMonitorRawEEdidV1Block\", 0, null, in-parameters, "
      "out: requested, call result: null)";
  auto put = [](int block) {
    return "in-parameters->Put(\"BlockId\", 0, VT_UI1 " + std::to_string(block) + ", 0)";
  };
  // Three Puts for two blocks: the third ExecMethod finds no block 2, ends the monitor, and leaves
  // no out-parameters to release.
  const std::vector<std::string> expected = {
      initialise,
      security,
      locator,
      "SysAllocString(\"ROOT\\WMI\")",
      connect,
      blanket,
      "SysAllocString(\"WmiMonitorDescriptorMethods\")",
      getObject,
      "SysAllocString(\"WmiGetMonitorRawEEdidV1Block\")",
      "class->GetMethod(\"WmiGetMonitorRawEEdidV1Block\", 0, in-signature: requested, "
      "out-signature: null)",
      "in-signature->SpawnInstance(0)",
      "SysAllocString(\"WQL\")",
      "SysAllocString(\"SELECT * FROM WmiMonitorDescriptorMethods\")",
      execQuery,
      "enumerator->Next(-1, 1)",
      "instance 1->Get(\"__Path\", 0, type: null, flavor: null)",
      "instance 1->Get(\"InstanceName\", 0, type: null, flavor: null)",
      put(0),
      execMethod,
      "out-parameters 1.0->Get(\"BlockContent\", 0, type: null, flavor: null)",
      "VariantClear(BlockContent of out-parameters 1.0)",
      "out-parameters 1.0->Release()",
      "VariantClear(VT_UI1 0)",
      put(1),
      execMethod,
      "out-parameters 1.1->Get(\"BlockContent\", 0, type: null, flavor: null)",
      "VariantClear(BlockContent of out-parameters 1.1)",
      "out-parameters 1.1->Release()",
      "VariantClear(VT_UI1 1)",
      put(2),
      execMethod,
      "VariantClear(VT_UI1 2)",
      "VariantClear(InstanceName of instance 1)",
      "VariantClear(__Path of instance 1)",
      "instance 1->Release()",
      "enumerator->Next(-1, 1)",
      "enumerator->Release()",
      "SysFreeString(\"SELECT * FROM WmiMonitorDescriptorMethods\")",
      "SysFreeString(\"WQL\")",
      "in-parameters->Release()",
      "in-signature->Release()",
      "SysFreeString(\"WmiGetMonitorRawEEdidV1Block\")",
      "class->Release()",
      "SysFreeString(\"WmiMonitorDescriptorMethods\")",
      "services->Release()",
      "SysFreeString(\"ROOT\\WMI\")",
      "locator->Release()",
      "CoUninitialize()",
  };
  const std::vector<std::string>& calls = wmi().calls;
  // The unordered match checks each call and how often it occurs. Order is checked only for the
  // rules below.
  EXPECT_THAT(calls, ::testing::UnorderedElementsAreArray(expected));

  // The n-th occurrence (1-based) of `call`, or the end.
  auto at = [&](const std::string& call, int nth = 1) {
    auto it = calls.begin();
    for (int seen = 0; it != calls.end(); ++it) {
      if (*it == call && ++seen == nth) break;
    }
    return it - calls.begin();
  };
  const auto end = static_cast<std::ptrdiff_t>(calls.size());
  // COM is joined before anything else and left after everything else.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), initialise);
  EXPECT_EQ(calls.back(), "CoUninitialize()");
  // The process's security is set before the first interface exists, and the services' proxy
  // blanket before the services are first used.
  EXPECT_LT(at(security), at(locator));
  // The blanket must come before whichever of GetObject and ExecQuery is first.
  EXPECT_LT(at(blanket), std::min(at(getObject), at(execQuery)));
  EXPECT_LT(at(connect), at(blanket));
  // Each block's number is put before the call that reads that block, and after the call that
  // read the one before.
  for (int block = 0; block < 3; ++block) {
    SCOPED_TRACE("block " + std::to_string(block));
    EXPECT_LT(at(put(block)), at(execMethod, block + 1));
    if (block > 0) {
      EXPECT_GT(at(put(block)), at(execMethod, block));
    }
    // ExecMethod occurs at least block + 1 times.
    EXPECT_LT(at(execMethod, block + 1), end);
  }
  expectEntries(list, {{Text("DISPLAY\\ABC\\1"), test::realEdid("0256-a1dd6637ff89")}});
}

// The block number is put as a VT_UI1 value counting up from 0. The seven Puts cover six blocks,
// plus the one that finds no more.
TEST_F(WmiEdidReaderTest, BlockNumbersGoUpAsOneByteValues) {
  wmi().addMonitor(u"DISPLAY\\ABC\\1_0", test::realEdid("0768-6551b7671718"));

  std::vector<NamedEdid> list;
  EXPECT_TRUE(loadWmiEdids(list));
  std::vector<std::string> puts;
  for (const std::string& call : wmi().calls) {
    if (call.rfind("in-parameters->Put(", 0) == 0) puts.push_back(call);
  }
  EXPECT_THAT(puts, ElementsAre("in-parameters->Put(\"BlockId\", 0, VT_UI1 0, 0)",
                                "in-parameters->Put(\"BlockId\", 0, VT_UI1 1, 0)",
                                "in-parameters->Put(\"BlockId\", 0, VT_UI1 2, 0)",
                                "in-parameters->Put(\"BlockId\", 0, VT_UI1 3, 0)",
                                "in-parameters->Put(\"BlockId\", 0, VT_UI1 4, 0)",
                                "in-parameters->Put(\"BlockId\", 0, VT_UI1 5, 0)",
                                "in-parameters->Put(\"BlockId\", 0, VT_UI1 6, 0)"));
  expectEntries(list, {{Text("DISPLAY\\ABC\\1"), test::realEdid("0768-6551b7671718")}});
}

}  // namespace
}  // namespace TAV
