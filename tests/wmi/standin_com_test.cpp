// The stand-in's COM, WMI and MessageBoxW on their own: that they keep Windows' rules the reader
// relies on, and that their accounting really catches leaks, double releases and misuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/standin/com_runtime.h"
#include "platform/standin/machine.h"
#include "platform/win32.h"
#include "tests/support/standin_test.h"
#include "text/bytes.h"

namespace TAV {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Class id that createLocator passes to CoCreateInstance; CoCreateInstanceKnowsTheLocatorOnly also
// passes it where an interface id is expected, to get E_NOINTERFACE.
constexpr CLSID kWbemLocatorClass = {
    0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
// Interface id asked for together with kWbemLocatorClass. Only this pair gives an object.
constexpr IID kWbemLocatorInterface = {
    0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// Helpers over the shared machine() of test::StandinTest. Tests that provoke ledger problems on
// purpose read them through problemsThenReset, so nothing is left for the fixture's own check.
class StandinComTest : public test::StandinTest {
 protected:
  static standin::Wmi& wmi() { return machine().wmi; }

  // The ledger's problems, after which the machine starts afresh so that the fixture's own check
  // finds none.
  static std::vector<std::string> problemsThenReset() {
    // The copy has to be taken before resetMachine. Reading the ledger after the reset would find
    // the fresh machine's empty one.
    std::vector<std::string> problems = machine().ledger.problems();
    standin::resetMachine();
    return problems;
  }

  // COM must be initialised first, or CoCreateInstance answers CO_E_NOTINITIALIZED. The EXPECT_EQ
  // records a failure but does not return, so callers still get a null pointer and must check it
  // before use.
  static IWbemLocator* createLocator() {
    IWbemLocator* locator = nullptr;
    EXPECT_EQ(CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER,
                               kWbemLocatorInterface, reinterpret_cast<void**>(&locator)),
              S_OK);
    return locator;
  }
};

// "ROOT\WMI" is 8 UTF-16 units, so the length is 8, the 4-byte prefix before the pointer holds 8 ×
// 2 = 16 bytes, and unit 8 is the terminating zero.
TEST_F(StandinComTest, BstrIsLengthPrefixedAndZeroTerminated) {
  BSTR text = SysAllocString(wide(u"ROOT\\WMI"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 8u);
  std::uint32_t bytes = 0;
  // memcpy reads the prefix without assuming its alignment or type.
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - 4, sizeof bytes);
  EXPECT_EQ(bytes, 16u);
  EXPECT_EQ(text[8], 0);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(text);
  SysFreeString(nullptr);
  // One allocation gives one release. Freeing null counts as no release.
  EXPECT_EQ(machine().ledger.released(standin::Resource::Bstr), 1);
}

// "kept" is never freed and "twice" is freed two times, so the ledger reports exactly two
// problems. ElementsAre fixes their order: the second release comes before the leak.
TEST_F(StandinComTest, LedgerCatchesBstrLeaksAndDoubleFrees) {
  SysAllocString(wide(u"kept"));
  BSTR twice = SysAllocString(wide(u"twice"));
  SysFreeString(twice);
  SysFreeString(twice);
  const std::vector<std::string> problems = problemsThenReset();
  EXPECT_THAT(problems, ElementsAre(HasSubstr("second release of BSTR"), HasSubstr("leaked BSTR")));
}

// Only calls that succeed count as acquisitions: S_OK and S_FALSE do, the refused switch to
// apartment threading does not. So two CoUninitialize calls balance it.
TEST_F(StandinComTest, CoInitializeExFollowsTheApartmentRules) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(machine().ledger.acquired(standin::Resource::ComThread), 2);
}

// A thread already in a single-threaded apartment gets RPC_E_CHANGED_MODE. Nothing is acquired, so
// no CoUninitialize is owed.
TEST_F(StandinComTest, ASingleThreadedThreadRefusesTheMultithreadedApartment) {
  wmi().apartment = standin::Apartment::SingleThreaded;
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(machine().ledger.acquired(standin::Resource::ComThread), 0);
}

// Planning a success code only changes the answer. The thread is still initialised (one
// outstanding), so the test has to uninitialise it.
TEST_F(StandinComTest, APlannedSuccessCodeIsReturnedWithTheWorkDone) {
  machine().failures.failCall("CoInitializeEx", 1, S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(machine().ledger.outstanding(standin::Resource::ComThread), 1);
  CoUninitialize();
}

// With no initialisation to end, the ledger reports exactly one problem about COM initialisation.
TEST_F(StandinComTest, LedgerCatchesAnUnbalancedCoUninitialize) {
  CoUninitialize();
  EXPECT_THAT(problemsThenReset(), ElementsAre(HasSubstr("COM initialisation")));
}

// object starts at 1 to show that the failing call writes null. After initialisation, a wrong
// class, an out-of-process context and an unknown interface each fail, and no interface is ever
// acquired.
TEST_F(StandinComTest, CoCreateInstanceKnowsTheLocatorOnly) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER,
                             kWbemLocatorInterface, &object),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(
      CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_INPROC_SERVER, kWbemLocatorInterface, &object),
      REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_LOCAL_SERVER, kWbemLocatorInterface,
                             &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER, kWbemLocatorClass,
                             &object),
            E_NOINTERFACE);
  EXPECT_EQ(machine().ledger.acquired(standin::Resource::ComInterface), 0);
  CoUninitialize();
  EXPECT_THAT(problemsThenReset(), IsEmpty());
}

// twice goes up to 2 references and back to 0. Its third Release still answers 0 but counts as a
// second release. leaked is never released, which gives the second problem.
TEST_F(StandinComTest, LedgerCatchesInterfaceLeaksDoubleReleasesAndLateCalls) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IWbemLocator* leaked = createLocator();
  IWbemLocator* twice = createLocator();
  ASSERT_NE(leaked, nullptr);
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->AddRef(), 2u);
  EXPECT_EQ(twice->Release(), 1u);
  EXPECT_EQ(twice->Release(), 0u);
  EXPECT_EQ(twice->Release(), 0u);
  IWbemServices* services = nullptr;
  // A call through an interface whose last reference is gone fails with WBEM_E_FAILED and is
  // recorded as misuse.
  EXPECT_EQ(
      twice->ConnectServer(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
      WBEM_E_FAILED);
  EXPECT_THAT(wmi().misuse,
              ElementsAre(HasSubstr("locator->ConnectServer after its last Release")));
  CoUninitialize();
  EXPECT_THAT(problemsThenReset(),
              ElementsAre(HasSubstr("second release of COM interface reference"),
                          HasSubstr("leaked COM interface")));
}

// 200 bytes make two blocks, 128 bytes and 72 bytes. The path doubles each backslash of the
// instance name.
TEST_F(StandinComTest, ServicesAnswerFromTheMachinesMonitors) {
  standin::WmiMonitor& monitor = wmi().addMonitor(u"DISPLAY\\A\\1_0", Bytes(200, 0x5A));
  ASSERT_EQ(monitor.blocks.size(), 2u);
  EXPECT_EQ(
      monitor.path,
      u"\\\\STANDIN\\ROOT\\WMI:WmiMonitorDescriptorMethods.InstanceName=\"DISPLAY\\\\A\\\\1_0\"");

  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IWbemLocator* locator = createLocator();
  BSTR name = SysAllocString(wide(u"root\\wmi"));
  IWbemServices* services = nullptr;
  ASSERT_EQ(locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
            S_OK);
  BSTR language = SysAllocString(wide(u"WQL"));
  BSTR query = SysAllocString(wide(u"SELECT * FROM WmiMonitorDescriptorMethods"));
  IEnumWbemClassObject* enumerator = nullptr;
  ASSERT_EQ(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY, nullptr, &enumerator),
            S_OK);

  IWbemClassObject* objects[2] = {};
  // returned starts at 7 to prove that Next writes it. Asking for 2 objects when only 1 exists
  // gives WBEM_S_FALSE with 1.
  ULONG returned = 7;
  EXPECT_EQ(enumerator->Next(WBEM_INFINITE, 2, objects, &returned), WBEM_S_FALSE);
  ASSERT_EQ(returned, 1u);
  VARIANT value{};
  VariantInit(&value);
  CIMTYPE type = 0;
  ASSERT_EQ(objects[0]->Get(wide(u"InstanceName"), 0, &value, &type, nullptr), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(type, CIM_STRING);
  // "DISPLAY\A\1_0" is 13 units.
  EXPECT_EQ(SysStringLen(value.bstrVal), 13u);
  // This shallow copy shares the BSTR. It is cleared only at the end, after the accounting has
  // been checked, to show that a second clear counts as a second release.
  VARIANT copy = value;
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_EQ(objects[0]->Get(wide(u"NoSuchProperty"), 0, &value, nullptr, nullptr),
            WBEM_E_NOT_FOUND);
  // With the single instance handed out, the enumerator is exhausted: S_FALSE and 0 objects.
  EXPECT_EQ(enumerator->Next(WBEM_INFINITE, 1, objects + 1, &returned), WBEM_S_FALSE);
  EXPECT_EQ(returned, 0u);

  objects[0]->Release();
  enumerator->Release();
  SysFreeString(query);
  SysFreeString(language);
  services->Release();
  SysFreeString(name);
  locator->Release();
  CoUninitialize();
  EXPECT_THAT(wmi().misuse, IsEmpty());
  EXPECT_THAT(machine().ledger.problems(), IsEmpty());

  // The content of a VARIANT goes once, whichever copy clears it.
  VariantClear(&copy);
  EXPECT_THAT(problemsThenReset(), ElementsAre(HasSubstr("second release of VARIANT")));
}

TEST_F(StandinComTest, ArraysKeepTheirBoundsAsWindowsDoes) {
  standin::WmiArray description;
  // Each pair is {element count, lower bound}. Dimension 1 has 3 elements from 1, so its upper
  // bound is 3; dimension 2 has 4 from -2, so its upper bound is 1. 3 × 4 = 12 bytes.
  description.dimensions = {{3, 1}, {4, -2}};
  description.data = std::vector<BYTE>(12, 9);
  VARIANT value{};
  VariantInit(&value);
  standin::handOutVariant(value, standin::WmiValue::arrayOf(VT_ARRAY | VT_UI1, description),
                          "test array");

  ASSERT_EQ(value.vt, VT_ARRAY | VT_UI1);
  SAFEARRAY* array = value.parray;
  EXPECT_EQ(SafeArrayGetDim(array), 2u);
  EXPECT_EQ(SafeArrayGetElemsize(array), 1u);
  EXPECT_EQ(array->rgsabound[0].cElements, 4u) << "the last dimension is stored first";
  LONG bound = 0;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &bound), S_OK);
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &bound), S_OK);
  EXPECT_EQ(bound, 3);
  EXPECT_EQ(SafeArrayGetLBound(array, 2, &bound), S_OK);
  EXPECT_EQ(bound, -2);
  EXPECT_EQ(SafeArrayGetUBound(array, 2, &bound), S_OK);
  EXPECT_EQ(bound, 1);
  // Dimension numbers start at 1, so 0 and 3 are both out of range for two dimensions.
  EXPECT_EQ(SafeArrayGetUBound(array, 3, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetLBound(array, 0, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(static_cast<const BYTE*>(array->pvData)[11], 9);

  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_THAT(wmi().misuse, IsEmpty());
  // Querying the array after VariantClear destroyed it is recorded as misuse. The list is cleared
  // afterwards so that the fixture's check passes.
  SafeArrayGetDim(array);
  EXPECT_THAT(wmi().misuse, ElementsAre(HasSubstr("destroyed SAFEARRAY")));
  wmi().misuse.clear();
}

// CoUninitialize and SysFreeString cannot report a failure, and VariantClear's leaves the VARIANT
// as it was: each made to fail leaves its resource open, which the ledger notes as refused.
TEST_F(StandinComTest, AFailedReleaseLeavesItsResourceOpen) {
  struct Case {
    const char* function;
    void (*run)();
  } cases[] = {
      {"CoUninitialize",
       [] {
         CoInitializeEx(nullptr, COINIT_MULTITHREADED);
         CoUninitialize();
       }},
      {"SysFreeString", [] { SysFreeString(SysAllocString(wide(u"kept"))); }},
      {"VariantClear",
       [] {
         VARIANT value{};
         VariantInit(&value);
         standin::handOutVariant(value, standin::WmiValue::bytes({1, 2}), "kept");
         // The planned code comes back unchanged.
         EXPECT_EQ(VariantClear(&value), static_cast<HRESULT>(0x8002000D));
         EXPECT_EQ(value.vt, VT_ARRAY | VT_UI1) << "the VARIANT still holds its array";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    standin::resetMachine();
    // Only the first call of each function fails, so setup calls that come later in a case, such
    // as SysAllocString, still succeed.
    machine().failures.failCall(c.function, 1, static_cast<HRESULT>(0x8002000D));
    c.run();
    // The refusal is noted on its own. The resource it left open is then reported as leaked, and
    // as nothing else.
    EXPECT_THAT(machine().ledger.refusals(), SizeIs(1));
    EXPECT_THAT(machine().ledger.problemsBesidesRefused(), IsEmpty());
    EXPECT_THAT(problemsThenReset(), ElementsAre(HasSubstr("leaked")));
  }
}

// These two return counts, not HRESULTs, so a planned failure shows as 0. The second calls are not
// planned to fail and describe the one-dimensional byte array.
TEST_F(StandinComTest, FailedArrayQueriesAnswerZero) {
  VARIANT value{};
  VariantInit(&value);
  standin::handOutVariant(value, standin::WmiValue::bytes({1, 2, 3}), "array");
  machine().failures.failCall("SafeArrayGetDim", 1, E_FAIL);
  machine().failures.failCall("SafeArrayGetElemsize", 1, E_FAIL);
  EXPECT_EQ(SafeArrayGetDim(value.parray), 0u);
  EXPECT_EQ(SafeArrayGetElemsize(value.parray), 0u);
  EXPECT_EQ(SafeArrayGetDim(value.parray), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(value.parray), 1u);
  EXPECT_EQ(VariantClear(&value), S_OK);
}

TEST_F(StandinComTest, APlannedSFalseEndsTheInstanceEnumeration) {
  wmi().addMonitor(u"DISPLAY\\A\\1_0", Bytes(128, 1));
  wmi().addMonitor(u"DISPLAY\\B\\1_0", Bytes(128, 2));
  // The second Next ends the enumeration with S_FALSE even though a second monitor exists, handing
  // out no object.
  machine().failures.failCall("IEnumWbemClassObject::Next", 2, WBEM_S_FALSE);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IWbemLocator* locator = createLocator();
  BSTR name = SysAllocString(wide(u"ROOT\\WMI"));
  IWbemServices* services = nullptr;
  ASSERT_EQ(locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
            S_OK);
  BSTR language = SysAllocString(wide(u"WQL"));
  BSTR query = SysAllocString(wide(u"SELECT * FROM WmiMonitorDescriptorMethods"));
  IEnumWbemClassObject* enumerator = nullptr;
  ASSERT_EQ(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY, nullptr, &enumerator),
            S_OK);
  IWbemClassObject* object = nullptr;
  ULONG returned = 0;
  EXPECT_EQ(enumerator->Next(WBEM_INFINITE, 1, &object, &returned), WBEM_S_NO_ERROR);
  EXPECT_EQ(returned, 1u);
  object->Release();
  object = nullptr;
  EXPECT_EQ(enumerator->Next(WBEM_INFINITE, 1, &object, &returned), WBEM_S_FALSE);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(object, nullptr);
  enumerator->Release();
  SysFreeString(query);
  SysFreeString(language);
  services->Release();
  SysFreeString(name);
  locator->Release();
  CoUninitialize();
}

// MB_OK | MB_ICONERROR is recorded as style 0x10. The call log prints a null owner as null and the
// style in hex.
TEST_F(StandinComTest, MessageBoxWIsRecorded) {
  EXPECT_EQ(MessageBoxW(nullptr, wide(u"Text."), wide(u"Error"), MB_OK | MB_ICONERROR), IDOK);
  ASSERT_THAT(wmi().messageBoxes, SizeIs(1));
  EXPECT_EQ(wmi().messageBoxes[0].text, u"Text.");
  EXPECT_EQ(wmi().messageBoxes[0].caption, u"Error");
  EXPECT_EQ(wmi().messageBoxes[0].style, 0x10u);
  EXPECT_EQ(wmi().messageBoxes[0].owner, nullptr);
  EXPECT_THAT(wmi().calls, ElementsAre("MessageBoxW(null, \"Text.\", \"Error\", 0x10)"));
}

}  // namespace
}  // namespace TAV
