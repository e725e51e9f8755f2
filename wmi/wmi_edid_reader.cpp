#include "wmi/wmi_edid_reader.h"

#include <algorithm>
#include <cstdint>

#include "platform/win32.h"
#include "text/text.h"
#include "wmi/com_holders.h"

namespace TAV {

namespace {

// The WMI locator's class and interface, defined here so that the build needs no wbemuuid library.
// {4590F811-1D3A-11D0-891F-00AA004B2E24}
constexpr CLSID kWbemLocatorClass = {
    0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
// {DC12A687-737F-11CF-884D-00AA004B2E24}
constexpr IID kWbemLocatorInterface = {
    0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// WmiGetMonitorRawEEdidV1Block takes a uint8 block number.
constexpr int kMaxBlocks = 256;

// Whether a box can be seen: the process's window station is visible. Services, scheduled tasks
// run with nobody logged on and management agents' jobs run on a station nobody sees, where the
// modal box would wait for ever for its click. When the question cannot be answered (no station,
// no flags, fewer bytes of them than asked for), the box shows as it always has.
bool someoneCanSeeABox() {
  // Borrowed from the process: never closed.
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr) return true;
  USEROBJECTFLAGS flags{};
  DWORD length = 0;
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &length) ||
      length < sizeof flags) {
    return true;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Shows a failed step's message, where someone can see it, and gives the reader's answer for it.
// Unseen, the run goes on as after a dismissed box.
bool fail(const char16_t* message) {
  if (someoneCanSeeABox()) {
    MessageBoxW(nullptr, wide(message), wide(u"Error"), MB_OK | MB_ICONERROR);
  }
  return false;
}

Bstr makeBstr(const char16_t* literal) { return Bstr(SysAllocString(wide(literal))); }

// Reads the property `name` of `object` into `value`. False when Get fails.
bool getProperty(IWbemClassObject& object, const char16_t* name, Variant& value) {
  VARIANT received = VariantPolicy::empty();
  if (FAILED(object.Get(wide(name), 0, &received, nullptr, nullptr))) return false;
  value.reset(received);
  return true;
}

// The string a VARIANT holds. Only a VT_BSTR holds one; anything else counts as the empty string,
// and so does a null BSTR.
BSTR stringOf(const VARIANT& value) { return value.vt == VT_BSTR ? value.bstrVal : nullptr; }

// The instance name as display records name their devices: cut before the last underscore (kept
// whole without one), a..z upper-cased.
Text monitorName(const VARIANT& instanceName) {
  const Text name(stringOf(instanceName));
  const std::int32_t underscore = name.findLast(U'_');
  return toUpperAscii(underscore < 0 ? name : name.substr(0, static_cast<std::size_t>(underscore)));
}

// The number of elements of dimension `dimension` of `array` as a signed 32-bit count (so that a
// count of 2^31 or more is negative), or -1 when the array has no such dimension.
std::int32_t elementCount(SAFEARRAY* array, UINT dimension) {
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(SafeArrayGetLBound(array, dimension, &lower)) ||
      FAILED(SafeArrayGetUBound(array, dimension, &upper))) {
    return -1;
  }
  // upper = lower + count - 1 in 32-bit arithmetic, so the unsigned difference gives the count
  // back.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(upper) -
                                   static_cast<std::uint32_t>(lower) + 1u);
}

// The size in bytes of everything `array` holds: the element size times every dimension's count,
// saturated at 2^32 (more than any count can ask for).
std::uint64_t arrayByteSize(SAFEARRAY* array, UINT dimensions) {
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 32;
  std::uint64_t size = SafeArrayGetElemsize(array);
  for (UINT dimension = 1; dimension <= dimensions && size > 0; ++dimension) {
    const std::int32_t count = elementCount(array, dimension);
    // A dimension whose bounds cannot be read, or that counts below zero, holds nothing we can
    // vouch for.
    if (count < 0) return 0;
    size = std::min(size * static_cast<std::uint32_t>(count), kSaturated);
  }
  return size;
}

// Appends the bytes of the array that a "BlockContent" VARIANT holds: as many as its first
// dimension counts, taken from its data. Only an array of bytes is an EDID block: a VARIANT that
// holds anything else (no array, an array by reference, an array of another element type), a null
// array, an array without dimensions and a negative count append nothing; a count beyond what the
// array holds (its element size times all its counts) appends only what it holds.
void appendBlockContent(const VARIANT& content, Bytes& edid) {
  if (content.vt != (VT_ARRAY | VT_UI1)) return;
  SAFEARRAY* const array = content.parray;
  if (array == nullptr) return;
  const UINT dimensions = SafeArrayGetDim(array);
  if (dimensions == 0) return;
  const std::int32_t count = elementCount(array, 1);
  if (count <= 0) return;
  const std::uint64_t size =
      std::min<std::uint64_t>(static_cast<std::uint32_t>(count), arrayByteSize(array, dimensions));
  if (size == 0 || array->pvData == nullptr) return;
  const auto* data = static_cast<const std::uint8_t*>(array->pvData);
  edid.insert(edid.end(), data, data + size);
}

}  // namespace

bool loadWmiEdids(std::vector<NamedEdid>& list) {
  list.clear();

  // Every holder below is declared when its resource is acquired, so leaving this function by any
  // return releases them in reverse order, CoUninitialize last.
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return fail(u"CoInitializeEx failed.");
  const ComInitialisation com(true);

  if (FAILED(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr))) {
    return fail(u"CoInitializeSecurity failed.");
  }

  // A call that succeeds without handing out its object counts as failed: there is nothing to go
  // on with.
  IWbemLocator* locatorOut = nullptr;
  if (FAILED(CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER,
                              kWbemLocatorInterface, reinterpret_cast<void**>(&locatorOut))) ||
      locatorOut == nullptr) {
    return fail(u"CoCreateInstance failed.");
  }
  const ComInterface<IWbemLocator> locator(locatorOut);

  const Bstr namespaceName = makeBstr(u"ROOT\\WMI");
  IWbemServices* servicesOut = nullptr;
  if (FAILED(locator.get()->ConnectServer(namespaceName.get(), nullptr, nullptr, nullptr, 0,
                                          nullptr, nullptr, &servicesOut)) ||
      servicesOut == nullptr) {
    return fail(u"IWbemLocator::ConnectServer(\"ROOT\\WMI\") failed.");
  }
  const ComInterface<IWbemServices> services(servicesOut);

  if (FAILED(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                               EOAC_NONE))) {
    return fail(u"CoSetProxyBlanket failed.");
  }

  // On Windows, wingdi.h's GetObject macro renames this method (GetObjectA or GetObjectW) where
  // the SDK declares it and here alike, so the call compiles on both builds; the message keeps the
  // name Windows programs know it by.
  const Bstr className = makeBstr(u"WmiMonitorDescriptorMethods");
  IWbemClassObject* classOut = nullptr;
  if (FAILED(services.get()->GetObject(className.get(), 0, nullptr, &classOut, nullptr)) ||
      classOut == nullptr) {
    return fail(u"IWbemServices::GetObjectW(\"WmiMonitorDescriptorMethods\") failed.");
  }
  const ComInterface<IWbemClassObject> monitorClass(classOut);

  const Bstr methodName = makeBstr(u"WmiGetMonitorRawEEdidV1Block");
  IWbemClassObject* inSignatureOut = nullptr;
  if (FAILED(monitorClass.get()->GetMethod(methodName.get(), 0, &inSignatureOut, nullptr)) ||
      inSignatureOut == nullptr) {
    return fail(
        u"WmiMonitorDescriptorMethods::GetMethod(\"WmiGetMonitorRawEEdidV1Block\") failed.");
  }
  const ComInterface<IWbemClassObject> inSignature(inSignatureOut);

  // One in-parameter object serves every call; each call overwrites its BlockId first.
  IWbemClassObject* inParametersOut = nullptr;
  if (FAILED(inSignature.get()->SpawnInstance(0, &inParametersOut)) || inParametersOut == nullptr) {
    return fail(u"WmiGetMonitorRawEEdidV1Block::SpawnInstance failed.");
  }
  const ComInterface<IWbemClassObject> inParameters(inParametersOut);

  const Bstr queryLanguage = makeBstr(u"WQL");
  const Bstr query = makeBstr(u"SELECT * FROM WmiMonitorDescriptorMethods");
  IEnumWbemClassObject* enumeratorOut = nullptr;
  if (FAILED(services.get()->ExecQuery(queryLanguage.get(), query.get(), WBEM_FLAG_FORWARD_ONLY,
                                       nullptr, &enumeratorOut))) {
    return fail(u"IWbemServices::ExecQuery(\"SELECT * FROM WmiMonitorDescriptorMethods\") failed.");
  }
  if (enumeratorOut == nullptr) return true;
  const ComInterface<IEnumWbemClassObject> enumerator(enumeratorOut);

  for (;;) {
    IWbemClassObject* instanceOut = nullptr;
    ULONG returned = 0;
    const HRESULT next = enumerator.get()->Next(WBEM_INFINITE, 1, &instanceOut, &returned);
    // Whatever object came out is ours to release, even one that comes with a failure or a zero
    // count.
    const ComInterface<IWbemClassObject> instance(instanceOut);
    if (FAILED(next)) return fail(u"IEnumWbemClassObject::Next failed.");
    if (returned == 0 || instanceOut == nullptr) break;

    Variant path;
    if (!getProperty(*instance.get(), u"__Path", path)) {
      return fail(u"IWbemClassObject::Get(\"__Path\") failed.");
    }
    Variant instanceName;
    if (!getProperty(*instance.get(), u"InstanceName", instanceName)) {
      return fail(u"IWbemClassObject::Get(\"InstanceName\") failed.");
    }

    Bytes edid;
    for (int block = 0; block < kMaxBlocks; ++block) {
      VARIANT blockNumber = VariantPolicy::empty();
      blockNumber.vt = VT_UI1;
      blockNumber.bVal = static_cast<BYTE>(block);
      const Variant blockId(blockNumber);
      // Put only reads the VARIANT; the SDK declares the pointer without const.
      if (FAILED(inParameters.get()->Put(wide(u"BlockId"), 0, const_cast<VARIANT*>(&blockId.get()),
                                         0))) {
        return fail(u"WmiGetMonitorRawEEdidV1Block::Put(\"BlockId\") failed.");
      }

      // A failing call means the monitor has no block with this number: the EDID ends here.
      IWbemClassObject* outParametersOut = nullptr;
      if (FAILED(services.get()->ExecMethod(stringOf(path.get()), methodName.get(), 0, nullptr,
                                            inParameters.get(), &outParametersOut, nullptr)) ||
          outParametersOut == nullptr) {
        break;
      }
      const ComInterface<IWbemClassObject> outParameters(outParametersOut);

      Variant content;
      if (!getProperty(*outParameters.get(), u"BlockContent", content)) {
        return fail(u"WmiGetMonitorRawEEdidV1Block::Get(\"BlockContent\") failed.");
      }
      appendBlockContent(content.get(), edid);
    }

    list.push_back(NamedEdid{monitorName(instanceName.get()), std::move(edid)});
  }
  return true;
}

}  // namespace TAV
