#include "platform/standin/wbem.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/standin/com_runtime.h"
#include "platform/standin/machine.h"

namespace standin {

namespace {

// The WMI locator's class and the interfaces of the WMI client (wbemcli.idl's published ids).
constexpr CLSID kWbemLocatorClass = {
    0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
constexpr IID kIWbemLocator = {
    0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
constexpr IID kIWbemServices = {
    0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};
constexpr IID kIWbemClassObject = {
    0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
constexpr IID kIEnumWbemClassObject = {
    0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// The one namespace, class and method of the machine's WMI. WMI compares these without case.
constexpr std::u16string_view kNamespace = u"ROOT\\WMI";
constexpr std::u16string_view kClass = u"WmiMonitorDescriptorMethods";
constexpr std::u16string_view kMethod = u"WmiGetMonitorRawEEdidV1Block";
constexpr std::u16string_view kLanguage = u"WQL";
// Language, query, namespace, class and method names are each compared whole and without case, so
// a query with a WHERE clause or extra spaces gets WBEM_E_INVALID_QUERY.
constexpr std::u16string_view kQuery = u"SELECT * FROM WmiMonitorDescriptorMethods";

// Gives ComObject<Interface> the one id it answers besides IUnknown; using ComObject with any
// other interface leaves this template undefined and fails to link.
template <class Interface>
const IID& interfaceId();
template <>
const IID& interfaceId<IWbemLocator>() {
  return kIWbemLocator;
}
template <>
const IID& interfaceId<IWbemServices>() {
  return kIWbemServices;
}
template <>
const IID& interfaceId<IWbemClassObject>() {
  return kIWbemClassObject;
}
template <>
const IID& interfaceId<IEnumWbemClassObject>() {
  return kIEnumWbemClassObject;
}

// Log text for an out-pointer argument, which shows only whether one was passed, e.g. "type: null"
// when pType is null.
std::string requested(const char* what, const void* pointer) {
  return std::string(what) + ": " + (pointer == nullptr ? "null" : "requested");
}

// A new object, owned by the machine, with one reference handed out.
template <class Object, class... Arguments>
Object* create(Arguments&&... arguments) {
  // The unique_ptr moves into comRuntime().objects, so the memory is held by that list rather than
  // by the reference count; addReference then gives the caller the one reference it owns.
  auto object = std::make_unique<Object>(std::forward<Arguments>(arguments)...);
  Object* made = object.get();
  comRuntime().objects.push_back(std::move(object));
  made->addReference();
  return made;
}

template <class Interface>
class ComObject : public Interface, public ComObjectBase {
 public:
  explicit ComObject(std::string label) : ComObjectBase(std::move(label)) {}

  // Logs before any check, so even a call with a null out pointer appears in the log; AddRef logs
  // too, but Release does not.
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    logCall(label() + "->QueryInterface(" + guidText(riid) + ")");
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    // *ppvObject is already null here, so a refused or unknown-interface call leaves no stale
    // pointer behind.
    if (!usable("QueryInterface")) return E_FAIL;
    // IUnknown and the wrapped interface both yield the same Interface pointer, with one more
    // reference.
    if (!(riid == IID_IUnknown) && !(riid == interfaceId<Interface>())) return E_NOINTERFACE;
    addReference();
    *ppvObject = static_cast<Interface*>(this);
    return S_OK;
  }

  ULONG AddRef() override {
    logCall(label() + "->AddRef()");
    return addReference();
  }

  ULONG Release() override { return releaseReference(); }
};

// Every IWbemClassObject of the machine; what it answers depends on what it is.
class ClassObject final : public ComObject<IWbemClassObject> {
 public:
  // Class comes from GetObject, InSignature and OutSignature from GetMethod, InParameters from
  // SpawnInstance of an in-signature, Instance from Enumerator::Next and OutParameters from
  // ExecMethod.
  enum class Role { Class, InSignature, OutSignature, InParameters, Instance, OutParameters };

  // monitor and block index machine().wmi.monitors and that monitor's blocks; only Instance and
  // OutParameters read them.
  ClassObject(Role role, std::string label, std::size_t monitor = 0, std::size_t block = 0)
      : ComObject(std::move(label)), role_(role), monitor_(monitor), block_(block) {}

  Role role() const noexcept { return role_; }
  const std::optional<LONG>& blockId() const noexcept { return blockId_; }

  HRESULT Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType,
              LONG* plFlavor) override {
    logCall(label() + "->Get(" + quoted(wszName) + ", " + std::to_string(lFlags) + ", " +
            requested("type", pType) + ", " + requested("flavor", plFlavor) + ")");
    // A planned failure wins over every check below, even a null name or VARIANT pointer; a
    // planned success code is returned in place of WBEM_S_NO_ERROR once the value has been handed
    // out.
    const std::optional<HRESULT> planned =
        plannedResult("IWbemClassObject::Get(" + plainText(wszName) + ")");
    if (planned && FAILED(*planned)) return *planned;
    if (!usable("Get")) return WBEM_E_FAILED;
    if (wszName == nullptr || pVal == nullptr) return WBEM_E_INVALID_PARAMETER;
    CIMTYPE type = CIM_STRING;
    const std::optional<WmiValue> value = property(toU16(wszName), type);
    if (!value) return WBEM_E_NOT_FOUND;
    // The type and flavor are written only when the property exists; the flavor is always 0.
    if (pType != nullptr) *pType = type;
    if (plFlavor != nullptr) *plFlavor = 0;
    handOutVariant(*pVal, *value, plainText(wszName) + " of " + label());
    return planned.value_or(WBEM_S_NO_ERROR);
  }

  HRESULT Put(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) override {
    logCall(label() + "->Put(" + quoted(wszName) + ", " + std::to_string(lFlags) + ", " +
            variantText(pVal) + ", " + std::to_string(Type) + ")");
    const std::optional<HRESULT> planned =
        plannedResult("IWbemClassObject::Put(" + plainText(wszName) + ")");
    if (planned && FAILED(*planned)) return *planned;
    if (!usable("Put")) return WBEM_E_FAILED;
    if (wszName == nullptr) return WBEM_E_INVALID_PARAMETER;
    // Only in-parameters take writes, and only their BlockId; any other name gets
    // WBEM_E_NOT_FOUND.
    if (role_ != Role::InParameters) return WBEM_E_INVALID_OPERATION;
    if (!equalsIgnoringCase(toU16(wszName), u"BlockId")) return WBEM_E_NOT_FOUND;
    // A missing or VT_NULL value clears BlockId, after which ExecMethod refuses these
    // in-parameters.
    if (pVal == nullptr || pVal->vt == VT_NULL) {
      blockId_.reset();
      return planned.value_or(WBEM_S_NO_ERROR);
    }
    // BlockId is a uint8; WMI takes any integer VARIANT that fits.
    LONG number = 0;
    // Only VT_UI1, VT_I2 and VT_I4 are read, so a VT_BSTR holding "1" is a type mismatch.
    switch (pVal->vt) {
      case VT_UI1:
        number = pVal->bVal;
        break;
      case VT_I2:
        number = pVal->iVal;
        break;
      case VT_I4:
        number = pVal->lVal;
        break;
      default:
        return WBEM_E_TYPE_MISMATCH;
    }
    // Keeps BlockId within 0 to 255: VT_I4 300 or VT_I2 -1 gets WBEM_E_TYPE_MISMATCH and leaves
    // the earlier BlockId unchanged.
    if (number < 0 || number > 255) return WBEM_E_TYPE_MISMATCH;
    blockId_ = number;
    return planned.value_or(WBEM_S_NO_ERROR);
  }

  HRESULT SpawnInstance(LONG lFlags, IWbemClassObject** ppNewInstance) override {
    logCall(label() + "->SpawnInstance(" + std::to_string(lFlags) + ")");
    const std::optional<HRESULT> planned = plannedResult("IWbemClassObject::SpawnInstance");
    // Unlike Get, the out pointer is checked and cleared before a planned failure is returned.
    if (ppNewInstance == nullptr) return WBEM_E_INVALID_PARAMETER;
    *ppNewInstance = nullptr;
    if (planned && FAILED(*planned)) return *planned;
    if (!usable("SpawnInstance")) return WBEM_E_FAILED;
    if (role_ != Role::InSignature) return WBEM_E_INVALID_OPERATION;
    // yieldsNothing makes the call succeed with *ppNewInstance still null, so callers must test
    // the pointer and not only the result.
    if (yieldsNothing("IWbemClassObject::SpawnInstance")) return WBEM_S_NO_ERROR;
    *ppNewInstance = create<ClassObject>(Role::InParameters, "in-parameters");
    return planned.value_or(WBEM_S_NO_ERROR);
  }

  // Either signature pointer may be null; each signature is created only when its pointer was
  // passed, and both are cleared first so a failure leaves neither set.
  HRESULT GetMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject** ppInSignature,
                    IWbemClassObject** ppOutSignature) override {
    logCall(label() + "->GetMethod(" + quoted(wszName) + ", " + std::to_string(lFlags) + ", " +
            requested("in-signature", ppInSignature) + ", " +
            requested("out-signature", ppOutSignature) + ")");
    const std::optional<HRESULT> planned = plannedResult("IWbemClassObject::GetMethod");
    if (ppInSignature != nullptr) *ppInSignature = nullptr;
    if (ppOutSignature != nullptr) *ppOutSignature = nullptr;
    if (planned && FAILED(*planned)) return *planned;
    if (!usable("GetMethod")) return WBEM_E_FAILED;
    if (role_ != Role::Class) return WBEM_E_INVALID_OPERATION;
    if (wszName == nullptr || !equalsIgnoringCase(toU16(wszName), kMethod)) return WBEM_E_NOT_FOUND;
    if (yieldsNothing("IWbemClassObject::GetMethod")) return WBEM_S_NO_ERROR;
    if (ppInSignature != nullptr)
      *ppInSignature = create<ClassObject>(Role::InSignature, "in-signature");
    if (ppOutSignature != nullptr)
      *ppOutSignature = create<ClassObject>(Role::OutSignature, "out-signature");
    return planned.value_or(WBEM_S_NO_ERROR);
  }

 private:
  // What the property `name` of this object holds, and its CIM type; none when there is no such
  // property.
  std::optional<WmiValue> property(const std::u16string& name, CIMTYPE& type) const {
    const std::vector<WmiMonitor>& monitors = machine().wmi.monitors;
    switch (role_) {
      case Role::Instance: {
        // An index past the current monitor list, for example after the list shrank, reads as no
        // such property.
        if (monitor_ >= monitors.size()) return std::nullopt;
        const WmiMonitor& monitor = monitors[monitor_];
        type = CIM_STRING;
        if (equalsIgnoringCase(name, u"__Path"))
          return monitor.pathValue.value_or(WmiValue::string(monitor.path));
        if (equalsIgnoringCase(name, u"InstanceName")) {
          return monitor.instanceNameValue.value_or(WmiValue::string(monitor.instanceName));
        }
        if (equalsIgnoringCase(name, u"__CLASS")) return WmiValue::string(std::u16string(kClass));
        return std::nullopt;
      }
      case Role::OutParameters:
        if (!equalsIgnoringCase(name, u"BlockContent")) return std::nullopt;
        if (monitor_ >= monitors.size() || block_ >= monitors[monitor_].blocks.size())
          return std::nullopt;
        // BlockContent is typed as a uint8 array and returns the stored block value as it is.
        type = CIM_UINT8 | CIM_FLAG_ARRAY;
        return monitors[monitor_].blocks[block_];
      case Role::InParameters:
        if (!equalsIgnoringCase(name, u"BlockId")) return std::nullopt;
        type = CIM_UINT8;
        // An unset BlockId still succeeds with a null value rather than WBEM_E_NOT_FOUND.
        return blockId_ ? WmiValue::scalar(VT_UI1, *blockId_) : WmiValue::null();
      case Role::Class:
      case Role::InSignature:
      case Role::OutSignature:
        if (equalsIgnoringCase(name, u"__CLASS")) return WmiValue::string(std::u16string(kClass));
        return std::nullopt;
    }
    return std::nullopt;
  }

  Role role_;
  std::size_t monitor_;
  std::size_t block_;
  std::optional<LONG> blockId_;
};

// empty_ is set when the class is missing; next_ is a cursor that persists across Next calls and
// never rewinds.
class Enumerator final : public ComObject<IEnumWbemClassObject> {
 public:
  explicit Enumerator(bool empty) : ComObject("enumerator"), empty_(empty) {}

  HRESULT Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects,
               ULONG* puReturned) override {
    logCall("enumerator->Next(" + std::to_string(lTimeout) + ", " + std::to_string(uCount) + ")");
    const std::optional<HRESULT> planned = plannedResult("IEnumWbemClassObject::Next");
    if (apObjects == nullptr || puReturned == nullptr) return WBEM_E_INVALID_PARAMETER;
    *puReturned = 0;
    if (planned && FAILED(*planned)) return *planned;
    if (!usable("Next")) return WBEM_E_FAILED;
    if (yieldsNothing("IEnumWbemClassObject::Next")) return WBEM_S_NO_ERROR;
    // WBEM_S_FALSE says that fewer objects came than were asked for: planned, it ends the
    // enumeration early, as a collection that shrank while it was read would.
    if (planned == WBEM_S_FALSE) return WBEM_S_FALSE;
    // The monitor count is read on every call, so monitors added or removed between calls change
    // what the enumeration yields.
    const std::size_t count = empty_ ? 0 : machine().wmi.monitors.size();
    // With 2 monitors and uCount 1, the calls return instance 1, then instance 2, each with
    // WBEM_S_NO_ERROR, then none with WBEM_S_FALSE; with uCount 5 one call returns both and
    // WBEM_S_FALSE.
    while (*puReturned < uCount && next_ < count) {
      apObjects[*puReturned] = create<ClassObject>(ClassObject::Role::Instance,
                                                   "instance " + std::to_string(next_ + 1), next_);
      ++next_;
      ++*puReturned;
    }
    // Any short batch, including an empty one, reports WBEM_S_FALSE, which the caller takes as the
    // end.
    if (*puReturned < uCount) return WBEM_S_FALSE;
    return planned.value_or(WBEM_S_NO_ERROR);
  }

 private:
  bool empty_;
  std::size_t next_ = 0;
};

class Services final : public ComObject<IWbemServices> {
 public:
  Services() : ComObject("services") {}

  HRESULT GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                    IWbemClassObject** ppObject, IWbemCallResult** ppCallResult) override {
    logCall("services->GetObject(" + quoted(strObjectPath) + ", " + std::to_string(lFlags) + ", " +
            pointerText(pCtx) + ", " + requested("object", ppObject) + ", " +
            requested("call result", ppCallResult) + ")");
    const std::optional<HRESULT> planned = plannedResult("IWbemServices::GetObject");
    if (ppObject != nullptr) *ppObject = nullptr;
    if (ppCallResult != nullptr) *ppCallResult = nullptr;
    if (planned && FAILED(*planned)) return *planned;
    if (!usable("GetObject")) return WBEM_E_FAILED;
    checkBstrArgument(strObjectPath, "GetObject's object path");
    // The path must be exactly the class name, with no namespace prefix or key; when
    // machine().wmi.classExists is false, even the right name is not found.
    if (!machine().wmi.classExists || !equalsIgnoringCase(toU16(strObjectPath), kClass))
      return WBEM_E_NOT_FOUND;
    if (yieldsNothing("IWbemServices::GetObject")) return WBEM_S_NO_ERROR;
    // A null ppObject is accepted: the call succeeds and creates nothing.
    if (ppObject != nullptr) *ppObject = create<ClassObject>(ClassObject::Role::Class, "class");
    return planned.value_or(WBEM_S_NO_ERROR);
  }

  HRESULT ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                    IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) override {
    logCall("services->ExecQuery(" + quoted(strQueryLanguage) + ", " + quoted(strQuery) + ", " +
            hex(static_cast<std::uint32_t>(lFlags)) + ", " + pointerText(pCtx) + ")");
    const std::optional<HRESULT> planned = plannedResult("IWbemServices::ExecQuery");
    if (ppEnum == nullptr) return WBEM_E_INVALID_PARAMETER;
    *ppEnum = nullptr;
    if (planned && FAILED(*planned)) return *planned;
    if (!usable("ExecQuery")) return WBEM_E_FAILED;
    checkBstrArgument(strQueryLanguage, "ExecQuery's query language");
    checkBstrArgument(strQuery, "ExecQuery's query");
    // The language is checked before the query, so a wrong language gets WBEM_E_INVALID_QUERY_TYPE
    // even when the query is wrong too.
    if (!equalsIgnoringCase(toU16(strQueryLanguage), kLanguage)) return WBEM_E_INVALID_QUERY_TYPE;
    if (!equalsIgnoringCase(toU16(strQuery), kQuery)) return WBEM_E_INVALID_QUERY;
    if (yieldsNothing("IWbemServices::ExecQuery")) return WBEM_S_NO_ERROR;
    // Without the class the query still succeeds, and finds nothing (as Wine's WMI answers).
    *ppEnum = create<Enumerator>(!machine().wmi.classExists);
    return planned.value_or(WBEM_S_NO_ERROR);
  }

  // Checks run in a fixed order: method name, non-empty path, a monitor whose path matches, usable
  // in-parameters holding a BlockId, a block the monitor has, and only then the out pointer.
  HRESULT ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags,
                     IWbemContext* pCtx, IWbemClassObject* pInParams,
                     IWbemClassObject** ppOutParams, IWbemCallResult** ppCallResult) override {
    logCall("services->ExecMethod(" + quoted(strObjectPath) + ", " + quoted(strMethodName) + ", " +
            std::to_string(lFlags) + ", " + pointerText(pCtx) + ", " + objectText(pInParams) +
            ", " + requested("out", ppOutParams) + ", " + requested("call result", ppCallResult) +
            ")");
    const std::optional<HRESULT> planned = plannedResult("IWbemServices::ExecMethod");
    if (ppOutParams != nullptr) *ppOutParams = nullptr;
    if (ppCallResult != nullptr) *ppCallResult = nullptr;
    if (planned && FAILED(*planned)) return *planned;
    if (!usable("ExecMethod")) return WBEM_E_FAILED;
    checkBstrArgument(strObjectPath, "ExecMethod's object path");
    checkBstrArgument(strMethodName, "ExecMethod's method name");
    if (!equalsIgnoringCase(toU16(strMethodName), kMethod)) return WBEM_E_INVALID_METHOD;
    const std::u16string path = toU16(strObjectPath);
    if (path.empty()) return WBEM_E_INVALID_OBJECT_PATH;
    const std::vector<WmiMonitor>& monitors = machine().wmi.monitors;
    std::size_t monitor = 0;
    while (monitor < monitors.size() && monitors[monitor].path != path) ++monitor;
    if (monitor == monitors.size()) return WBEM_E_NOT_FOUND;
    auto* in = standinObject<ClassObject>(pInParams);
    // The in-parameters must be a ClassObject of this file in the InParameters role, usable, and
    // with a BlockId set by Put.
    if (in == nullptr || in->role() != ClassObject::Role::InParameters ||
        !in->usable("ExecMethod's in-parameters") || !in->blockId()) {
      return WBEM_E_INVALID_METHOD_PARAMETERS;
    }
    // Put keeps BlockId within 0 to 255, so it converts directly: on a monitor with 2 blocks,
    // BlockId 1 gives "out-parameters 1.1" and BlockId 2 gives WBEM_E_INVALID_PARAMETER.
    const auto block = static_cast<std::size_t>(*in->blockId());
    // The stand-in's answer for a block the monitor does not have.
    if (block >= monitors[monitor].blocks.size()) return WBEM_E_INVALID_PARAMETER;
    // A missing out pointer is reported only after the path and parameter errors above.
    if (ppOutParams == nullptr) return WBEM_E_INVALID_PARAMETER;
    if (yieldsNothing("IWbemServices::ExecMethod")) return WBEM_S_NO_ERROR;
    *ppOutParams = create<ClassObject>(
        ClassObject::Role::OutParameters,
        "out-parameters " + std::to_string(monitor + 1) + "." + std::to_string(block), monitor,
        block);
    return planned.value_or(WBEM_S_NO_ERROR);
  }
};

class Locator final : public ComObject<IWbemLocator> {
 public:
  Locator() : ComObject("locator") {}

  HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword,
                        const BSTR strLocale, LONG lSecurityFlags, const BSTR strAuthority,
                        IWbemContext* pCtx, IWbemServices** ppNamespace) override {
    logCall("locator->ConnectServer(" + quoted(strNetworkResource) + ", " + quoted(strUser) + ", " +
            quoted(strPassword) + ", " + quoted(strLocale) + ", " + std::to_string(lSecurityFlags) +
            ", " + quoted(strAuthority) + ", " + pointerText(pCtx) + ")");
    const std::optional<HRESULT> planned = plannedResult("IWbemLocator::ConnectServer");
    // Only ppNamespace is required; the user, password, locale and authority are logged and
    // checked as BSTRs, and their values never change the answer.
    if (ppNamespace == nullptr) return WBEM_E_INVALID_PARAMETER;
    *ppNamespace = nullptr;
    if (planned && FAILED(*planned)) return *planned;
    if (!usable("ConnectServer")) return WBEM_E_FAILED;
    checkBstrArgument(strNetworkResource, "ConnectServer's namespace");
    checkBstrArgument(strUser, "ConnectServer's user");
    checkBstrArgument(strPassword, "ConnectServer's password");
    checkBstrArgument(strLocale, "ConnectServer's locale");
    checkBstrArgument(strAuthority, "ConnectServer's authority");
    // Only the bare namespace matches, so a form with a machine prefix gets
    // WBEM_E_INVALID_NAMESPACE.
    if (!equalsIgnoringCase(toU16(strNetworkResource), kNamespace)) return WBEM_E_INVALID_NAMESPACE;
    if (yieldsNothing("IWbemLocator::ConnectServer")) return WBEM_S_NO_ERROR;
    *ppNamespace = create<Services>();
    return planned.value_or(WBEM_S_NO_ERROR);
  }
};

}  // namespace

// Creates objects only for the WMI locator class; a request for IUnknown and one for IWbemLocator
// both receive the IWbemLocator pointer, and ppv is written only on success.
HRESULT createObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!(rclsid == kWbemLocatorClass)) return REGDB_E_CLASSNOTREG;
  if (!(riid == kIWbemLocator) && !(riid == IID_IUnknown)) return E_NOINTERFACE;
  *ppv = static_cast<IWbemLocator*>(create<Locator>());
  return S_OK;
}

}  // namespace standin
